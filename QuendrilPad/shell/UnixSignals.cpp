#include "QuendrilPad/shell/UnixSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may use nothing but async-signal-safe calls, so it sees only this descriptor.
volatile sig_atomic_t writeEnd = -1;

void handle(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte; plenty of them are already waiting to be read.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignals::UnixSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = FileDescriptor(ends[0]);
    m_writeEnd = FileDescriptor(ends[1]);
    writeEnd = m_writeEnd.get();

    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readPending(); });

    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        m_previous.push_back(previous);
        // A hang-up or interrupt that whoever started us ignores (nohup, a script's background
        // job) stays ignored, as they asked.
        if (signal != SIGTERM && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

UnixSignals::~UnixSignals()
{
    for (size_t i = 0; i < m_previous.size(); ++i)
        ::sigaction(handledSignals[i], &m_previous[i], nullptr);
    writeEnd = -1;
}

void UnixSignals::readPending()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t count = ::read(m_readEnd.get(), bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            if (onSignal)
                onSignal(bytes[i]);
        }
    }
}
