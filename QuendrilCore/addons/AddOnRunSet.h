#pragma once

#include <mutex>
#include <vector>

#include <sys/types.h>

// Add-on runs that are stopped together, as every run still going is when the application quits.
// A run is in the set, by its process group, from its start until its add-on process has ended;
// `stop` kills each of those groups with SIGKILL, and each group that joins afterwards as soon as
// it joins. Safe to use from several threads.
class AddOnRunSet {
public:
    AddOnRunSet() = default;
    AddOnRunSet(const AddOnRunSet&) = delete;
    AddOnRunSet& operator=(const AddOnRunSet&) = delete;

    // Kills every group in the set, and every later one; there is no way back.
    void stop();
    [[nodiscard]] bool isStopped() const;

    // For the runner: adds the group led by a child that has not yet been reaped, or kills it
    // when the set is stopped.
    void join(pid_t group);
    // For the runner: takes the group out, before its leader is reaped, so that `stop` never
    // signals another group that later gets the same id.
    void leave(pid_t group);

private:
    mutable std::mutex m_mutex;
    std::vector<pid_t> m_groups;
    bool m_stopped = false;
};
