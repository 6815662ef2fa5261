#pragma once

#include "QuendrilCore/addons/AddOnRun.h"
#include "QuendrilCore/addons/AddOnRunSet.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

// Runs one add-on script as a child process with the user's text on its standard input.
//
// The script runs by its own path with no arguments, in its own folder, in a new process group,
// with default signal actions, an empty signal mask, only descriptors 0 to 2 open, and
// "$HOME/.local/bin:/usr/local/bin:" in front of PATH. The limits apply to the whole group, so
// whatever the script starts is stopped with it.
namespace AddOnRunner {

// Longest run, in seconds, before the process group is stopped.
inline constexpr double timeLimit = 5.0;
// Most bytes of standard output accepted.
inline constexpr qsizetype outputLimit = 10'000'000;

// Runs the executable at `url` with `input` as UTF-8 on its standard input and blocks the
// calling thread until it ends: at most `limitSeconds`, plus 1 second for SIGTERM to work and
// 1 second for descendants that hold the pipes open. Past the time limit the group gets
// SIGTERM, then SIGKILL; past `limitBytes` of output it gets SIGKILL at once. An add-on that
// does not read its input is harmless (no SIGPIPE reaches the application). Safe to call from
// several threads at once.
[[nodiscard]] AddOnRun run(const QString& url, QStringView input, double limitSeconds,
                           qsizetype limitBytes);
// The same with the environment `environment()` gave: the process environment may not be read
// while another thread changes it (the main thread sets XDG_ACTIVATION_TOKEN), so a caller on a
// worker thread takes it on the main thread first. With `runs`, the run is in that set while its
// add-on process lives, and stopping the set ends the run at once; what such a run returns is
// of no use to anyone and should be dropped.
[[nodiscard]] AddOnRun run(const QString& url, QStringView input, double limitSeconds,
                           qsizetype limitBytes, const std::vector<QByteArray>& environment,
                           AddOnRunSet* runs = nullptr);

// Puts SIGCHLD back to its default action when the application was started with it ignored or
// with SA_NOCLDWAIT (a launcher's ignored SIGCHLD outlives exec): otherwise the system reaps each
// add-on itself and its exit status is lost. A handler of SIGCHLD stays. The setting is the whole
// process's, so the application calls this at start-up, before any thread starts.
void keepExitStatuses();

// The add-on's environment ("NAME=value" entries): this process's, with the user's own tool
// folders in front of PATH.
[[nodiscard]] std::vector<QByteArray> environment();

} // namespace AddOnRunner
