/*
 * Times out one operation on a thread of its own: watch() sleeps on the condition variable until
 * the deadline or a change, and runs the expiry callback once if the deadline passes while not
 * paused. pause, resume and stop all go through change(), which updates the state under the mutex
 * and then wakes the watcher.
 */
#include "QuendrilPad/encryption/KeyringWatchdog.h"

KeyringWatchdog::KeyringWatchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry)
    : m_limit(limit)
    , m_onExpiry(std::move(onExpiry))
    , m_deadline(Clock::now() + limit)
    , m_thread([this] { watch(); })
{
}

KeyringWatchdog::~KeyringWatchdog()
{
    stop();
    m_thread.join();
}

void KeyringWatchdog::pause()
{
    change([this] { m_paused = true; });
}

void KeyringWatchdog::resume()
{
    change([this] {
        m_paused = false;
        m_deadline = Clock::now() + m_limit;
    });
}

void KeyringWatchdog::stop()
{
    change([this] { m_stopped = true; });
}

void KeyringWatchdog::change(const std::function<void()>& update)
{
    {
        std::lock_guard lock(m_mutex);
        update();
    }
    m_changed.notify_all();
}

void KeyringWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (m_paused) {
            m_changed.wait(lock);
        } else if (Clock::now() >= m_deadline) {
            m_expired = true;
            // Runs with the mutex held, so the callback must not call pause, resume or stop.
            m_onExpiry();
            return;
        } else {
            m_changed.wait_until(lock, m_deadline);
        }
    }
}
