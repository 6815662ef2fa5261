#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/session/AppState.h"
#include "QuendrilCore/sheets/SaveEvent.h"
#include "QuendrilCore/sheets/SaveJob.h"
#include "QuendrilCore/sheets/SheetFile.h"
#include "QuendrilCore/text/EditOrigin.h"
#include "QuendrilCore/text/TextEdit.h"
#include "QuendrilCore/text/TextRange.h"
#include "QuendrilPad/session/FileChangePacer.h"
#include "QuendrilPad/session/Tab.h"
#include "QuendrilPad/session/WriterThread.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SearchIndex;
class SheetDocument;
class SheetStore;
class TextViewEditor;

// The open sheets of the main window, in order with the pinned tabs first, and the quick note's
// tab beside them. Creates, opens, selects, pins, closes, trashes and reopens tabs; rebuilds them
// from the state file and produces the record written back; closes tabs not used for days of
// writing. It also decides when text reaches the disk: half a second after typing stops, before
// another tab comes to the front, before undo and redo, when a tab closes, and when its owner
// asks; a failed save keeps the text and retries every 5 seconds. Main thread only.
//
//   TabsController tabs(store, index, settings, theme);
//   tabs.restore(state.restored(exists, today));
//   tabs.onChange = [&] { window.refresh(); };
//   tabs.closeOldTabs();
class TabsController : public QObject {

public:
    using TabPointer = std::shared_ptr<Tab>;

    // Half a second after the last edit a tab writes its text.
    static constexpr int autosaveDelay = 500;
    // Typing without a pause is written at least this often, so a crash loses at most this much.
    static constexpr int longestAutosaveWait = 1000;
    // While a save has failed, every tab tries again this often.
    static constexpr int retryInterval = 5000;

    // No tabs until `restore` or `newSheet`; `now` is the system clock, every callback unset.
    TabsController(std::shared_ptr<SheetStore> store, std::shared_ptr<SearchIndex> index,
                   Settings settings, Theme theme, QObject* parent = nullptr);
    ~TabsController() override;

    // The tabs of the main window; never empty once restored.
    const QList<TabPointer>& tabs() const { return m_tabs; }
    qsizetype activeIndex() const { return m_activeIndex; }
    // The quick note's tab while the quick note is open; it is not in `tabs`.
    const TabPointer& quickTab() const { return m_quickTab; }
    // Files of tabs closed while their sheet stayed saved, most recent last.
    const QStringList& closedStack() const { return m_closedStack; }
    const QStringList& writingDays() const { return m_writingDays; }
    const Settings& settings() const { return m_settings; }
    const Theme& theme() const { return m_theme; }
    // The front tab's editor and document; null before the first tab.
    TextViewEditor* activeEditor() const;
    SheetDocument* activeDocument() const;
    // Whether the save retry runs (some tab's last save failed).
    bool isRetryingSaves() const;
    // When saves last started failing, while they still do.
    std::optional<std::chrono::steady_clock::time_point> failingSince() const;

    // Where "now" comes from; replaceable so that a run can move through days.
    std::function<QDateTime()> now;
    // Each new tab's editor, as it is made, for what the owner adds to every editor.
    std::function<void(TextViewEditor&)> onEditorMade;
    // What the editors paste from; unset, they paste from the system clipboard.
    std::function<std::optional<QString>()> pasteboard;

    // Something visible changed: tabs, titles, order, front tab, pins.
    std::function<void()> onChange;
    // Another editor is in front and must be shown.
    std::function<void(TextViewEditor&)> onActiveEditorChange;
    std::function<void()> onSelectionChange;
    // A short message for the status line.
    std::function<void(const QString&)> onStatus;
    // The text of the tab showing the sheet at `url` (the quick note's included), as the user
    // sees it: a failing save or a reload may have made it unlike the file.
    [[nodiscard]] std::optional<QString> openText(const QString& url) const;
    // Asked to move the quick note into the main window (the panel hands its editor back), when
    // the sheet to open is the note's: one file never gets two editors.
    std::function<void()> onQuickNoteWanted;
    // True when saves start failing, false when every tab saves again.
    std::function<void(bool)> onSaveFailureChange;
    // A tab's unsaved text and another program's version were both kept: `theirs` is the sheet
    // that now holds the other program's text (for the keep-both message's "Compare").
    std::function<void(const TabPointer& tab, const SheetFile& theirs)> onKeptBoth;

    // Where earlier versions of the sheets are kept; none (the default) keeps none. Versions are
    // written on the writer thread after the saves queued before them; a failure is only logged.
    void setHistory(std::shared_ptr<HistoryStore> history);
    const std::shared_ptr<HistoryStore>& history() const { return m_history; }
    // Keeps the tab's text as it is now as an earlier version, however recent the newest one:
    // what restoring an earlier version is about to replace.
    void keepBeforeRestore(const Tab& tab);
    // The tab showing `tab`'s document, if it is one of ours (the quick note included).
    TabPointer tabOf(const Tab& tab) const;

