#include "QuendrilPad/session/WriterThread.h"

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace {

// What one side wrote before `handOver` the other side sees after `takeOver` on the same token.
void handOver([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

void takeOver([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// Qt copies the task into storage of its own after our `handOver` and before its lock; those
// copies are Qt's hand-over itself, not our data, so they are not watched.
struct QtCopies {
#if defined(__SANITIZE_THREAD__)
    QtCopies()
    {
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~QtCopies()
    {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    }
#endif
};

const char backToken = 0;

} // namespace

WriterThread::WriterThread()
{
    m_pool.setMaxThreadCount(1);
}

WriterThread::~WriterThread()
{
    waitForDone();
}

void WriterThread::run(std::function<void()> task)
{
    handOver(this);
    [[maybe_unused]] const QtCopies copies;
    m_pool.start([this, task = std::move(task)] {
        takeOver(this);
        task();
        handOver(this);
    });
}

void WriterThread::handBack(QObject* context, std::function<void()> call)
{
    handOver(&backToken);
    [[maybe_unused]] const QtCopies copies;
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call)] {
            takeOver(&backToken);
            call();
        },
        Qt::QueuedConnection);
}

void WriterThread::waitForDone()
{
    m_pool.waitForDone();
    takeOver(this);
}
