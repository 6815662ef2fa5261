/*
 * Runs real shell scripts through AddOnRunner::run and checks the AddOnRun each produces. The
 * tests cover exit statuses, output limits, start-up errors, time limits, stopping by an
 * AddOnRunSet, and the process state and environment the child is given. run takes the script
 * path, the input text, a time limit in seconds and an output byte limit, plus optionally an
 * environment taken earlier and a run set that can stop it. Scripts are written into the fixture's
 * temporary folder. Several checks read /proc, so they need Linux.
 */
#include "QuendrilCore/addons/AddOnRunner.h"

#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// Lets GoogleTest print an AddOnRun in failure messages. It shows at most the first 200 bytes of
// each stream along with its full size, so a megabyte of output does not flood the log. Any kind
// not matched by the earlier branches is printed as tooMuchOutput.
void PrintTo(const AddOnRun& run, std::ostream* out)
{
    if (const auto* finished = run.as<AddOnRun::Finished>())
        *out << "finished(" << finished->status << ", \""
             << finished->output.first(std::min<qsizetype>(finished->output.size(), 200))
                    .toStdString()
             << "\" [" << finished->output.size() << " bytes], \""
             << finished->errors.first(std::min<qsizetype>(finished->errors.size(), 200))
                    .toStdString()
             << "\" [" << finished->errors.size() << " bytes])";
    else if (const auto* timedOut = run.as<AddOnRun::TimedOut>())
        *out << "timedOut(" << timedOut->seconds << ")";
    else if (const auto* failed = run.as<AddOnRun::CouldNotStart>())
        *out << "couldNotStart(" << failed->error.toStdString() << ")";
    else if (run.as<AddOnRun::StatusLost>())
        *out << "statusLost";
    else
        *out << "tooMuchOutput";
}

