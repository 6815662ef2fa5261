#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Scintilla wraps the lines outside the view in the background after a load, a large paste or a
// new width, in steps of about 10 ms on the main thread; a key that arrives during a step waits
// for it. While the user types or scrolls, the pacer holds those steps back (the visible lines
// are still wrapped by each paint) and lets them go on once input has paused for `quietMs`.
// One pacer watches every editor of the application.
class WrapPacer : public QObject {
public:
    // Input this recent holds the background wrapping.
    static constexpr int quietMs = 400;

    // Starts watching, once per application; every editor view calls it.
    static void install();

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    WrapPacer();
    bool isWrapTimer(QObject* object) const;
    void resumeWhenQuiet();

    QElapsedTimer m_sinceInput;
    QList<QPointer<QTimer>> m_held;
    QTimer m_resume;
};
