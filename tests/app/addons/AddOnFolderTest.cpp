#include "QuendrilPad/addons/AddOnFolder.h"

#include "QuendrilCore/base/FileDescriptor.h"

#include "AddOnScripts.h"
#include "Eventually.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList names(const QList<AddOnFile>& files)
{
    QStringList out;
    for (const AddOnFile& file : files)
        out << file.addOn.name;
    return out;
}

// A file's modification time to the nanosecond.
timespec modified(const QString& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    return info.st_mtim;
}

// Sets a file's modification time, so that a rewrite can keep it.
void setModified(const QString& file, timespec time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

} // namespace

TEST(AddOnFolder, ListsExecutableAddOnsByName)
{
    AddOnScripts s;
    s.temp.write(QStringLiteral("Add-ons/.hidden.sh"), "#!/bin/sh\n# name: Hidden\n");
    AddOnScripts::makeExecutable(s.path(".hidden.sh"));
    s.temp.mkdir(QStringLiteral("Add-ons/# name: Folder"));
    ASSERT_TRUE(QFile::link(s.temp.filePath(QStringLiteral("gone.sh")), s.path("broken")));
    AddOnFolder folder(s.folder);

    const QList<AddOnFile> found = folder.addOns();
    EXPECT_EQ(names(found), (QStringList{u"Echo Link"_qs, u"Fail"_qs, u"Late"_qs, u"Linked"_qs,
                                         u"Shout"_qs, u"Slow"_qs}));
    // The link is listed as itself, so it runs in the add-ons folder.
    ASSERT_EQ(found.size(), 6);
    EXPECT_EQ(found[3].url, s.path("linked"));
    EXPECT_EQ(found[3].addOn, (AddOn{u"Linked"_qs, AddOn::Input::selection, u"^linked$"_qs}));
    EXPECT_EQ(found[0].addOn.input, AddOn::Input::link);
    EXPECT_EQ(s.logLines, QStringList{u"Add-on no-exec.sh skipped: not executable (chmod +x)"_qs});
}

TEST(AddOnFolder, LogsEachSkippedFileOncePerVersion)
{
    AddOnScripts s;
    s.script("bad.sh", "# name: Bad\n# input: text");
    AddOnFolder folder(s.folder);
    const QStringList once = {u"Add-on bad.sh skipped: unknown input: text"_qs,
                              u"Add-on no-exec.sh skipped: not executable (chmod +x)"_qs};
    (void)folder.addOns();
    (void)folder.addOns();
    QStringList logged = s.logLines;
    logged.sort();
    EXPECT_EQ(logged, once);

    // The executable bit alone does not change the file's version: set, it shows; taken away
    // again, it is not logged again.
    AddOnScripts::makeExecutable(s.path("no-exec.sh"));
    EXPECT_TRUE(names(folder.addOns()).contains(u"No Exec"_qs));
    ASSERT_TRUE(QFile::setPermissions(s.path("no-exec.sh"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(names(folder.addOns()).contains(u"No Exec"_qs));
    EXPECT_EQ(s.logLines.size(), 2);

    // A new version is reported again, and a fixed header shows.
    s.script("no-exec.sh", "# name: No Exec\n# a longer header\ncat", QFileDevice::ReadOwner);
    s.script("bad.sh", "# name: Bad\n# input: LINK");
    const QStringList after = names(folder.addOns());
    EXPECT_TRUE(after.contains(u"Bad"_qs));
    EXPECT_EQ(s.logLines.mid(2),
              QStringList{u"Add-on no-exec.sh skipped: not executable (chmod +x)"_qs});
}

TEST(AddOnFolder, HeadersAreReadAgainWhenTheFileChanges)
{
    AddOnScripts s;
    AddOnFolder folder(s.folder);
    const QString shout = s.path("shout.sh");
    ASSERT_TRUE(names(folder.addOns()).contains(u"Shout"_qs));
    const timespec was = modified(shout);

    // Rewritten in place with the same size and modification time, as cp -p does; only the
    // change time tells, and the kernel keeps it to its clock tick.
    QTest::qWait(20);
    s.script("shout.sh", "# name: Yell \n# show-when: ^[a-z]+$\ntr a-z A-Z");
    setModified(shout, was);
    QStringList listed = names(folder.addOns());
    EXPECT_TRUE(listed.contains(u"Yell"_qs));
    EXPECT_FALSE(listed.contains(u"Shout"_qs));

    // Put in place by a rename with the same size and modification time, as rsync -t and tar x
    // do.
    const QString next =
        s.script(".shout.sh.new", "# name: Howl \n# show-when: ^[a-z]+$\ntr a-z A-Z");
    setModified(next, was);
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(shout).constData()),
              0);
    listed = names(folder.addOns());
    EXPECT_TRUE(listed.contains(u"Howl"_qs));
    EXPECT_FALSE(listed.contains(u"Yell"_qs));

    // So is a new size at the same time.
    s.script("shout.sh", "# name: Shout Louder\ntr a-z A-Z");
    setModified(shout, was);
    listed = names(folder.addOns());
    EXPECT_TRUE(listed.contains(u"Shout Louder"_qs));

    // A removed file leaves the listing, and one put back is read afresh.
    ASSERT_TRUE(QFile::remove(shout));
    EXPECT_FALSE(names(folder.addOns()).contains(u"Shout Louder"_qs));
    s.script("shout.sh", "# name: Yell \n# show-when: ^[a-z]+$\ntr a-z A-Z");
    setModified(shout, was);
    EXPECT_TRUE(names(folder.addOns()).contains(u"Yell"_qs));
}

TEST(AddOnFolder, AFolderThatCannotBeListedHasNoAddOns)
{
    TempDir temp;
    AddOnFolder missing(temp.filePath(QStringLiteral("Add-ons")));
    EXPECT_TRUE(missing.addOns().isEmpty());
    AddOnFolder file(temp.write(QStringLiteral("Add-ons"), "#!/bin/sh\n# name: File\n"));
    EXPECT_TRUE(file.addOns().isEmpty());
}

namespace {

// An add-on that writes its process id, which is its group's, into the file "pid" beside the
// add-ons folder and sleeps for 30 seconds. Its own process is the whole group, so nothing is
// left for another process to reap.
QString sleeper(const AddOnScripts& s)
{
    return s.script("sleeper.sh", "# name: Sleeper\necho $$ > ../pid\nexec sleep 30");
}

// The group of the sleeper once it has started; 0 when it never started.
pid_t sleeperGroup(const AddOnScripts& s)
{
    if (!QTest::qWaitFor([&] { return s.temp.read(QStringLiteral("pid")).endsWith('\n'); }))
        return 0;
    return s.temp.read(QStringLiteral("pid")).trimmed().toInt();
}

} // namespace

TEST(AddOnFolder, StoppingForQuitKillsTheRunsAndDropsTheirResults)
{
    AddOnScripts s;
    const QString pidFile = s.temp.filePath(QStringLiteral("pid"));
    AddOnFolder folder(s.folder);
    int done = 0;
    folder.run(sleeper(s), u"x"_qs, [&](const AddOnRun&) { ++done; });
    const pid_t group = sleeperGroup(s);
    ASSERT_GT(group, 0);
    ASSERT_EQ(::kill(-group, 0), 0);

    QElapsedTimer clock;
    clock.start();
    folder.stopRuns();
    EXPECT_LT(clock.elapsed(), 1500);
    errno = 0;
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A run asked for afterwards never starts.
    ASSERT_TRUE(QFile::remove(pidFile));
    folder.run(sleeper(s), u"x"_qs, [&](const AddOnRun&) { ++done; });
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(pidFile));
    EXPECT_EQ(done, 0);
}

