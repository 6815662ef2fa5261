#include "QuendrilPad/session/TabsController.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/search/IndexPolicy.h"
#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/session/TabAging.h"
#include "QuendrilCore/session/TabLabel.h"
#include "QuendrilCore/sheets/ConflictCopy.h"
#include "QuendrilCore/sheets/SheetName.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// How long a vanished file and a new one are taken for the two halves of one rename.
constexpr auto followWindow = std::chrono::seconds(3);

} // namespace

TabsController::TabsController(std::shared_ptr<SheetStore> store,
                               std::shared_ptr<SearchIndex> index, Settings settings, Theme theme,
                               QObject* parent)
    : QObject(parent)
    , now([] { return QDateTime::currentDateTime(); })
    , m_store(std::move(store))
    , m_index(std::move(index))
    , m_settings(std::move(settings))
    , m_theme(std::move(theme))
    , m_writer(std::make_unique<WriterThread>())
    , m_indexer(std::make_unique<WriterThread>())
    , m_copier(std::make_unique<WriterThread>())
    , m_historian(std::make_unique<WriterThread>())
{
    setChangePacing({});
}

void TabsController::setChangePacing(FileChangePacer::Timing timing)
{
    m_pacer =
        std::make_unique<FileChangePacer>(timing, [this](const QString& changed, bool settled) {
            takeChange(changed, true, settled);
        });
}

TabsController::~TabsController()
{
    // The writes under way finish (the store is shared); their results are dropped.
    m_writer->waitForDone();
    for (const TabPointer& tab : allTabs())
        tab->free();
    m_indexer->waitForDone();
    m_copier->waitForDone();
    m_historian->waitForDone();
}

void TabsController::setStore(std::shared_ptr<SheetStore> store, std::shared_ptr<SearchIndex> index)
{
    m_store = std::move(store);
    m_index = std::move(index);
}

TextViewEditor* TabsController::activeEditor() const
{
    if (m_activeIndex < 0 || m_activeIndex >= m_tabs.size())
        return nullptr;
    return &m_tabs[m_activeIndex]->editor();
}

SheetDocument* TabsController::activeDocument() const
{
    if (m_activeIndex < 0 || m_activeIndex >= m_tabs.size())
        return nullptr;
    return &m_tabs[m_activeIndex]->document();
}

bool TabsController::isRetryingSaves() const
{
    return m_retryTimer != nullptr;
}

std::optional<std::chrono::steady_clock::time_point> TabsController::failingSince() const
{
    if (!m_retryTimer)
        return std::nullopt;
    return m_failingSince;
}

QString TabsController::today() const
{
    return TabAging::day(now(), m_store->calendar());
}

QList<TabsController::TabPointer> TabsController::allTabs() const
{
    QList<TabPointer> all;
    all.reserve(m_tabs.size() + 1);
    if (m_quickTab)
        all.append(m_quickTab);
    all.append(m_tabs);
    return all;
}

QString TabsController::standardized(const QString& url)
{
    const QByteArray path = FilePath::toBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return url;
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.first(slash);
    char* resolved = ::realpath(folder.constData(), nullptr);
    if (!resolved)
        return url;
    QByteArray result(resolved);
    std::free(resolved);
    if (!result.endsWith('/'))
        result += '/';
    result += path.mid(slash + 1);
    return FilePath::fromBytes(result);
}

void TabsController::emitChange()
{
    if (onChange)
        onChange();
}

void TabsController::status(const QString& message)
{
    if (onStatus)
        onStatus(message);
}

TabsController::TabPointer
TabsController::makeTab(SheetDocument document, qsizetype caret, double scrollY,
                        const std::optional<std::pair<Settings, Theme>>& look)
{
    const Settings& settings = look ? look->first : m_settings;
    const Theme& theme = look ? look->second : m_theme;
    auto editor = std::make_unique<TextViewEditor>(settings, theme);
    if (pasteboard)
        editor->textView()->pasteboardForPaste = pasteboard;
    if (onEditorMade)
        onEditorMade(*editor);
    const QString text = document.text();
    editor->load(text, caret, scrollY);
    auto tab = std::make_shared<Tab>(std::move(document), std::move(editor), today());

    const QPointer<TabsController> self(this);
    const std::weak_ptr<Tab> weak(tab);
    TextViewEditor& view = tab->editor();
    view.onEdit = [self, weak](const TextEdit& edit, EditOrigin origin) {
        const TabPointer tab = weak.lock();
        if (self && tab && !tab->isFreed())
            self->edited(*tab, edit, origin);
    };
    view.onDidChange = [self] {
        if (self)
            self->emitChange();
    };
    view.onSelectionChange = [self] {
        if (self && self->onSelectionChange)
            self->onSelectionChange();
    };
    view.setOnStatus([self](const QString& message) {
        if (self)
            self->status(message);
    });
    observeUndo(tab);
    return tab;
}

TabsController::TabPointer TabsController::makeEmptyTab()
{
    return makeTab(SheetDocument(), 0, 0);
}