    // Replaces every tab by those of `state` (already cleaned by `AppState::restored`); files
    // that cannot be read are skipped, pinned tabs go first, and at least one tab remains.
    void restore(const AppState& state);
    // The record to write: the tabs (not the quick note), the front tab and the writing days.
    AppState currentState(const std::optional<QString>& windowFrame);
    // Closes the tabs not used for `closeTabsAfterDays` days of writing; returns how many.
    int closeOldTabs();
    void apply(const Settings& settings, const Theme& theme);
    // Another notes folder: later saves, reads and index updates go to `store` and `index`. Open
    // tabs stay open with their files; writes under way finish into the old folder.
    void setStore(std::shared_ptr<SheetStore> store, std::shared_ptr<SearchIndex> index);
    [[nodiscard]] const std::shared_ptr<SheetStore>& store() const { return m_store; }
    [[nodiscard]] const std::shared_ptr<SearchIndex>& index() const { return m_index; }
    // Waits until the index has taken every update and removal handed to it so far.
    void waitForIndexing();
    // Waits until every earlier version handed to the history so far is written (or failed).
    void waitForHistory();

    // Brings a tab to the front after saving the one in front; a bad index or the front tab
    // changes nothing.
    void select(qsizetype index);
    // A new empty sheet at the end, in front.
    void newSheet();
    // Shows the sheet in its tab, or in a new one at the end; reveals `range` when given.
    void open(const SheetFile& file, std::optional<TextRange> range = std::nullopt);
    // Closes a tab unless it is pinned or its text could not be saved. An emptied sheet's file
    // goes to the Trash; any other saved sheet can be reopened.
    void close(qsizetype index);
    void togglePin(qsizetype index);
    // Moves the front sheet's file to the Trash and closes its tab, unless its save failed.
    void trashActiveSheet();
    // Reopens the most recently closed sheet whose file still exists.
    void reopenLastClosed();

    // The quick note's tab, made on first use with the quick-note look.
    TabPointer startQuickNote();
    // Drops an empty quick note (with its file, if it had one) or makes it the last tab; with
    // `inFront`, the front tab afterwards is the note or an empty sheet, and is returned.
    TabPointer endQuickNote(bool inFront);
    // The settings and theme of the quick note: no line numbers, word wrap, a margin of at most
    // 20 (6 when the theme sets none).
    static std::pair<Settings, Theme> quickNoteLook(const Settings& settings, const Theme& theme);

    // "New sheet, not saved yet", the sheet's start date written out, or for a sync tool's conflict
    // copy, which sheet it is a copy of.
    QString tooltip(const Tab& tab) const;

    // Writes one tab's text now, if it needs writing, after the tab's write under way has
    // landed: what closing, switching, undo and quitting rely on.
    void save(Tab& tab);
    // What the autosave timer does: starts writing the tab's text on the writer thread, so that
    // typing never waits for the disk. One write per tab at a time; a save asked for meanwhile
    // starts when it lands, and its result is taken on the main thread.
    void autosave(Tab& tab);
    // Saves the quick note first, then every tab, waiting for the writes under way.
    void saveAll();
    // Makes sure the notes folder exists and logs the interrupted saves it found and moved to
    // the Trash; failures are left to the saves that follow.
    static void ensureFolder(const SheetStore& store);
    // What the retry timer does: makes sure the notes folder exists, then saves every tab.
    void retryFailedSaves();
    // A file of the notes folder changed on disk; open tabs of it take the change over or keep
    // both versions. A file replaced again and again (a sync tool at work) is taken in at most
    // once a second; while it keeps changing, unsaved text waits in its tab, and text of the user's
    // that would otherwise be dropped becomes a sheet of its own. A tab whose file was deleted
    // keeps its text (the next save writes the file again); when the file was renamed and the new
    // file holds the text the tab last saved, the tab follows it.
    void fileChanged(const QString& url);
    // `fileChanged` for every open sheet: what changed between the tabs' reads and the start of
    // the folder's watcher came with no event.
    void checkOpenFiles();
    // How outside changes are paced; tests shorten it.
    void setChangePacing(FileChangePacer::Timing timing);

    // The one form in which tabs' files are compared: the absolute path with its folder's
    // symbolic links resolved (the file itself need not exist).
    static QString standardized(const QString& url);

private:
    QString today() const;
    QList<TabPointer> allTabs() const;
    TabPointer makeTab(SheetDocument document, qsizetype caret, double scrollY,
                       const std::optional<std::pair<Settings, Theme>>& look = std::nullopt);
    TabPointer makeEmptyTab();
    void activate(qsizetype index);
    void makeActive(qsizetype index);
    void saveFront();
    void remove(qsizetype index);
    // The tab (the quick note's included) showing the sheet at `url`, other than `except`.
    TabPointer tabShowing(const QString& url, const Tab* except = nullptr) const;
    bool isOpenElsewhere(const QString& url, const Tab* except) const;