TEST(AddOnFolder, ARunWaitingForAWorkerNeverStartsOnceStopped)
{
    AddOnScripts s;
    AddOnFolder folder(s.folder);
    const QString sleeper = s.script("sleeper.sh", "# name: Sleeper\nexec sleep 3");
    const QString waiting = s.script("waiting.sh", "# name: Waiting\ncat");
    // A start shows even when the stop kills the process before it could leave a trace of its
    // own (as it does, within microseconds): the kernel opens the script to run it.
    const FileDescriptor opens(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(opens.isValid());
    ASSERT_GE(::inotify_add_watch(opens.get(), QFile::encodeName(waiting).constData(), IN_OPEN), 0);

    // Twice as many sleepers as the pool has workers, so that the last run waits for one.
    int done = 0;
    for (int i = 0; i < 16; ++i)
        folder.run(sleeper, u"x"_qs, [&](const AddOnRun&) { ++done; });
    folder.run(waiting, u"x"_qs, [&](const AddOnRun&) { ++done; });
    QElapsedTimer clock;
    clock.start();
    folder.stopRuns();
    EXPECT_LT(clock.elapsed(), 1500);

    alignas(inotify_event) char events[4096];
    errno = 0;
    EXPECT_EQ(::read(opens.get(), events, sizeof events), -1) << "the waiting run started";
    EXPECT_EQ(errno, EAGAIN);
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 0);
}

TEST(AddOnFolder, TheApplicationsFolderStopsItsRunsWhenTheApplicationQuits)
{
    AddOnScripts s;
    // The application-support folder is read once, on first use, and nothing else here uses it.
    ::setenv("QUENDRIL_APP_SUPPORT", QFile::encodeName(s.temp.path()).constData(), 1);
    AddOnFolder& folder = AddOnFolder::shared();
    ::unsetenv("QUENDRIL_APP_SUPPORT");
    ASSERT_EQ(folder.folder(), s.folder);
    folder.run(sleeper(s), u"x"_qs, [](const AddOnRun&) {});
    const pid_t group = sleeperGroup(s);
    ASSERT_GT(group, 0);

    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    errno = 0;
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_LT(clock.elapsed(), 1500);
}