void TabsController::activate(qsizetype index)
{
    if (m_activeIndex >= 0 && m_activeIndex < m_tabs.size())
        m_tabs[m_activeIndex]->setLastUsed(today());
    makeActive(index);
}

void TabsController::makeActive(qsizetype index)
{
    m_activeIndex = index;
    Tab& tab = *m_tabs[index];
    tab.setLastUsed(today());
    if (onActiveEditorChange)
        onActiveEditorChange(tab.editor());
    emitChange();
}

void TabsController::saveFront()
{
    if (m_activeIndex >= 0 && m_activeIndex < m_tabs.size())
        save(*m_tabs[m_activeIndex]);
}

std::optional<QString> TabsController::openText(const QString& url) const
{
    if (const TabPointer tab = tabShowing(url); tab && !tab->isFreed())
        return tab->editor().storage();
    return std::nullopt;
}

TabsController::TabPointer TabsController::tabShowing(const QString& url, const Tab* except) const
{
    const QString wanted = standardized(url);
    for (const TabPointer& tab : allTabs()) {
        if (tab.get() == except)
            continue;
        const std::optional<SheetFile>& file = tab->document().file();
        if (file && standardized(file->url) == wanted)
            return tab;
    }
    return nullptr;
}

bool TabsController::isOpenElsewhere(const QString& url, const Tab* except) const
{
    return tabShowing(url, except) != nullptr;
}

void TabsController::restore(const AppState& state)
{
    for (const TabPointer& tab : m_tabs)
        tab->free();
    m_tabs.clear();
    m_activeIndex = 0;
    m_writingDays = state.writingDays;
    const QString day = today();
    for (const TabState& saved : state.tabs) {
        if (saved.path) {
            std::optional<FileStamp> stamp;
            auto text = m_store->read(*saved.path, &stamp);
            if (!text)
                continue;
            SheetDocument document(m_store->sheetFile(*saved.path), text->text, stamp);
            TabPointer tab = makeTab(std::move(document), saved.caret, saved.scrollY);
            tab->setPinned(saved.pinned);
            tab->setLastUsed(saved.lastUsed.value_or(day));
            m_tabs.append(tab);
        } else {
            m_tabs.append(makeEmptyTab());
        }
    }
    if (m_tabs.isEmpty())
        m_tabs.append(makeEmptyTab());
    const TabPointer front = m_tabs[std::clamp<qsizetype>(state.activeIndex, 0, m_tabs.size() - 1)];
    std::stable_partition(m_tabs.begin(), m_tabs.end(),
                          [](const TabPointer& tab) { return tab->isPinned(); });
    makeActive(std::max<qsizetype>(m_tabs.indexOf(front), 0));
}

AppState TabsController::currentState(const std::optional<QString>& windowFrame)
{
    if (m_activeIndex >= 0 && m_activeIndex < m_tabs.size())
        m_tabs[m_activeIndex]->setLastUsed(today());
    AppState state;
    for (const TabPointer& tab : m_tabs) {
        TabState saved;
        if (const std::optional<SheetFile>& file = tab->document().file())
            saved.path = file->url;
        saved.caret = tab->editor().textView()->selectedRange().lower;
        saved.scrollY = tab->editor().scrollY();
        saved.pinned = tab->isPinned();
        saved.lastUsed = tab->lastUsed();
        state.tabs.append(saved);
    }
    state.activeIndex = m_activeIndex;
    state.windowFrame = windowFrame;
    state.writingDays = m_writingDays;
    return state;
}

int TabsController::closeOldTabs()
{
    if (m_settings.closeTabsAfterDays <= 0 || m_tabs.size() <= 1)
        return 0;
    QList<TabAging::Candidate> candidates;
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        Tab& tab = *m_tabs[i];
        SheetDocument& document = tab.document();
        document.syncWith(tab.editor().storage(), now());
        bool safe = false;
        if (!tab.isWriting() && !document.lastSaveFailed() && !document.isDirty())
            safe = document.file() ? !document.isEmpty() : document.isEmpty();
        candidates.append({tab.lastUsed(), tab.isPinned(), i == m_activeIndex, safe});
    }
    const QList<int> closing =
        TabAging::tabsToClose(candidates, m_writingDays, today(), m_settings.closeTabsAfterDays);
    if (closing.isEmpty())
        return 0;
    const TabPointer front = m_tabs[m_activeIndex];
    QList<TabPointer> kept;
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        const TabPointer& tab = m_tabs[i];
        if (!closing.contains(int(i))) {
            kept.append(tab);
            continue;
        }
        if (const std::optional<SheetFile>& file = tab->document().file())
            m_closedStack.append(file->url);
        tab->free();
    }
    m_tabs = kept;
    m_activeIndex = std::max<qsizetype>(m_tabs.indexOf(front), 0);
    emitChange();
    return int(closing.size());
}

