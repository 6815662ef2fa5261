/*
 * Keeps per-file state: when a change was last seen, when one was last handled, and whether a
 * hand-over is pending. `admit` lets a change through once `interval` has passed since the last
 * handled one; otherwise it holds the file and arms one single-shot timer. When the timer fires,
 * `fire` clears the hold, counts the file as handled now and hands it over, saying whether it has
 * been quiet. The timers hang on `m_context`.
 */
#include "QuendrilPad/session/FileChangePacer.h"

#include <QTimer>

#include <algorithm>

FileChangePacer::FileChangePacer(Timing timing, Deliver deliver)
    : m_timing(timing)
    , m_deliver(std::move(deliver))
{
}

bool FileChangePacer::admit(const QString& url)
{
    const Clock::time_point now = Clock::now();
    forgetIdle(now);
    State& state = m_states[url];
    state.lastChange = now;
    // A held file already has its timer armed, so no second hand-over is set up.
    if (state.held)
        return false;
    if (!state.lastHandled || now - *state.lastHandled >= m_timing.interval) {
        state.lastHandled = now;
        return true;
    }
    state.held = true;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(*state.lastHandled + m_timing.interval - now, Clock::duration(0)));
    QTimer::singleShot(wait, &m_context, [this, url] { fire(url); });
    return false;
}

bool FileChangePacer::isHeld(const QString& url) const
{
    const auto found = m_states.constFind(url);
    return found != m_states.cend() && found->held;
}

void FileChangePacer::fire(const QString& url)
{
    const auto found = m_states.find(url);
    if (found == m_states.end() || !found->held)
        return;
    const Clock::time_point now = Clock::now();
    found->held = false;
    found->lastHandled = now;
    // Settled when no change has come in for `quiet`: a change 500 ms ago with a quiet of 400
    // counts as settled.
    const bool settled = now - found->lastChange >= m_timing.quiet;
    m_deliver(url, settled);
}

void FileChangePacer::forgetIdle(Clock::time_point now)
{
    // Only files of open tabs come here, so the table stays small; idle entries change nothing.
    if (m_states.size() < 64)
        return;
    m_states.removeIf([&](const auto& entry) {
        const State& state = entry.value();
        // Drops entries that are not held and have been idle for a whole interval; such a file
        // would let its next change through at once anyway, so forgetting it changes no answer.
        return !state.held && now - state.lastChange >= m_timing.interval &&
               (!state.lastHandled || now - *state.lastHandled >= m_timing.interval);
    });
}
