#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The time limit of one keyring operation, on a thread of its own: `onExpiry` runs there once
// when the limit passes while the watchdog is running. It is paused while the user has a prompt
// to answer and starts over with the whole limit on resume. The destructor stops and joins it.
//
//   KeyringWatchdog watchdog(5s, [&] { g_cancellable_cancel(cancellable); });
//   watchdog.pause();  // a prompt is open
//   watchdog.resume(); // the service is being talked to again
class KeyringWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    KeyringWatchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry);
    KeyringWatchdog(const KeyringWatchdog&) = delete;
    KeyringWatchdog& operator=(const KeyringWatchdog&) = delete;
    ~KeyringWatchdog();

    void pause();
    void resume();
    // Ends the watch for good; the limit can no longer run out.
    void stop();
    [[nodiscard]] bool expired() const { return m_expired; }

private:
    void change(const std::function<void()>& update);
    void watch();

    const std::chrono::milliseconds m_limit;
    const std::function<void()> m_onExpiry;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_deadline;
    bool m_paused = false;
    bool m_stopped = false;
    std::atomic<bool> m_expired = false;
    std::thread m_thread; // last, so that everything it reads is there when it starts
};
