#pragma once

#include "QuendrilCore/base/FileDescriptor.h"

#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP delivered through the event loop, so the shell can save and quit
// like any other event. The handler only writes the signal's number into a pipe; `onSignal` runs
// on the main thread when the loop reads it. One object at a time; the old dispositions come
// back when it goes.
class UnixSignals {
public:
    UnixSignals();
    ~UnixSignals();
    UnixSignals(const UnixSignals&) = delete;
    UnixSignals& operator=(const UnixSignals&) = delete;

    static constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

    [[nodiscard]] bool isWatching() const { return m_notifier != nullptr; }

    std::function<void(int signal)> onSignal;

private:
    void readPending();

    FileDescriptor m_readEnd;
    FileDescriptor m_writeEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<struct sigaction> m_previous;
};
