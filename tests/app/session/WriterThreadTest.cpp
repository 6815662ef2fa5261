/*
 * Checks WriterThread: run() tasks execute one at a time, in submission order, off the owner's
 * thread. handBack() posts a callback to the owner's thread and is dropped if the owner is gone.
 * waitForDone() and the destructor block until the tasks given have finished.
 */
#include "QuendrilPad/session/WriterThread.h"

#include "Eventually.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

TEST(WriterThread, TasksRunInOrderOffTheMainThreadAndHandBackToIt)
{
    WriterThread writer;
    QObject owner;
    std::vector<int> ran;
    std::vector<int> handedBack;
    // Starts true and is ANDed by every task, so a single task seen on the owner's thread leaves
    // it false; atomic because the tasks write it off the main thread.
    std::atomic<bool> offMain = true;
    for (int i = 0; i < 20; ++i) {
        writer.run([&, i] {
            offMain = offMain && QThread::currentThread() != owner.thread();
            ran.push_back(i);
            writer.handBack(&owner, [&, i] {
                EXPECT_EQ(QThread::currentThread(), owner.thread());
                handedBack.push_back(i);
            });
        });
    }
    writer.waitForDone();
    EXPECT_TRUE(offMain);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(ran, expected);
    // waitForDone covers only the tasks; handed-back callbacks arrive later through the main
    // thread's events, so this polls.
    EXPECT_EVENTUALLY(handedBack.size() == expected.size());
    EXPECT_EQ(handedBack, expected);
}

TEST(WriterThread, AHandBackToAnObjectThatIsGoneIsDropped)
{
    WriterThread writer;
    auto owner = std::make_unique<QObject>();
    bool called = false;
    writer.run([&, context = owner.get()] { writer.handBack(context, [&] { called = true; }); });
    writer.waitForDone();
    owner.reset();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST(WriterThread, TheDestructorWaitsForTheTasksGiven)
{
    std::atomic<int> done = 0;
    {
        WriterThread writer;
        for (int i = 0; i < 3; ++i)
            writer.run([&] {
                QThread::msleep(30);
                ++done;
            });
    }
    // Each task sleeps 30 ms, so a destructor that did not wait would leave done below 3.
    EXPECT_EQ(done, 3);
}

} // namespace