std::pair<Settings, Theme> TabsController::quickNoteLook(const Settings& settings,
                                                         const Theme& theme)
{
    Settings look = settings;
    look.lineNumbers = false;
    look.wordWrap = true;
    Theme themed = theme;
    // textMargin is the margin or 6, already within 0 ... 200 and never NaN.
    themed.margin = std::min(theme.textMargin(), 20.0);
    return {look, themed};
}

void TabsController::apply(const Settings& settings, const Theme& theme)
{
    m_settings = settings;
    m_theme = theme;
    for (const TabPointer& tab : m_tabs)
        tab->editor().apply(settings, theme);
    if (m_quickTab) {
        const auto [quickSettings, quickTheme] = quickNoteLook(settings, theme);
        m_quickTab->editor().apply(quickSettings, quickTheme);
    }
}

void TabsController::select(qsizetype index)
{
    if (index < 0 || index >= m_tabs.size() || index == m_activeIndex)
        return;
    saveFront();
    activate(index);
}

void TabsController::newSheet()
{
    saveFront();
    m_tabs.append(makeEmptyTab());
    activate(m_tabs.size() - 1);
}

void TabsController::open(const SheetFile& file, std::optional<TextRange> range)
{
    const QString wanted = standardized(file.url);
    if (m_quickTab && onQuickNoteWanted) {
        const std::optional<SheetFile>& noted = m_quickTab->document().file();
        if (noted && standardized(noted->url) == wanted)
            onQuickNoteWanted(); // it becomes the last tab, found below
    }
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        const std::optional<SheetFile>& open = m_tabs[i]->document().file();
        if (open && standardized(open->url) == wanted) {
            select(i);
            if (range)
                m_tabs[i]->editor().reveal(*range);
            return;
        }
    }
    std::optional<FileStamp> stamp;
    auto text = m_store->read(file.url, &stamp);
    if (!text) {
        status(QStringLiteral("Could not open ") + file.url.section(QLatin1Char('/'), -1));
        return;
    }
    saveFront();
    m_tabs.append(makeTab(SheetDocument(file, text->text, stamp), 0, 0));
    activate(m_tabs.size() - 1);
    if (range)
        m_tabs.last()->editor().reveal(*range);
}

void TabsController::close(qsizetype index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    const TabPointer tab = m_tabs[index];
    if (tab->isPinned()) {
        status(
            QStringLiteral("A pinned tab does not close. Unpin it first (right-click the tab)."));
        return;
    }
    save(*tab);
    if (tab->document().lastSaveFailed()) {
        status(QStringLiteral("Could not save, so the tab stays open"));
        return;
    }
    const CloseAction action = tab->document().closeAction(*m_store);
    if (action.kind == CloseAction::Kind::moveToTrash) {
        (void)moveToTrash(action.url, tab->document().lastSavedText().value_or(QString()));
    } else if (const std::optional<SheetFile>& file = tab->document().file()) {
        m_closedStack.append(file->url);
    }
    remove(m_tabs.indexOf(tab));
}

void TabsController::remove(qsizetype index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs[index]->free();
    m_tabs.removeAt(index);
    if (m_tabs.isEmpty()) {
        m_tabs.append(makeEmptyTab());
        m_activeIndex = 0;
    } else if (index < m_activeIndex) {
        --m_activeIndex;
    } else if (m_activeIndex >= m_tabs.size()) {
        m_activeIndex = m_tabs.size() - 1;
    }
    if (onActiveEditorChange)
        onActiveEditorChange(m_tabs[m_activeIndex]->editor());
    emitChange();
    updateSaveFailureState();
}

void TabsController::trashActiveSheet()
{
    if (m_activeIndex < 0 || m_activeIndex >= m_tabs.size())
        return;
    const TabPointer tab = m_tabs[m_activeIndex];
    save(*tab);
    if (tab->document().lastSaveFailed()) {
        status(QStringLiteral("Could not save, so the sheet was not moved to the Trash"));
        return;
    }
    if (const std::optional<SheetFile> file = tab->document().file()) {
        if (!moveToTrash(file->url, tab->document().lastSavedText().value_or(QString()))) {
            status(QStringLiteral("Could not move the sheet to the Trash"));
            return;
        }
        m_closedStack.removeAll(file->url);
        status(QStringLiteral("Moved to the Trash"));
    }
    remove(m_tabs.indexOf(tab));
}

void TabsController::reopenLastClosed()
{
    while (!m_closedStack.isEmpty()) {
        const QString url = m_closedStack.takeLast();
        if (m_store->stamp(url)) {
            open(m_store->sheetFile(url));
            return;
        }
    }
}

void TabsController::togglePin(qsizetype index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    const TabPointer front = m_tabs[m_activeIndex];
    const TabPointer tab = m_tabs.takeAt(index);
    tab->setPinned(!tab->isPinned());
    const qsizetype pinned = std::count_if(m_tabs.begin(), m_tabs.end(),
                                           [](const TabPointer& t) { return t->isPinned(); });
    m_tabs.insert(pinned, tab);
    m_activeIndex = m_tabs.indexOf(front);
    emitChange();
}

