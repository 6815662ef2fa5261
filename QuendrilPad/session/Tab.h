#pragma once

#include "QuendrilCore/sheets/SheetDocument.h"

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class TextViewEditor;

// One open sheet: its document and the editor that shows it, for the tab's whole life, with the
// pending autosave, the pin and the day of its last use. Shared by the tabs controller and
// whoever shows it; timers and editor callbacks hold it weakly, so once freed it is skipped.
class Tab : public std::enable_shared_from_this<Tab> {
public:
    Tab(SheetDocument document, std::unique_ptr<TextViewEditor> editor, QString lastUsed);
    // The editor goes with deleteLater: a tab may be closed from inside one of its own events.
    ~Tab();
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    SheetDocument& document() { return m_document; }
    const SheetDocument& document() const { return m_document; }
    TextViewEditor& editor() const { return *m_editor; }

    bool isPinned() const { return m_pinned; }
    void setPinned(bool pinned) { m_pinned = pinned; }
    // Day string of the tab's last use.
    const QString& lastUsed() const { return m_lastUsed; }
    void setLastUsed(QString day) { m_lastUsed = std::move(day); }

    // Restarts the one-shot autosave timer; `fire` runs when it elapses, but never later than
    // `longest` after the first restart since the timer last fired or was cancelled, so that
    // typing without pauses is still written.
    void scheduleSave(int milliseconds, int longest, std::function<void()> fire);
    void cancelSave();
    [[nodiscard]] bool hasPendingSave() const;

    // A save's file work under way on the writer thread: the job and its outcome once it lands.
    struct Write {
        SaveJob job;
        std::shared_future<SaveJob::Outcome> outcome;
    };
    void beginWrite(Write write) { m_write = std::move(write); }
    std::optional<Write> takeWrite() { return std::exchange(m_write, std::nullopt); }
    [[nodiscard]] bool isWriting() const { return m_write.has_value(); }
    // A file event that arrived while the write was under way, to be checked once it lands.
    void setFileChangedDuringWrite() { m_fileChangedDuringWrite = true; }
    bool takeFileChangedDuringWrite() { return std::exchange(m_fileChangedDuringWrite, false); }

    // Stops the timer, forgets the undo history and disconnects the editor's callbacks and the
    // undo observers: a closed tab no longer reaches its controller.
    void free();
    [[nodiscard]] bool isFreed() const { return m_freed; }

private:
    SheetDocument m_document;
    std::unique_ptr<TextViewEditor> m_editor;
    std::unique_ptr<QTimer> m_saveTimer;
    QDeadlineTimer m_latestSave;
    std::optional<Write> m_write;
    bool m_fileChangedDuringWrite = false;
    bool m_pinned = false;
    bool m_freed = false;
    QString m_lastUsed;
};
