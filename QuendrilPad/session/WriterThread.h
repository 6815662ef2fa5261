#pragma once

#include <QThreadPool>

#include <functional>

class QObject;

// One background thread that runs tasks in the order they were given (the tabs' file work), and
// the way its tasks hand results back to an object's thread. Qt's pool and event queue hand work
// over under locks of their own that ThreadSanitizer cannot see in a Qt not built with it; in a
// ThreadSanitizer build both hand-overs are announced to it here, so that what it reports is
// about our data. Elsewhere they are plain calls.
//
//   WriterThread writer;
//   writer.run([&] { auto result = work(); writer.handBack(owner, [=] { use(result); }); });
class WriterThread {
public:
    WriterThread();
    // Waits for the tasks given.
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    // Runs `task` on the thread after the tasks given before it.
    void run(std::function<void()> task);
    // From a task: `call` runs on `context`'s thread, unless `context` is gone by then.
    void handBack(QObject* context, std::function<void()> call);
    // Returns once every task given has run.
    void waitForDone();

private:
    QThreadPool m_pool;
};