TabsController::TabPointer TabsController::startQuickNote()
{
    if (!m_quickTab)
        m_quickTab = makeTab(SheetDocument(), 0, 0, quickNoteLook(m_settings, m_theme));
    return m_quickTab;
}

TabsController::TabPointer TabsController::endQuickNote(bool inFront)
{
    if (!m_quickTab)
        return nullptr;
    const TabPointer note = m_quickTab;
    save(*note);
    m_quickTab.reset();
    SheetDocument& document = note->document();
    if (document.isEmpty() && !document.lastSaveFailed()) {
        const CloseAction action = document.closeAction(*m_store);
        if (action.kind == CloseAction::Kind::moveToTrash) {
            (void)moveToTrash(action.url, document.lastSavedText().value_or(QString()));
        }
        note->free();
        updateSaveFailureState();
        if (!inFront)
            return nullptr;
        const SheetDocument* front = activeDocument();
        if (!front || front->file() || !front->isEmpty())
            newSheet();
        return m_tabs[m_activeIndex];
    }
    note->editor().apply(m_settings, m_theme);
    note->setLastUsed(today());
    m_tabs.append(note);
    if (inFront)
        select(m_tabs.size() - 1);
    else
        emitChange();
    updateSaveFailureState();
    return note;
}

QString TabsController::tooltip(const Tab& tab) const
{
    const std::optional<SheetFile>& file = tab.document().file();
    if (file) {
        const QStringView name = QStringView(file->url).sliced(file->url.lastIndexOf(u'/') + 1);
        if (const std::optional<ConflictCopy> copy = ConflictCopy::parse(name))
            return TabLabel::conflictTooltip(
                copy->originalName, SheetName::date(copy->originalName, m_store->calendar()),
                m_store->calendar());
    }
    return TabLabel::tooltip(file ? std::optional(file->date) : std::nullopt, m_store->calendar());
}

// Saving, the retry, undo across a cleared sheet and outside changes.

void TabsController::keepIndexed(const SheetFile& file, const QString& text)
{
    // The text is shared, not copied: the editor's next change detaches its own.
    m_indexer->run([store = m_store, index = m_index, file, text] {
        NotebookIndexing::keep(*store, *index, file, text);
    });
}

void TabsController::unindex(const QString& url)
{
    m_indexer->run(
        [store = m_store, index = m_index, url] { NotebookIndexing::forget(*store, *index, url); });
}

// A long text shared with a save (or, from the load on, with the document and its saved text)
// stays one buffer until the next edit: a sheet at rest holds it once.
void TabsController::unshareSoon(Tab& tab)
{
    // The editor's copy is the one edited on every key; the document holds its edits back on the
    // shared buffer and takes the editor's again at the next save.
    std::optional<QString> text = tab.editor().textToCopy();
    if (!text)
        return;
    const std::weak_ptr<Tab> weak = tab.weak_from_this();
    m_copier->run([this, weak, shared = std::move(*text)] {
        QString own = TextBuffer::ownCopy(shared);
        m_copier->handBack(this, [weak, shared, own = std::move(own)]() mutable {
            const TabPointer tab = weak.lock();
            if (tab && !tab->isFreed())
                tab->editor().adoptCopy(shared, std::move(own));
        });
    });
}

void TabsController::waitForIndexing()
{
    m_indexer->waitForDone();
}

void TabsController::waitForHistory()
{
    m_historian->waitForDone();
}

void TabsController::noteSaved(Tab& tab, const std::optional<SaveEvent>& event, const QString& text)
{
    if (!event)
        return;
    if (event->kind == SaveEvent::Kind::finishedClear) {
        keepIndexed(event->file, event->text);
        keepVersion(event->file.url, event->text, HistoryStore::Moment::clear);
        return;
    }
    if (event->kind == SaveEvent::Kind::keptBoth)
        keptBoth(tab, event->theirs, event->text);
    m_ownText.insert(standardized(event->file.url));
    if (text.size() > IndexPolicy::maxFileSize)
        unindex(event->file.url);
    else
        keepIndexed(event->file, text);
    emitChange();
}

void TabsController::save(Tab& tab)
{
    tab.cancelSave();
    finishWrite(tab);
    SheetDocument& document = tab.document();
    document.syncWith(tab.editor().storage(), now());
    const std::optional<OnDisk> before = onDisk(tab);
    std::optional<SaveEvent> event = document.saveIfNeeded(*m_store, now());
    // Each clear that waited for the disk is finished in turn, then the text after them.
    while (event && event->kind == SaveEvent::Kind::finishedClear) {
        noteSaved(tab, event, event->text);
        event = document.saveIfNeeded(*m_store, now());
    }
    noteSaved(tab, event, document.text());
    keepVersionAfterSave(tab, before);
    updateSaveFailureState();
}

