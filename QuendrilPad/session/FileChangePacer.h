#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Paces the outside changes of open sheets' files, so that a sync tool replacing a file many
// times a second reloads its tab a few times rather than at every replacement. A change after a
// quiet spell goes through at once; later ones within `interval` of the last one handled are
// held and handed over once, when the interval has passed. The hand-over says whether the file
// has settled (no change for `quiet`), as a tab with the user's text must not write it over a
// file that is still being replaced. Main thread only.
//
//   FileChangePacer pacer({}, [](const QString& url, bool settled) { /* take it in */ });
//   if (pacer.admit(url)) { /* take it in now */ }
class FileChangePacer {
public:
    struct Timing {
        std::chrono::milliseconds interval{1000};
        std::chrono::milliseconds quiet{400};
    };
    // `settled`: the file had no change for `quiet` before the hand-over.
    using Deliver = std::function<void(const QString& url, bool settled)>;

    FileChangePacer(Timing timing, Deliver deliver);

    // A change of `url`: true when it is to be handled now, false when it is held and will be
    // handed to `deliver` later (once, however many changes come meanwhile).
    [[nodiscard]] bool admit(const QString& url);
    // Whether changes of `url` are held: the file is being replaced again and again.
    [[nodiscard]] bool isHeld(const QString& url) const;

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        Clock::time_point lastChange;
        std::optional<Clock::time_point> lastHandled;
        bool held = false;
    };
    void fire(const QString& url);
    void forgetIdle(Clock::time_point now);

    Timing m_timing;
    Deliver m_deliver;
    QHash<QString, State> m_states;
    // The held hand-overs' timers die with the pacer.
    QObject m_context;
};
