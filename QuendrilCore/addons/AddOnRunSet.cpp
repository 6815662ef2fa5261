/*
 * Keeps the process groups of running add-ons and a stopped flag under one mutex. stop kills each
 * listed group, and join kills a newcomer at once after a stop.
 */
#include "QuendrilCore/addons/AddOnRunSet.h"

#include <algorithm>
#include <csignal>

void AddOnRunSet::stop()
{
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    for (const pid_t group : m_groups)
        ::killpg(group, SIGKILL);
}

bool AddOnRunSet::isStopped() const
{
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

void AddOnRunSet::join(pid_t group)
{
    const std::lock_guard lock(m_mutex);
    m_groups.push_back(group);
    if (m_stopped)
        ::killpg(group, SIGKILL);
}

void AddOnRunSet::leave(pid_t group)
{
    const std::lock_guard lock(m_mutex);
    std::erase(m_groups, group);
}