void TabsController::autosave(Tab& tab)
{
    if (tab.isFreed() || tab.isWriting())
        return;
    tab.cancelSave();
    SheetDocument& document = tab.document();
    // The file is being replaced again and again: the text waits in the tab until it settles.
    if (document.file() && m_pacer->isHeld(standardized(document.file()->url))) {
        scheduleSave(tab);
        return;
    }
    document.syncWith(tab.editor().storage(), now());
    std::optional<SaveEvent> event;
    std::optional<SaveJob> job = document.beginSave(*m_store, now(), event);
    if (job)
        startWrite(tab, std::move(*job));
    else
        noteSaved(tab, event, document.text());
    updateSaveFailureState();
}

void TabsController::startWrite(Tab& tab, SaveJob job)
{
    const std::optional<OnDisk> previous = replacedByWrite(tab, job);
    auto promise = std::make_shared<std::promise<SaveJob::Outcome>>();
    tab.beginWrite({job, promise->get_future().share()});
    const std::weak_ptr<Tab> weak = tab.weak_from_this();
    // The destructor waits for the writer, so `this` outlives the task; the queued call is
    // dropped if the controller goes before it is delivered.
    m_writer->run([this, store = m_store, job = std::move(job), promise, weak] {
        promise->set_value(job.run(*store));
        m_writer->handBack(this, [this, weak] { writeLanded(weak); });
    });
    if (previous)
        keepVersion(previous->file.url, previous->text, HistoryStore::Moment::save);
}

void TabsController::writeLanded(const std::weak_ptr<Tab>& weak)
{
    const TabPointer tab = weak.lock();
    if (!tab || tab->isFreed() || !tab->isWriting())
        return;
    finishWrite(*tab);
    // A save asked for while the write was under way, or the text after a finished clear.
    const SheetDocument& document = tab->document();
    if (!tab->isFreed() && !tab->hasPendingSave() && !document.lastSaveFailed() &&
        document.isDirty())
        autosave(*tab);
}

void TabsController::finishWrite(Tab& tab, bool inEdit)
{
    std::optional<Tab::Write> write = tab.takeWrite();
    if (!write)
        return;
    SheetDocument& document = tab.document();
    const std::optional<SaveEvent> event =
        document.finishSave(write->job, write->outcome.get(), now());
    noteSaved(tab, event, write->job.text);
    updateSaveFailureState();
    // The event may have been for this very write; the stamp now says whose it was.
    // The change was paced when it came; checking it now is not another one.
    if (!tab.takeFileChangedDuringWrite() || !document.file())
        return;
    const QString url = standardized(document.file()->url);
    if (!inEdit) {
        takeChange(url, false, true);
        return;
    }
    QMetaObject::invokeMethod(
        this, [self = QPointer<TabsController>(this), url] {
            if (self)
                self->takeChange(url, false, true);
        },
        Qt::QueuedConnection);
}

void TabsController::saveAll()
{
    for (const TabPointer& tab : allTabs())
        save(*tab);
}

void TabsController::ensureFolder(const SheetStore& store)
{
    // A leftover temporary file may be the only copy of a text, so each one is told of.
    if (const auto leftovers = store.ensureFolder()) {
        for (const SheetStore::LeftoverSave& leftover : *leftovers) {
            if (leftover.trashed)
                Log::write(LogCategory::app,
                           u"moved interrupted save to the Trash: " + leftover.trashed.value());
            else
                Log::write(LogCategory::app, LogLevel::error,
                           u"could not move interrupted save " + leftover.path + u": " +
                               QString::fromLocal8Bit(std::strerror(leftover.trashed.error())));
        }
    }
}

void TabsController::retryFailedSaves()
{
    ensureFolder(*m_store);
    saveAll();
}

void TabsController::scheduleSave(Tab& tab)
{
    const QPointer<TabsController> self(this);
    const std::weak_ptr<Tab> weak = tab.weak_from_this();
    tab.scheduleSave(autosaveDelay, longestAutosaveWait, [self, weak] {
        const TabPointer tab = weak.lock();
        if (self && tab && !tab->isFreed())
            self->autosave(*tab);
    });
}

