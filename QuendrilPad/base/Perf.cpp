/*
 * Keeps a table of probe start times keyed by name and a first-draw time that is set once. All
 * times come from one boot-based clock. begin and end pair up by name, and an end without a
 * matching begin logs nothing. msSinceProcessStart reads the kernel's start time for the process,
 * so the launch can be measured from before main runs. Every result goes out through Log's perf
 * category.
 */
#include "QuendrilPad/base/Perf.h"

#include "QuendrilPad/base/Log.h"

#include <QFile>
#include <QHash>

#include <ctime>
#include <unistd.h>

namespace {

double uptimeMs()
{
    timespec now{};
    // CLOCK_BOOTTIME counts from boot, as /proc's start time does, so msSinceProcessStart can
    // subtract one from the other.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

QHash<QString, double>& starts()
{
    static QHash<QString, double> table;
    return table;
}

std::optional<double>& firstDraw()
{
    static std::optional<double> ms;
    return ms;
}

} // namespace

namespace Perf {

bool enabled()
{
    static const bool on = qgetenv("QUENDRIL_PERF") == "1";
    return on;
}

void begin(const QString& name)
{
    if (!enabled())
        return;
    // insert replaces any earlier start of the same name.
    starts().insert(name, uptimeMs());
}

void end(const QString& name)
{
    if (!enabled())
        return;
    const auto start = starts().find(name);
    if (start == starts().end())
        return;
    const double ms = uptimeMs() - *start;
    // Erased so a second end without a new begin logs nothing.
    starts().erase(start);
    log(name, ms);
}

void log(const QString& name, double ms)
{
    if (!enabled())
        return;
    Log::write(LogCategory::perf,
               QStringLiteral("PERF %1 %2 ms").arg(name, QString::number(ms, 'f', 2)));
}

double msSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start in clock ticks since boot; the command name in
    // field 2 may hold spaces, so fields are counted after its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // close + 2 skips ") ": "1234 (my app) S 1 …" leaves "S 1 …", with field 3 at index 0.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name, field 3 is at index 0, so field 22 is at index 19.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields[19].toLongLong(&ok);
    const long hertz = sysconf(_SC_CLK_TCK);
    // A field that is not a number, or a tick rate the system does not report, gives -1.
    if (!ok || hertz <= 0)
        return -1;
    // For example, 500 ticks at 100 Hz is a start 5000 ms after boot.
    return uptimeMs() - double(ticks) * 1000.0 / double(hertz);
}

void editorDrew()
{
    if (!enabled())
        return;
    if (!firstDraw()) {
        // Set only once, so later draws skip this step. It holds -1 when /proc could not be read.
        firstDraw() = msSinceProcessStart();
        log(QStringLiteral("launch→first editor draw"), *firstDraw());
    }
    // Runs on every draw, but does nothing unless a keystroke probe has begun.
    end(QStringLiteral("keystroke→draw"));
}

std::optional<double> firstDrawMs()
{
    return firstDraw();
}

} // namespace Perf
