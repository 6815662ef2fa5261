#pragma once

#include <QString>

#include <optional>

// Timing probes of what a user feels (the first drawing after launch, a key until it is drawn, a
// new sheet, the shortcut, a search, a paste), each written as one "PERF <name> <ms> ms" line to
// the log's perf category. Off unless QUENDRIL_PERF is "1"; then each probe point costs one flag
// test. Main thread only.
//
//   Perf::begin(u"⌘N→ready");
//   ...
//   Perf::end(u"⌘N→ready");
namespace Perf {

[[nodiscard]] bool enabled();
// Starts `name`, replacing an earlier start of it.
void begin(const QString& name);
// Logs the time since `name` began, if it did; nothing otherwise.
void end(const QString& name);
void log(const QString& name, double ms);
// Milliseconds since the kernel started this process; -1 when it does not say.
[[nodiscard]] double msSinceProcessStart();
// An editor drew: ends "keystroke→draw", and the first time "launch→first editor draw".
void editorDrew();
// The launch's first drawing, once measured.
[[nodiscard]] std::optional<double> firstDrawMs();

} // namespace Perf