void TabsController::edited(Tab& tab, const TextEdit& edit, EditOrigin origin)
{
    const QString day = today();
    tab.setLastUsed(day);
    m_writingDays = TabAging::adding(day, m_writingDays);
    // Before the edit, so that it waits for the copy rather than making one here.
    unshareSoon(tab);
    // Select all and type while a save is being written: a clear that waited for that write
    // would end up without the undo step that brings the old sheet back, so the write is
    // waited for here (as a save does) and the clear is made at once.
    if (origin == EditOrigin::userInput && tab.isWriting() && edit.range.lower == 0 &&
        edit.range.upper == tab.document().length() && tab.document().length() > 1)
        finishWrite(tab, true);
    const EditEffect effect = tab.document().apply(edit, origin, now(), *m_store);
    // A keep-both's own file holds the old text, which is indexed as `old` or by the pending
    // clear's save: only theirs is news.
    for (const SaveEvent& saved : effect.saves) {
        if (saved.kind == SaveEvent::Kind::keptBoth)
            keptBoth(tab, saved.theirs, saved.text);
        else
            noteSaved(tab, saved, saved.text);
    }
    if (effect.kind == EditEffect::Kind::startedNewSheet) {
        keepIndexed(effect.old, effect.text);
        keepVersion(effect.old.url, effect.text, HistoryStore::Moment::clear);
        // The swap joins the step of the change now being made, so one undo brings back both
        // the old text and its file; earlier typing keeps a step of its own.
        UndoHistory& undo = tab.editor().undoManager();
        if (undo.groupingLevel() == 0) {
            undo.breakCoalescing();
            undo.beginTyping();
        }
        registerSwap(tab.shared_from_this(), effect.old, effect.text);
    }
    updateSaveFailureState();
    scheduleSave(tab);
}

void TabsController::registerSwap(const TabPointer& tab, std::optional<SheetFile> target,
                                  QString expected)
{
    const QPointer<TabsController> self(this);
    const std::weak_ptr<Tab> weak(tab);
    tab->editor().undoManager().registerUndo(
        [self, weak, target = std::move(target), expected = std::move(expected)] {
            const TabPointer tab = weak.lock();
            if (self && tab && !tab->isFreed())
                self->performSwap(tab, target, expected);
        });
}

void TabsController::performSwap(const TabPointer& tab, const std::optional<SheetFile>& target,
                                 const QString& expected)
{
    SheetDocument& document = tab->document();
    registerSwap(tab, document.file(), document.lastSavedText().value_or(QString()));
    bool reattached = false;
    if (target && !isOpenElsewhere(target->url, tab.get())) {
        std::optional<FileStamp> stamp;
        auto disk = m_store->read(target->url, &stamp);
        if (disk && disk->text == expected) {
            document.reattach(*target, expected, stamp);
            reattached = true;
        }
    }
    if (!reattached) {
        document.detach(now());
        if (target)
            status(
                QStringLiteral("That sheet changed since then, so this text is now a new sheet."));
    }
    emitChange();
}

void TabsController::observeUndo(const TabPointer& tab)
{
    const QPointer<TabsController> self(this);
    const std::weak_ptr<Tab> weak(tab);
    const auto before = [self, weak] {
        const TabPointer tab = weak.lock();
        if (self && tab && !tab->isFreed())
            self->save(*tab);
    };
    const auto after = [self, weak] {
        const TabPointer tab = weak.lock();
        if (!self || !tab || tab->isFreed())
            return;
        tab->document().syncWith(tab->editor().storage(), self->now());
        self->scheduleSave(*tab);
        self->emitChange();
    };
    UndoHistory& undo = tab->editor().undoManager();
    undo.onWillUndo = before;
    undo.onWillRedo = before;
    undo.onDidUndo = after;
    undo.onDidRedo = after;
}

void TabsController::updateSaveFailureState()
{
    const QList<TabPointer> all = allTabs();
    const bool failing = std::any_of(all.begin(), all.end(), [](const TabPointer& tab) {
        return tab->document().lastSaveFailed();
    });
    if (failing && !m_retryTimer) {
        m_failingSince = std::chrono::steady_clock::now();
        m_retryTimer = new QTimer(this);
        connect(m_retryTimer, &QTimer::timeout, this, &TabsController::retryFailedSaves);
        m_retryTimer->start(retryInterval);
        if (onSaveFailureChange)
            onSaveFailureChange(true);
    } else if (!failing && m_retryTimer) {
        // A tick may be what ended the failure: the timer goes once that tick has returned.
        m_retryTimer->stop();
        m_retryTimer->deleteLater();
        m_retryTimer = nullptr;
        if (onSaveFailureChange)
            onSaveFailureChange(false);
    }
}

void TabsController::fileChanged(const QString& url)
{
    const QString changed = standardized(url);
    bool open = false;
    for (const TabPointer& tab : allTabs()) {
        const std::optional<SheetFile>& file = tab->document().file();
        if (!tab->isFreed() && file && standardized(file->url) == changed)
            open = true;
    }
    if (!open) {
        fileArrived(url);
        return;
    }
    if (m_pacer->admit(changed))
        takeChange(changed, false, true);
}

void TabsController::checkOpenFiles()
{
    // One stat per tab: only a file that changed goes the way of a file event, which matches it
    // against every tab.
    QStringList urls;
    for (const TabPointer& tab : allTabs()) {
        const SheetDocument& document = tab->document();
        if (!tab->isFreed() && document.file() &&
            !document.isOwnSave(m_store->stamp(document.file()->url)))
            urls.append(document.file()->url);
    }
    for (const QString& url : urls)
        fileChanged(url);
}

