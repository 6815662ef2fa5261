/*
 * Holds one open sheet's state and its teardown. scheduleSave drives a one-shot timer made on
 * first use and capped by a deadline. free, called by the owner or the destructor, drops the timer
 * and cuts every editor and undo callback before the editor is deleted later.
 */
#include "QuendrilPad/session/Tab.h"

#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"

#include <QTimer>

Tab::Tab(SheetDocument document, std::unique_ptr<TextViewEditor> editor, QString lastUsed)
    : m_document(std::move(document))
    , m_editor(std::move(editor))
    , m_lastUsed(std::move(lastUsed))
{
}

Tab::~Tab()
{
    free();
    // release gives up ownership so the unique_ptr does not delete the editor now; the event loop
    // deletes it instead.
    m_editor.release()->deleteLater();
}

void Tab::scheduleSave(int milliseconds, int longest, std::function<void()> fire)
{
    if (m_freed)
        return;
    if (!m_saveTimer) {
        m_saveTimer = std::make_unique<QTimer>();
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setTimerType(Qt::PreciseTimer);
    }
    // The deadline is set only when no save is waiting, so restarts while typing keep the first
    // one. Example: milliseconds 1000, longest 5000, and a restart 4500 ms in starts the timer for
    // 500 ms.
    if (!m_saveTimer->isActive())
        m_latestSave = QDeadlineTimer(longest);
    // Drops the earlier `fire` so only the newest callback runs at timeout.
    m_saveTimer->disconnect();
    QObject::connect(m_saveTimer.get(), &QTimer::timeout, m_saveTimer.get(), std::move(fire));
    m_saveTimer->start(int(std::min<qint64>(milliseconds, m_latestSave.remainingTime())));
}

void Tab::cancelSave()
{
    if (m_saveTimer)
        m_saveTimer->stop();
}

bool Tab::hasPendingSave() const
{
    return m_saveTimer && m_saveTimer->isActive();
}

void Tab::free()
{
    if (m_freed)
        return;
    m_freed = true;
    m_saveTimer.reset();
    UndoHistory& undo = m_editor->undoManager();
    undo.removeAllActions();
    undo.onWillUndo = nullptr;
    undo.onDidUndo = nullptr;
    undo.onWillRedo = nullptr;
    undo.onDidRedo = nullptr;
    m_editor->onEdit = nullptr;
    m_editor->onDidChange = nullptr;
    m_editor->onSelectionChange = nullptr;
    m_editor->setOnStatus(nullptr);
}
