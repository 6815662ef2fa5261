#include "QuendrilPad/editor/WrapPacer.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

void WrapPacer::install()
{
    static WrapPacer* pacer = [] {
        auto* made = new WrapPacer();
        QCoreApplication::instance()->installEventFilter(made);
        return made;
    }();
    (void)pacer;
}

WrapPacer::WrapPacer()
    : QObject(QCoreApplication::instance())
{
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, &WrapPacer::resumeWhenQuiet);
}

// Scintilla's idle work runs from a zero-interval timer owned by its internal object (which has
// no parent); with idle styling off, wrapping is all it does.
bool WrapPacer::isWrapTimer(QObject* object) const
{
    const QObject* owner = object->parent();
    return owner && qobject_cast<QTimer*>(object) &&
           static_cast<QTimer*>(object)->interval() == 0 &&
           qstrcmp(owner->metaObject()->className(), "QsciScintillaQt") == 0;
}

bool WrapPacer::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        m_sinceInput.start();
        return false;
    case QEvent::Timer:
        break;
    default:
        return false;
    }
    if (!m_sinceInput.isValid() || m_sinceInput.elapsed() >= quietMs || !isWrapTimer(object))
        return false;
    // Stopped, the timer stays "running" for Scintilla, which therefore does not start it
    // again; it is restarted here.
    auto* timer = static_cast<QTimer*>(object);
    timer->stop();
    if (!m_held.contains(timer))
        m_held.append(timer);
    if (!m_resume.isActive())
        m_resume.start(int(quietMs - m_sinceInput.elapsed()) + 1);
    return true;
}

void WrapPacer::resumeWhenQuiet()
{
    const qint64 since = m_sinceInput.elapsed();
    if (since < quietMs) {
        m_resume.start(int(quietMs - since) + 1);
        return;
    }
    for (const QPointer<QTimer>& timer : std::exchange(m_held, {}))
        if (timer)
            timer->start(0);
}