void TabsController::takeChange(const QString& changed, bool paced, bool settled)
{
    // Text we wrote since we last took theirs in is the user's: while they keep replacing the
    // file, it would be in no file once reloaded away.
    const bool atRisk = paced && m_ownText.contains(changed);
    for (const TabPointer& tab : allTabs()) {
        if (tab->isFreed())
            continue;
        const std::optional<SheetFile>& file = tab->document().file();
        if (file && standardized(file->url) == changed)
            takeChange(*tab, paced, settled, atRisk);
    }
    updateSaveFailureState();
}

// The version history: each moment that replaces or removes a sheet's text keeps what it held.

void TabsController::setHistory(std::shared_ptr<HistoryStore> history)
{
    m_history = std::move(history);
}

TabsController::TabPointer TabsController::tabOf(const Tab& tab) const
{
    for (const TabPointer& candidate : allTabs()) {
        if (candidate.get() == &tab)
            return candidate;
    }
    return nullptr;
}

std::optional<TabsController::OnDisk> TabsController::onDisk(const Tab& tab) const
{
    const SheetDocument& document = tab.document();
    if (!m_history || !document.file() || !document.lastSavedText())
        return std::nullopt;
    return OnDisk{*document.file(), *document.lastSavedText()};
}

void TabsController::keepVersion(const QString& url, const QString& text,
                                 HistoryStore::Moment moment, const std::optional<QByteArray>& key)
{
    if (!m_history || !m_history->isKeeping() || text.isEmpty())
        return;
    m_historian->run([history = m_history, url, text, moment, key, time = now()] {
        const auto kept = history->keep(url, text, time, moment, key);
        if (!kept)
            Log::write(LogCategory::app, LogLevel::error,
                       u"could not keep an earlier version of " + url + u": error " +
                           QString::number(int(kept.error().kind)) + u", errno " +
                           QString::number(kept.error().code));
    });
}

std::optional<TabsController::OnDisk> TabsController::replacedByWrite(const Tab& tab,
                                                                      const SaveJob& job) const
{
    std::optional<OnDisk> before = onDisk(tab);
    if (!before || job.clear || job.kind != SaveJob::Kind::write ||
        before->file.url != job.file.url || before->text == job.text)
        return std::nullopt;
    return before;
}

void TabsController::keepVersionAfterSave(const Tab& tab, const std::optional<OnDisk>& before)
{
    const SheetDocument& document = tab.document();
    if (!before || !document.file() || document.file()->url != before->file.url ||
        document.lastSavedText() == before->text)
        return;
    keepVersion(before->file.url, before->text, HistoryStore::Moment::save);
}

void TabsController::keepBeforeRestore(const Tab& tab)
{
    // The next save keeps the replaced text only after a pause, and the undo stack ends with the
    // run: without this, a quit soon after a restore loses the text.
    if (!tab.isFreed() && tab.document().file())
        keepVersion(tab.document().file()->url, tab.editor().storage(),
                    HistoryStore::Moment::restore);
}

bool TabsController::moveToTrash(const QString& url, const QString& text)
{
    // Taken before the move: once in the Trash the file is no longer where the writer would look.
    const bool keeping = m_history && m_history->isKeeping();
    const std::optional<QByteArray> key = keeping ? HistoryStore::keyOf(url) : std::nullopt;
    if (!m_store->moveToTrash(url))
        return false;
    // Only now: a version kept for the Trash makes the history forget the sheet's path.
    if (keeping)
        keepVersion(url, text, HistoryStore::Moment::trash, key);
    unindex(url);
    return true;
}