    void edited(Tab& tab, const TextEdit& edit, EditOrigin origin);
    void noteSaved(Tab& tab, const std::optional<SaveEvent>& event, const QString& text);
    void startWrite(Tab& tab, SaveJob job);
    void writeLanded(const std::weak_ptr<Tab>& weak);
    // Takes the landed write's outcome in; a file event that came during the write is checked
    // then, or, from inside an edit (`inEdit`), once the edit is done: a reload there would put
    // their text under the keys being typed.
    void finishWrite(Tab& tab, bool inEdit = false);
    void scheduleSave(Tab& tab);
    void updateSaveFailureState();
    void keepIndexed(const SheetFile& file, const QString& text);
    void unshareSoon(Tab& tab);
    void unindex(const QString& url);
    void registerSwap(const TabPointer& tab, std::optional<SheetFile> target, QString expected);
    void performSwap(const TabPointer& tab, const std::optional<SheetFile>& target,
                     const QString& expected);
    void observeUndo(const TabPointer& tab);
    void emitChange();
    void status(const QString& message);
    void takeChange(const QString& changed, bool paced, bool settled);
    void takeChange(Tab& tab, bool paced, bool settled, bool atRisk);
    // Another program's version, `text`, is kept in `theirs` beside the tab's text.
    void keptBoth(Tab& tab, const SheetFile& theirs, const QString& text);
    void fileArrived(const QString& url);
    // Pairs vanished tabs with the file that just arrived, or, without one, with every arrival
    // still within the window.
    void followRenames(const QString* arrived = nullptr);
    void forgetOldArrivals(std::chrono::steady_clock::time_point now);

    // The version history's side of saving: what a file held before a write, trash or takeover.
    struct OnDisk {
        SheetFile file;
        QString text;
    };
    std::optional<OnDisk> onDisk(const Tab& tab) const;
    void keepVersion(const QString& url, const QString& text, HistoryStore::Moment moment,
                     const std::optional<QByteArray>& key = std::nullopt);
    std::optional<OnDisk> replacedByWrite(const Tab& tab, const SaveJob& job) const;
    void keepVersionAfterSave(const Tab& tab, const std::optional<OnDisk>& before);
    // Moves the sheet at `url` to the Trash; once it is there, `text` (its last saved text) is
    // kept as a version and the sheet leaves the index. A failed move changes neither: the file
    // is still there to be found. False when the move failed.
    bool moveToTrash(const QString& url, const QString& text);

    std::shared_ptr<SheetStore> m_store;
    std::shared_ptr<SearchIndex> m_index;
    Settings m_settings;
    Theme m_theme;
    QList<TabPointer> m_tabs;
    qsizetype m_activeIndex = 0;
    QStringList m_closedStack;
    TabPointer m_quickTab;
    QStringList m_writingDays;
    QTimer* m_retryTimer = nullptr;
    std::chrono::steady_clock::time_point m_failingSince;
    std::shared_ptr<HistoryStore> m_history;
    // One thread for the file work of every save, so writes land in the order they started.
    std::unique_ptr<WriterThread> m_writer;
    // Folding and filtering a long sheet takes far longer than a frame, so index updates run on
    // a thread of their own; removals take the same queue, so a late update never undoes one.
    std::unique_ptr<WriterThread> m_indexer;
    // Gives a long text that a save has shared a buffer of its own again, once it is edited (see
    // unshareSoon).
    std::unique_ptr<WriterThread> m_copier;
    // Earlier versions are written, and the history thinned, on a thread of their own: a save
    // never waits behind them, nor the window behind a save.
    std::unique_ptr<WriterThread> m_historian;

    std::unique_ptr<FileChangePacer> m_pacer;
    // Files whose text we wrote since we last took another program's version in: if that program
    // keeps replacing the file, the user's text is in no file and must not be reloaded away.
    QSet<QString> m_ownText;
    // Tabs whose file vanished, and files that appeared with no tab, for a short while: a rename
    // shows as one of each, in either order.
    using Clock = std::chrono::steady_clock;
    struct Vanished {
        std::weak_ptr<Tab> tab;
        QString savedText;
        Clock::time_point at;
    };
    QList<Vanished> m_vanished;
    // Arrivals oldest first, and each file's latest arrival: an entry whose time is not its
    // file's latest is an earlier arrival of a file that came again (or was followed), skipped.
    // A rescan of a large folder brings every file at once, so neither is ever walked per file.
    std::deque<std::pair<QString, Clock::time_point>> m_arrivals;
    QHash<QString, Clock::time_point> m_arrived;
};
