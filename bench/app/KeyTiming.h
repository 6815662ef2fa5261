#pragma once

// Key-to-paint timing under a real X server, for the benchmarks: keys sent from a thread of
// their own through XTest (posted to the widget without it), timed to the end of the paint that
// shows them. The same mechanism as EditorBench's.
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLibrary>
#include <QScrollBar>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace KeyTiming {

struct Stats {
    double median = 0;
    double p99 = 0;
};

inline Stats stats(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2],
            samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

inline QElapsedTimer clock_;

inline double now()
{
    return double(clock_.nsecsElapsed()) / 1e6;
}

// Sends keys from a thread of its own, through its own connection to the X server with XTest
// when it is there, so that a key arrives at any moment of what the editor's thread is doing, as
// a typed key does.
class KeySender {
public:
    enum Key { x, backspace, pageDown, pasteThenX };

    KeySender()
    {
        QLibrary xtst(QStringLiteral("Xtst"), 6);
        QLibrary xlib(QStringLiteral("X11"), 6);
        m_fake = reinterpret_cast<FakeKey>(xtst.resolve("XTestFakeKeyEvent"));
        m_flush = reinterpret_cast<Flush>(xlib.resolve("XFlush"));
        m_keycode = reinterpret_cast<Keycode>(xlib.resolve("XKeysymToKeycode"));
        const auto open = reinterpret_cast<Open>(xlib.resolve("XOpenDisplay"));
        m_close = reinterpret_cast<Close>(xlib.resolve("XCloseDisplay"));
        if (open && m_close && m_fake && m_flush && m_keycode &&
            QGuiApplication::platformName() == QLatin1String("xcb"))
            m_display = open(nullptr);
        m_thread = std::thread([this] { run(); });
    }
    ~KeySender()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        if (m_display)
            m_close(m_display);
    }
    bool throughX() const { return m_display; }

    // Sends `key` to `target` after `delayMs`; `sent` gets the time it went.
    void sendAfter(Key key, QWidget* target, int delayMs, std::atomic<double>* sent)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = Pending{key, target, delayMs, sent};
        }
        m_wake.notify_one();
    }

private:
    struct Pending {
        Key key;
        QWidget* target;
        int delayMs;
        std::atomic<double>* sent;
    };
    using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
    using Flush = int (*)(Display*);
    using Keycode = unsigned char (*)(Display*, unsigned long);
    using Open = Display* (*)(const char*);
    using Close = int (*)(Display*);

    void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            const Pending pending = *m_pending;
            m_pending.reset();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(pending.delayMs));
            pending.sent->store(now());
            send(pending.key, pending.target);
        }
    }

    void send(Key key, QWidget* target)
    {
        if (!m_display && key == pasteThenX) {
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString()));
            send(x, target);
            return;
        }
        if (!m_display) {
            const Qt::Key qtKey = key == x           ? Qt::Key_X
                                  : key == backspace ? Qt::Key_Backspace
                                                     : Qt::Key_PageDown;
            QCoreApplication::postEvent(target,
                                        new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier,
                                                      key == x ? QStringLiteral("x") : QString()));
            return;
        }
        const auto press = [this](unsigned long keysym, bool down) {
            m_fake(m_display, m_keycode(m_display, keysym), down, 0);
        };
        if (key == pasteThenX) {
            // Control+V and, right behind it in the same flush, an x.
            press(0xffe3, true);
            press(0x76, true);
            press(0x76, false);
            press(0xffe3, false);
            press(0x78, true);
            press(0x78, false);
            m_flush(m_display);
            return;
        }
        const unsigned long keysym = key == x ? 0x78 : key == backspace ? 0xff08 : 0xff56;
        press(keysym, true);
        press(keysym, false);
        m_flush(m_display);
    }

    Display* m_display = nullptr;
    FakeKey m_fake = nullptr;
    Flush m_flush = nullptr;
    Keycode m_keycode = nullptr;
    Close m_close = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Pending> m_pending;
    bool m_stop = false;
    std::thread m_thread;
};

// Runs the event loop until `done` holds (checked every few milliseconds) or `ms` pass.
inline bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > ms)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return done();
}

// One timed action: what triggers it, then the time to the end of the paint after it.
struct Timing {
    std::vector<double> total;    // trigger to the end of the paint
    std::vector<double> queued;   // trigger to the event reaching the editor (keys only)
    std::vector<double> handling; // event reaching the editor to the start of the paint
    std::vector<double> paint;    // the paint itself
};

class EventWatch : public QObject {
public:
    std::function<void(QEvent::Type)> seen;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (seen && (event->type() == QEvent::KeyPress || event->type() == QEvent::Paint))
            seen(event->type());
        return false;
    }
};

// Times `count` actions, each to the end of the editor's next paint. `trigger(i, sent)` starts
// action i a few milliseconds later (a different pause each time, so that actions do not keep
// step with any timer) and stores in `sent` when it went.
using Trigger = std::function<void(int i, int delayMs, std::atomic<double>* sent)>;

inline Timing timeActions(QuendrilTextView& view, int count, const Trigger& trigger, bool isKey)
{
    Timing timing;
    std::atomic<double> sent{-1};
    double delivered = -1, paintStart = -1;
    int done = 0;
    unsigned seed = 12345;
    const auto next = [&] {
        sent = -1;
        delivered = -1;
        paintStart = -1;
        seed = seed * 1103515245 + 12345;
        trigger(done, 5 + int((seed >> 16) % 25), &sent);
    };
    EventWatch watch;
    watch.seen = [&](QEvent::Type type) {
        if (sent.load() < 0)
            return;
        if (type == QEvent::KeyPress && delivered < 0)
            delivered = now();
        else if (type == QEvent::Paint && (delivered >= 0 || !isKey) && paintStart < 0)
            paintStart = now();
    };
    view.installEventFilter(&watch);
    view.viewport()->installEventFilter(&watch);
    QEventLoop loop;
    view.onDraw = [&] {
        if (sent.load() < 0 || paintStart < 0)
            return;
        const double end = now();
        timing.total.push_back(end - sent);
        if (isKey) {
            timing.queued.push_back(delivered - sent);
            timing.handling.push_back(paintStart - delivered);
        } else {
            timing.handling.push_back(paintStart - sent);
        }
        timing.paint.push_back(end - paintStart);
        sent = -1;
        if (++done == count)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        else
            QTimer::singleShot(0, &loop, next);
    };
    QTimer::singleShot(0, &loop, next);
    QTimer::singleShot(std::max(10'000, count * 4'000), &loop, &QEventLoop::quit);
    loop.exec();
    // A key still on its way is let in before the watch goes.
    runUntil([] { return false; }, 60);
    view.onDraw = nullptr;
    view.removeEventFilter(&watch);
    view.viewport()->removeEventFilter(&watch);
    return timing;
}

inline Trigger keyTrigger(KeySender& keys, QWidget* target, std::function<KeySender::Key(int)> key)
{
    return [&keys, target, key](int i, int delayMs, std::atomic<double>* sent) {
        keys.sendAfter(key(i), target, delayMs, sent);
    };
}

inline void focus(TextViewEditor& editor)
{
    editor.scrollView()->activateWindow();
    editor.textView()->setFocus();
    runUntil([&] { return QApplication::focusWidget() == editor.textView(); }, 3'000);
}

} // namespace KeyTiming