namespace {

// Time limit in seconds for the timeout tests, kept short so they stay quick.
constexpr double shortLimit = 0.3;

// Writes an executable shell script into the folder; returns its path.
QString script(const TempDir& dir, const QString& name, const QByteArray& body)
{
    // The shebang line makes /bin/sh run the file. setPermissions then sets the mode to owner
    // read, write and execute only.
    const QString path = dir.write(name, QByteArray("#!/bin/sh\n" + body + "\n"));
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Returns the C library's message for an error number in the local encoding, the form a failed
// start is expected to report.
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whether a process has ended: gone, or a zombie nobody has reaped yet. A signal takes a moment
// to end a process, so this waits a little.
bool hasEnded(const QByteArray& pid)
{
    // Makes up to 200 tries 10 ms apart, about two seconds in all. The state field follows the
    // command name in parentheses, and that name may itself hold spaces or ')'. Hence the search
    // from the last ')' and the skip of ') '. A stat file that cannot be opened means the process
    // is gone.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile stat(QString::fromLatin1("/proc/" + pid.trimmed() + "/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = stat.readAll();
        const qsizetype end = fields.lastIndexOf(')');
        if (end > 0 && fields.mid(end + 2, 1) == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Checked after every run: running an add-on must leave SIGPIPE neither blocked nor pending in the
// calling thread.
bool pipeSignalBlockedOrPending()
{
    sigset_t mask;
    sigset_t pending;
    // A null new set makes this call only read the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    return sigismember(&mask, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

// Fixture that gives each test temp, the temporary folder the scripts are written into.
class AddOnRunnerTest : public TempDirTest {};

TEST_F(AddOnRunnerTest, ReportsHowTheRunEnded)
{
    const QString million(1'000'000, u'x');
    const QString mixed = QString(u"héllo, wörld ✓ 𝄞\n"_qs).repeated(50'000);
    // Row names double as script file names, which is how the path row predicts $0. SIGSEGV shows
    // as 139, that is 128 plus its number 11. Error output is kept to 64 KiB but still read to the
    // end, so the script is not stuck writing and still prints 'done'. Output fails only once it
    // passes the limit: 10 bytes pass at a limit of 10, 11 do not.
    const struct {
        const char* name;
        QByteArray body;
        QString input;
        qsizetype limitBytes;
        AddOnRun expected;
    } rows[] = {
        {"exit 3 with an error line",
         "echo 'bad thing' >&2; exit 3",
         {},
         100,
         AddOnRun::finished(3, {}, "bad thing\n")},
        {"exit 3 silently", "exit 3", {}, 100, AddOnRun::finished(3, {})},
        {"ended by SIGSEGV", "kill -SEGV $$", {}, 100, AddOnRun::finished(139, {})},
        {"empty input is end of file", "cat; echo end", {}, 100, AddOnRun::finished(0, "end\n")},
        {"input echoed", "cat", mixed, 10'000'000, AddOnRun::finished(0, mixed.toUtf8())},
        {"a megabyte of input ignored", "exit 0", million, 100, AddOnRun::finished(0, {})},
        {"input read in part", "head -c 10", million, 100, AddOnRun::finished(0, "xxxxxxxxxx")},
        {"output at the limit", "printf 0123456789", {}, 10, AddOnRun::finished(0, "0123456789")},
        {"output past the limit", "printf 0123456789A", {}, 10, AddOnRun::tooMuchOutput()},
        {"eleven million bytes",
         "head -c 11000000 /dev/zero",
         {},
         AddOnRunner::outputLimit,
         AddOnRun::tooMuchOutput()},
        {"error output kept to 64 KiB and drained",
         "head -c 1000000 /dev/zero >&2; echo done",
         {},
         100,
         AddOnRun::finished(0, "done\n", QByteArray(65'536, '\0'))},
        {"run by its path without arguments",
         "printf '%s|%s' \"$0\" $#",
         {},
         1000,
         AddOnRun::finished(0, temp.filePath(u"run by its path without arguments"_qs).toUtf8() +
                                   "|0")},
        {"in its own folder",
         "pwd",
         {},
         1000,
         AddOnRun::finished(0, QDir(temp.path()).canonicalPath().toUtf8() + "\n")},
        {"in its own process group",
         "[ \"$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f3)\" = $$ ] && echo own",
         {},
         100,
         AddOnRun::finished(0, "own\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = script(temp, QString::fromUtf8(row.name), row.body);
        EXPECT_EQ(AddOnRunner::run(path, row.input, 5, row.limitBytes), row.expected);
        // Several rows write input to a script that exits without reading it, which must not leave
        // SIGPIPE behind for the caller.
        EXPECT_FALSE(pipeSignalBlockedOrPending());
    }
}

namespace {

// Sets SIGCHLD's action for the life of the object, as a launcher may have left it.
class ChildSignalAction {
public:
    // Installs the handler and flags for SIGCHLD with an empty mask, saving the earlier action so
    // the destructor can put it back.
    ChildSignalAction(void (*handler)(int), int flags)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &m_previous);
    }
    // Restores the action saved by the constructor.
    ~ChildSignalAction() { sigaction(SIGCHLD, &m_previous, nullptr); }
    // Copying is deleted, since two copies would each restore the saved action.
    ChildSignalAction(const ChildSignalAction&) = delete;
    ChildSignalAction& operator=(const ChildSignalAction&) = delete;

private:
    // The SIGCHLD action in force before this object existed.
    struct sigaction m_previous {};
};

// Does nothing; only its presence as a handler matters.
void childSignalHandler(int) {}

} // namespace

TEST_F(AddOnRunnerTest, StartedWithChildSignalsIgnoredExitStatusesAreKept)
{
    const QString failing = script(temp, u"exit 3"_qs, "exit 3");
    const QString crashing = script(temp, u"crash"_qs, "kill -SEGV $$");
    // Each row sets SIGCHLD so that the kernel reaps children itself: ignored, SA_NOCLDWAIT alone,
    // or SA_NOCLDWAIT with a handler.
    const struct {
        const char* name;
        void (*handler)(int);
        int flags;
    } rows[] = {
        {"SIGCHLD ignored", SIG_IGN, 0},
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
        {"a handler with SA_NOCLDWAIT", childSignalHandler, SA_NOCLDWAIT | SA_RESTART},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The launcher restores the previous action when each iteration ends, so every row starts
        // without the effect of the earlier keepExitStatuses call.
        const ChildSignalAction launcher(row.handler, row.flags);
        // Without the start-up call the status is gone, which is never a success.
        EXPECT_EQ(AddOnRunner::run(failing, {}, 5, 100), AddOnRun::statusLost());
        // After this call the same runs report their real statuses, the crash included.
        AddOnRunner::keepExitStatuses();
        EXPECT_EQ(AddOnRunner::run(failing, {}, 5, 100), AddOnRun::finished(3, {}));
        EXPECT_EQ(AddOnRunner::run(crashing, {}, 5, 100), AddOnRun::finished(139, {}));

        // Reading the action back shows that an ignored SIGCHLD is now the default, while a
        // handler stays in place with its SA_RESTART flag.
        struct sigaction action {};
        sigaction(SIGCHLD, nullptr, &action);
        EXPECT_EQ(action.sa_handler, row.handler == SIG_IGN ? SIG_DFL : row.handler);
        EXPECT_EQ(action.sa_flags & SA_RESTART, row.flags & SA_RESTART);
    }
}

TEST_F(AddOnRunnerTest, CouldNotStartGivesTheSystemText)
{
    // plain is never made executable here. noInterpreter is executable but has no #! line, so the
    // start fails with ENOEXEC, and the runner reports that rather than handing the file to a
    // shell.
    const QString plain = temp.write(u"plain"_qs, "#!/bin/sh\necho hi\n");
    const QString noInterpreter = temp.write(u"no interpreter"_qs, "echo hi\n");
    QFile::setPermissions(noInterpreter, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const struct {
        const char* name;
        QString path;
        int error;
    } rows[] = {
        {"not executable", plain, EACCES},
        {"missing", temp.filePath(u"missing"_qs), ENOENT},
        {"a folder", temp.mkdir(u"folder"_qs), EACCES},
        {"no interpreter line", noInterpreter, ENOEXEC},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The message is the bare system text for the error number.
        EXPECT_EQ(AddOnRunner::run(row.path, u"input", 5, 100),
                  AddOnRun::couldNotStart(systemText(row.error)));
    }
}

TEST_F(AddOnRunnerTest, StopsTheWholeGroupAtTheTimeLimit)
{
    // Each script leaves a sleeping child and writes its pid to child.pid. After the timeout that
    // child must be gone too, even when the script or the child ignores SIGTERM.
    const struct {
        const char* name;
        QByteArray body;
    } rows[] = {
        {"waits for its child", "sleep 10 & echo $! > child.pid; wait"},
        {"ignores SIGTERM", "trap '' TERM; sleep 10 & echo $! > child.pid; wait; wait"},
        {"child outlives SIGTERM", "(trap '' TERM; sleep 10) & echo $! > child.pid; exec sleep 10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed first, so a pid left by the previous row cannot satisfy the check.
        QFile::remove(temp.filePath(u"child.pid"_qs));
        const QString path = script(temp, u"late"_qs, row.body);
        EXPECT_EQ(AddOnRunner::run(path, {}, shortLimit, 100), AddOnRun::timedOut(shortLimit));
        const QByteArray child = temp.read(u"child.pid"_qs);
        ASSERT_FALSE(child.isEmpty());
        // A child that nobody has reaped yet is a zombie, which hasEnded accepts as ended.
        EXPECT_TRUE(hasEnded(child)) << "child " << child.trimmed().toStdString();
    }
}

TEST_F(AddOnRunnerTest, StopsAtTheRealTimeLimit)
{
    const QString path = script(temp, u"slow"_qs, "sleep 10");
    QElapsedTimer clock;
    clock.start();
    const AddOnRun run =
        AddOnRunner::run(path, {}, AddOnRunner::timeLimit, AddOnRunner::outputLimit);
    // Wall time is measured because a script that only sleeps uses no CPU; only a real-time limit
    // stops it at 5 seconds.
    EXPECT_GE(clock.elapsed(), 5000);
    EXPECT_EQ(run, AddOnRun::timedOut(5));
    EXPECT_EQ(run.outcome(u"Name"_qs).message, u"Name took more than 5 seconds and was stopped"_qs);
}

TEST_F(AddOnRunnerTest, StoppingItsSetEndsTheRunAtOnce)
{
    // The script is the whole group, so nothing is left for another process to reap.
    const QString path = script(temp, u"sleeper"_qs, "echo $$ > group.pid; exec sleep 30");
    // The environment is taken on this thread before the worker starts, and the worker's run is
    // given it ready-made.
    const std::vector<QByteArray> environment = AddOnRunner::environment();
    AddOnRunSet runs;
    std::optional<AddOnRun> result;
    // The run happens on a worker thread, so this thread can call stop while the run is blocked.
    std::thread worker([&] { result = AddOnRunner::run(path, {}, 20, 100, environment, &runs); });
    QByteArray group;
    // Waits up to 5 seconds for the pid with its trailing LF, so stop comes only after the process
    // exists.
    for (int attempt = 0; attempt < 500 && !group.endsWith('\n'); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        group = temp.read(u"group.pid"_qs);
    }
    QElapsedTimer clock;
    clock.start();
    runs.stop();
    worker.join();
    EXPECT_LT(clock.elapsed(), 1500);
    // A stopped run reports a normal finish with 137, that is 128 plus SIGKILL's 9, rather than a
    // timeout.
    EXPECT_EQ(result, AddOnRun::finished(128 + SIGKILL, {}));
    ASSERT_GT(group.trimmed().toInt(), 0);
    errno = 0;
    // Signal 0 sent to the negated pid probes the whole process group; ESRCH means no member is
    // left.
    EXPECT_EQ(::kill(-group.trimmed().toInt(), 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A run that starts in a stopped set is killed as soon as it starts.
    clock.restart();
    EXPECT_EQ(AddOnRunner::run(path, {}, 20, 100, environment, &runs),
              AddOnRun::finished(128 + SIGKILL, {}));
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(AddOnRunnerTest, ReturnsWhileADescendantKeepsAPipeOpen)
{
    // A million characters is far more than a pipe buffer holds, so in the second row the writer
    // cannot finish.
    const QString million(1'000'000, u'x');
    const struct {
        const char* name;
        QByteArray body;
    } rows[] = {
        // Out of the process group, so nothing stops it: the readers give up after a second.
        {"holds the output", "setsid sleep 5 & echo hi"},
        // Holds the input without reading it, so the rest of the input can never be written.
        {"holds the input", "setsid sleep 5 >/dev/null 2>&1 & echo hi"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = script(temp, u"escapes"_qs, row.body);
        QElapsedTimer clock;
        clock.start();
        // Returning well before the detached 5-second sleep ends shows the run did not wait for
        // that process.
        EXPECT_EQ(AddOnRunner::run(path, million, 5, 100), AddOnRun::finished(0, "hi\n"));
        EXPECT_LT(clock.elapsed(), 4000);
    }
}

TEST_F(AddOnRunnerTest, ChildGetsACleanProcessState)
{
    // A descriptor left open without close-on-exec, a blocked and an ignored signal: none of
    // them may reach the add-on.
    const QString leak = temp.write(u"leaked-descriptor"_qs, {});
    // Opened with plain open, so the descriptor lacks the close-on-exec flag.
    const int fd = ::open(QFile::encodeName(leak).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    // Blocks SIGUSR1 in this thread and ignores SIGUSR2 for the process, saving both so they can
    // be restored after the run.
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    sigaction(SIGUSR2, &ignore, &previousAction);

    // The script prints how many of its open descriptors point at the file, then its blocked and
    // ignored signal masks in hex.
    const QString path = script(temp, u"state"_qs,
                                "ls -l /proc/$$/fd | grep -c leaked-descriptor;"
                                "grep -E '^Sig(Blk|Ign)' /proc/self/status");
    // The C library keeps its two internal real-time signals (32, 33) ignored in a spawned child;
    // every signal a program can use is checked.
    const AddOnRun run = AddOnRunner::run(path, {}, 5, 1000);

    // Restored before any assertion, so a failed check cannot leave these signals changed for
    // later tests.
    sigaction(SIGUSR2, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(fd);
    const auto* finished = run.as<AddOnRun::Finished>();
    ASSERT_TRUE(finished) << ::testing::PrintToString(run);
    const QList<QByteArray> lines = finished->output.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], "SigBlk:\t0000000000000000");
    ASSERT_TRUE(lines[2].startsWith("SigIgn:\t"));
    // The mask clears bits 31 and 32, which stand for signals 32 and 33, so any other ignored
    // signal fails the check.
    EXPECT_EQ(lines[2].mid(8).toULongLong(nullptr, 16) & ~0x180000000ULL, 0u)
        << lines[2].toStdString();
}

TEST_F(AddOnRunnerTest, PutsTheUserToolFoldersInFrontOfPath)
{
    const QString path = script(temp, u"path"_qs, "printf %s \"$PATH\"");
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QByteArray saved = qgetenv("PATH");
    // In every row ~/.local/bin and /usr/local/bin come first. A missing PATH and an empty PATH
    // both get the same fixed list after them.
    const struct {
        const char* name;
        std::optional<QByteArray> path;
        QByteArray expected;
    } rows[] = {
        {"with a PATH", QByteArray("/opt/x/bin:/bin"),
         home + "/.local/bin:/usr/local/bin:/opt/x/bin:/bin"},
        {"without a PATH", std::nullopt,
         home + "/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"with an empty PATH", QByteArray(),
         home + "/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.path)
            qputenv("PATH", *row.path);
        else
            qunsetenv("PATH");
        EXPECT_EQ(AddOnRunner::run(path, {}, 5, 1000), AddOnRun::finished(0, row.expected));
    }
    // Puts back the PATH this process had before the rows.
    qputenv("PATH", saved);
}

TEST_F(AddOnRunnerTest, TheAddOnGetsTheEnvironmentTakenBeforeTheRun)
{
    const QString show = script(temp, u"show"_qs, "printf %s \"$ADDON_PROBE\"");
    std::vector<QByteArray> environment = AddOnRunner::environment();
    environment.push_back("ADDON_PROBE=taken before");
    // The variable is set in this process only after the environment was taken. The first run
    // shows run uses the list it is given; the second, without one, shows it takes the current
    // environment.
    qputenv("ADDON_PROBE", "set since");
    EXPECT_EQ(AddOnRunner::run(show, {}, 5, 1000, environment),
              AddOnRun::finished(0, "taken before"));
    EXPECT_EQ(AddOnRunner::run(show, {}, 5, 1000), AddOnRun::finished(0, "set since"));
    qunsetenv("ADDON_PROBE");
}

TEST_F(AddOnRunnerTest, RunsFromSeveralThreadsAtOnce)
{
    // A slow run must not hold up the quick ones, as it would if it inherited their input pipes.
    const QString slow = script(temp, u"slow"_qs, "sleep 2");
    const QString echo = script(temp, u"echo"_qs, "cat");
    std::atomic<bool> slowDone = false;
    std::thread slowRun([&] {
        EXPECT_EQ(AddOnRunner::run(slow, {}, 5, 100), AddOnRun::finished(0, {}));
        slowDone = true;
    });
    std::vector<std::thread> quickRuns;
    // Counts the quick threads that finished all five runs while the slow script was still
    // sleeping; all four must do so.
    std::atomic<int> quickBeforeSlow = 0;
    for (int t = 0; t < 4; ++t)
        quickRuns.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const QString input = QString::number(t * 100 + i);
                EXPECT_EQ(AddOnRunner::run(echo, input, 5, 100),
                          AddOnRun::finished(0, input.toUtf8()));
            }
            // The slow script sleeps 2 seconds, so twenty echo runs finishing before it shows none
            // of them waited on it.
            if (!slowDone)
                ++quickBeforeSlow;
        });
    for (std::thread& run : quickRuns)
        run.join();
    slowRun.join();
    EXPECT_EQ(quickBeforeSlow, 4);
}
