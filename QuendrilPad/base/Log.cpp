/*
 * Sends each log line to one place, chosen per line: an installed sink first, else standard error
 * when QUENDRIL_LOG asks for it, else journald when its socket exists, else syslog. The
 * environment test and the socket test are each made once and then cached. sinkLock guards the
 * sink and stays held while the sink runs, so setSink waits for a call in progress to finish.
 */
#include "QuendrilPad/base/Log.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace {

std::mutex sinkLock;
Log::Sink& currentSink()
{
    // A function-local static, built on first use.
    static Log::Sink sink;
    return sink;
}

// QUENDRIL_LOG=stderr sends every line to standard error: for scripts and benchmarks on a
// machine without a journal. Read once.
bool toStandardError()
{
    static const bool wanted = qgetenv("QUENDRIL_LOG") == "stderr";
    return wanted;
}

bool journalRunning()
{
    // Checked only on first use: a journal that starts later is not used.
    static const bool running = [] {
        struct stat info {};
        return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
    }();
    return running;
}

void sendToJournal(LogCategory category, int priority, const QByteArray& message)
{
    // Each element is one KEY=value journal field, and each becomes one iovec. The arrays live
    // until sd_journal_sendv returns.
    const QByteArray fields[] = {
        "MESSAGE=" + message,
        QByteArray("PRIORITY=") + QByteArray::number(priority),
        "SYSLOG_IDENTIFIER=quendril-pad",
        "QUENDRIL_SUBSYSTEM=local.quendrilpad",
        QByteArray("QUENDRIL_CATEGORY=") + Log::categoryName(category),
    };
    iovec vector[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i) {
        // iovec's base is not const, but the journal only reads it.
        vector[i].iov_base = const_cast<char*>(fields[i].constData());
        vector[i].iov_len = size_t(fields[i].size());
    }
    sd_journal_sendv(vector, int(std::size(fields)));
}

void sendToSyslog(LogCategory category, int priority, const QByteArray& message)
{
    static std::once_flag opened;
    // Opened on the first syslog line only, with the process id added to every line.
    std::call_once(opened, [] { openlog("quendril-pad", LOG_PID, LOG_USER); });
    // The message goes in as an argument, so a '%' in it is printed as written and never read as a
    // format.
    syslog(priority, "[%s] %s", Log::categoryName(category), message.constData());
}

} // namespace

namespace Log {

const char* categoryName(LogCategory category)
{
    switch (category) {
    case LogCategory::app:
        return "app";
    case LogCategory::update:
        return "update";
    case LogCategory::perf:
        return "perf";
    }
    // Reached only by a value outside the three enumerators.
    return "app";
}

void write(LogCategory category, const QString& line)
{
    write(category, LogLevel::notice, line);
}

void write(LogCategory category, LogLevel level, const QString& line)
{
    // Only two priorities exist: error maps to LOG_ERR and every other level to LOG_NOTICE.
    const int priority = level == LogLevel::error ? LOG_ERR : LOG_NOTICE;
    {
        std::lock_guard guard(sinkLock);
        // An empty std::function tests false, so without a sink the line falls through to the
        // system destinations below.
        if (const Sink& sink = currentSink()) {
            sink(category, line);
            return;
        }
    }
    // Converted to UTF-8 once, for whichever destination is taken.
    const QByteArray message = line.toUtf8();
    if (toStandardError())
        std::fprintf(stderr, "quendril-pad[%s] %s\n", categoryName(category), message.constData());
    else if (journalRunning())
        sendToJournal(category, priority, message);
    else
        sendToSyslog(category, priority, message);
}

void setSink(Sink sink)
{
    std::lock_guard guard(sinkLock);
    currentSink() = std::move(sink);
}

} // namespace Log