void TabsController::takeChange(Tab& tab, bool paced, bool settled, bool atRisk)
{
    SheetDocument& document = tab.document();
    // A file event during our own write is checked once the write has landed.
    if (tab.isWriting()) {
        tab.setFileChangedDuringWrite();
        return;
    }
    const QString path = document.file()->url;
    const QString name = path.section(u'/', -1);
    const std::optional<FileStamp> stamp = m_store->stamp(path);
    if (!stamp) {
        // Deleted or renamed away: the text stays in the tab, and the next save writes the file
        // again, unless a file with the same text turns up as the rename's other half.
        if (document.lastSavedText()) {
            m_vanished.append({tab.weak_from_this(), *document.lastSavedText(), Clock::now()});
            followRenames();
        }
        return;
    }
    if (document.isOwnSave(stamp))
        return;
    std::optional<FileStamp> readStamp;
    auto disk = m_store->read(path, &readStamp);
    if (!disk)
        return;
    TextViewEditor& editor = tab.editor();
    document.syncWith(editor.storage(), now());
    // While the other program keeps replacing the file, the user's text is never written over it
    // (that write would be replaced in turn) and never reloaded away: it becomes a sheet of its
    // own. Text typed meanwhile waits until the file has settled.
    const bool usersText = document.isDirty() || atRisk;
    // A touch, or a rewrite with the text last saved, brings no version of theirs to keep apart.
    const bool differs = document.text() != disk->text && document.lastSavedText() != disk->text &&
                         !document.text().isEmpty() && !document.pendingClear();
    if (paced && usersText && differs && (!settled || atRisk)) {
        document.detach(now());
        m_ownText.remove(standardized(path));
        Log::write(LogCategory::app, u"outside change: kept the tab's text apart from " + name);
        keptBoth(tab, m_store->sheetFile(path), disk->text);
        emitChange();
        scheduleSave(tab);
        return;
    }
    const QString before = document.text();
    const ReloadOutcome outcome = document.reload(disk->text, *m_store, now(), readStamp);
    // The folder's own refresh of the file may have come before an update this tab queued from
    // its last save: what was read goes in behind that, unless the tab's text went over it.
    if (outcome.kind != ReloadOutcome::Kind::keptBoth)
        keepIndexed(*document.file(), disk->text);
    if (outcome.kind == ReloadOutcome::Kind::reloaded) {
        // Nothing left the sheet when their text only adds to it (a log being written); text
        // of theirs replaced by their next is kept only after a pause, as saves are.
        if (!disk->text.startsWith(before))
            keepVersion(path, before,
                        m_ownText.contains(standardized(path))
                            ? HistoryStore::Moment::outsideChange
                            : HistoryStore::Moment::theirsChanged);
        Log::write(LogCategory::app, u"outside change: reloaded " + name);
        m_ownText.remove(standardized(path));
        const qsizetype caret = editor.textView()->selectedRange().lower;
        const double scrollY = editor.scrollY();
        editor.load(document.text(), caret, scrollY);
        emitChange();
    } else if (outcome.kind == ReloadOutcome::Kind::keptBoth) {
        Log::write(LogCategory::app, u"outside change: kept both versions of " + name);
        m_ownText.insert(standardized(path));
        if (document.file())
            keepIndexed(*document.file(), document.text());
        keptBoth(tab, outcome.diskCopy, disk->text);
        emitChange();
    }
}

void TabsController::keptBoth(Tab& tab, const SheetFile& theirs, const QString& text)
{
    // The folder's refresh passes over a copy we made, and may come before what the tab's last
    // save queued for a file left to them: their text goes in here, behind the tab's.
    keepIndexed(theirs, text);
    status(QStringLiteral("The sheet changed in another app. Both versions are saved."));
    if (onKeptBoth)
        onKeptBoth(tabOf(tab), theirs);
}

void TabsController::fileArrived(const QString& url)
{
    const Clock::time_point now = Clock::now();
    forgetOldArrivals(now);
    m_arrived.insert(url, now);
    m_arrivals.emplace_back(url, now);
    followRenames(&url);
}

void TabsController::forgetOldArrivals(std::chrono::steady_clock::time_point now)
{
    while (!m_arrivals.empty() && now - m_arrivals.front().second > followWindow) {
        const auto& [url, at] = m_arrivals.front();
        if (const auto latest = m_arrived.constFind(url);
            latest != m_arrived.cend() && *latest == at)
            m_arrived.erase(latest);
        m_arrivals.pop_front();
    }
}

// Pairs each tab whose file vanished with a file that appeared holding the text the tab last
// saved; the tab then belongs to that file, its unsaved text kept on top.
void TabsController::followRenames(const QString* arrived)
{
    const Clock::time_point now = Clock::now();
    m_vanished.removeIf([&](const Vanished& vanished) {
        const TabPointer tab = vanished.tab.lock();
        return !tab || tab->isFreed() || now - vanished.at > followWindow ||
               !tab->document().file() || m_store->stamp(tab->document().file()->url);
    });
    forgetOldArrivals(now);
    if (m_vanished.isEmpty() || m_arrived.isEmpty())
        return;
    QStringList candidates;
    if (arrived) {
        candidates.append(*arrived);
    } else {
        for (const auto& [url, at] : m_arrivals) {
            if (m_arrived.value(url) == at)
                candidates.append(url);
        }
    }
    for (const QString& url : std::as_const(candidates)) {
        if (m_vanished.isEmpty())
            break;
        std::optional<FileStamp> stamp;
        std::optional<QString> text;
        if (!isOpenElsewhere(url, nullptr)) {
            if (auto disk = m_store->read(url, &stamp))
                text = std::move(disk->text);
        }
        const auto match =
            std::find_if(m_vanished.begin(), m_vanished.end(), [&](const Vanished& vanished) {
                return text && vanished.savedText == *text;
            });
        if (match == m_vanished.end())
            continue;
        const TabPointer tab = match->tab.lock();
        m_vanished.erase(match);
        m_arrived.remove(url);
        SheetDocument& document = tab->document();
        const QString typed = tab->editor().storage();
        Log::write(LogCategory::app, u"outside change: followed " +
                                         document.file()->url.section(u'/', -1) + u" to " +
                                         url.section(u'/', -1));
        document.follow(m_store->sheetFile(url), *text, stamp);
        document.sync(typed, this->now());
        if (document.isDirty())
            scheduleSave(*tab);
        emitChange();
    }
}
