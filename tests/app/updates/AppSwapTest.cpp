/*
 * Tests AppSwap, which puts a staged, signed application folder in place of the running one.
 * Helpers build signed folders with CodeResources::sign. Two seccomp filters, installed only in a
 * child run by inChild, make renameat2 with RENAME_NOREPLACE or syncfs fail. inPrivateTmpfs gives
 * a second file system to move across. Each child returns a text of problems: empty when all is
 * well, or starting with SKIP when the setup could not be made.
 */
#include "QuendrilCore/updates/CodeResources.h"
#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilPad/updates/AppSwap.h"

#include "InChild.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

namespace {

// Wraps the given entries in a minimal XML property list whose root is a single dict.
QByteArray plist(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
           entries + "</dict>\n</plist>\n";
}

// An Info.plist holding only identifier and build; for example infoFor("local.quendrilpad", "2")
// reads back through bundleInfo as build 2.
QByteArray infoFor(const char* identifier, const char* build)
{
    return plist(QByteArray("<key>CFBundleIdentifier</key><string>") + identifier +
                 "</string>\n<key>CFBundleVersion</key><string>" + build + "</string>\n");
}

// A signed application folder at `path`.
QString makeSignedApp(const TempDir& temp, const QString& path, const QByteArray& info,
                      const QByteArray& privateKey)
{
    // Just Info.plist and one script: enough to sign and to read a build back.
    temp.write(path + QStringLiteral("/Contents/Info.plist"), info);
    temp.write(path + QStringLiteral("/Contents/bin/quendril-pad"), "#!/bin/sh\n");
    const QString app = temp.filePath(path);
    // EXPECT, not ASSERT, because a gtest ASSERT cannot be used in a function returning a value; a
    // failed signing still fails the test.
    EXPECT_TRUE(CodeResources::sign(app, privateKey));
    return app;
}

// lstat reads a symbolic link's own mode, not its target's; if it fails, info stays zeroed and 0
// is returned.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

// Makes this process's renameat2 fail with EINVAL whenever RENAME_NOREPLACE is asked for, as
// on FUSE without the flag or older NFS. For a child only: a filter cannot be taken off.
bool refuseRenameNoReplace()
{
    // The filter loads only the low 32 bits of the 64-bit flags argument, and those are the flags
    // only on a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flags are the low half");
    // Load the syscall number; any call but renameat2 jumps three ahead to allow. For renameat2,
    // load the flags: if RENAME_NOREPLACE is set, fall through to return EINVAL, else skip one to
    // allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    // An unprivileged process may install a filter only after PR_SET_NO_NEW_PRIVS; on failure
    // errno is left for the caller's SKIP text.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes this process's syncfs fail with EIO, as a disk that fails to write back would. For a
// child only.
bool failSyncfs()
{
    // Any call but syncfs jumps one ahead to allow; syncfs returns EIO without running.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_syncfs, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// One case of moving onto a taken name; name labels the case in the report.
struct Taken {
    const char* name;
    bool folder;      // the item that moves is a folder, else a file
    QByteArray there; // what is at the target: empty for an empty folder, else a file's bytes
};

// Moves an item onto a name that is taken and reports what went wrong: the move must fail and
// leave both the item and what was there as they were.
QString expectRefusedMove(const QString& from, const QString& to, const Taken& row)
{
    // Each check adds its own clause, so one row can report several problems; an empty result
    // means the row passed.
    QString problems;
    if (AppSwap::moveItem(from, to))
        problems += u"moved; "_qs;
    // For a folder the file inside is checked, so a folder left behind but emptied still counts as
    // gone.
    if (!QFileInfo::exists(row.folder ? from + u"/inside" : from))
        problems += u"the item is gone; "_qs;
    if (row.there.isEmpty()) {
        // An empty folder counts as kept only if it is still a folder and still empty.
        if (!QFileInfo(to).isDir() || !QDir(to).isEmpty())
            problems += u"the empty folder was replaced; "_qs;
    } else {
        QFile file(to);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != row.there)
            problems += u"the file there was replaced; "_qs;
    }
    // Example: a "file onto a file" row that did move gives "file onto a file: moved; the item is
    // gone; the file there was replaced; ".
    return problems.isEmpty() ? QString() : QString(QLatin1StringView(row.name) + u": " + problems);
}

// Sets a taken name up next to a file or folder that would move onto it.
void prepare(const TempDir& source, const QString& from, const TempDir& target, const QString& to,
             const Taken& row)
{
    // A moving folder gets one file, inside, so it is not empty and expectRefusedMove can look for
    // that file afterwards.
    if (row.folder)
        source.write(from + u"/inside", "moving");
    else
        source.write(from, "moving");
    // An empty `there` means an empty folder at the target, matching Taken.
    if (row.there.isEmpty())
        target.mkdir(to);
    else
        target.write(to, row.there);
}

// Every pairing of a moving file or folder with a file or an empty folder at the target.
const Taken takenRows[] = {
    {"file onto a file", false, "there before"},
    {"file onto an empty folder", false, {}},
    {"folder onto an empty folder", true, {}},
    {"folder onto a file", true, "there before"},
};

} // namespace

TEST(AppSwap, BundleInfoNeedsAnIdentifierAndADecimalBuild)
{
    struct Row {
        const char* name;
        QByteArray info;
        // nullopt where bundleInfo must reject the plist.
        std::optional<AppSwap::BundleInfo> expected;
    };
    const QByteArray id = "<key>CFBundleIdentifier</key><string>local.quendrilpad</string>\n";
    // The rows set the rules. The build must be a string of decimal digits, and a leading + is
    // accepted. With no short version the build number's text is used, so "+8" gives "8". The
    // minimum version counts only as a string. Any row with no identifier, a root that is not a
    // dict or text that is no plist gives nullopt.
    const Row rows[] = {
        {"full",
         plist(id + "<key>CFBundleVersion</key><string>7</string>"
                    "<key>CFBundleShortVersionString</key><string>1.7</string>"
                    "<key>LSMinimumSystemVersion</key><string>2.31</string>"),
         AppSwap::BundleInfo{"local.quendrilpad", 7, "1.7", QStringLiteral("2.31")}},
        {"no short version", plist(id + "<key>CFBundleVersion</key><string>7</string>"),
         AppSwap::BundleInfo{"local.quendrilpad", 7, "7", std::nullopt}},
        {"signed build", plist(id + "<key>CFBundleVersion</key><string>+8</string>"),
         AppSwap::BundleInfo{"local.quendrilpad", 8, "8", std::nullopt}},
        {"minimum not a string",
         plist(id + "<key>CFBundleVersion</key><string>7</string>"
                    "<key>LSMinimumSystemVersion</key><integer>2</integer>"),
         AppSwap::BundleInfo{"local.quendrilpad", 7, "7", std::nullopt}},
        {"build as integer", plist(id + "<key>CFBundleVersion</key><integer>7</integer>"),
         std::nullopt},
        {"build with letters", plist(id + "<key>CFBundleVersion</key><string>7a</string>"),
         std::nullopt},
        {"build with a space", plist(id + "<key>CFBundleVersion</key><string> 7</string>"),
         std::nullopt},
        {"no identifier", plist("<key>CFBundleVersion</key><string>7</string>"), std::nullopt},
        {"not a dictionary", "<plist><array><string>x</string></array></plist>", std::nullopt},
        {"not a property list", "{\"CFBundleVersion\": \"7\"}", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        temp.write(QStringLiteral("A.app/Contents/Info.plist"), row.info);
        EXPECT_EQ(AppSwap::bundleInfo(temp.filePath(QStringLiteral("A.app"))), row.expected);
    }
    TempDir temp;
    // A folder with no Info.plist at all also gives nullopt.
    EXPECT_EQ(AppSwap::bundleInfo(temp.filePath(QStringLiteral("Missing.app"))), std::nullopt);
}

// gtest finds this overload, so a failed comparison of kinds prints the kind's name.
void PrintTo(UpdatePlace::Kind kind, std::ostream* out)
{
    *out << UpdatePlace{kind}.name();
}

TEST(AppSwap, PlaceOfAWritableFolderInAndOutOfTheUpdatesFolder)
{
    TempDir temp;
    temp.mkdir(QStringLiteral("Quendril Pad.app"));
    temp.mkdir(QStringLiteral("AppTranslocation/1/Quendril Pad.app"));
    const QString updates = temp.mkdir(QStringLiteral("support/Updates"));
    temp.mkdir(QStringLiteral("support/Updates/Previous/Quendril Pad.app"));
    temp.mkdir(QStringLiteral("support/UpdatesOld/Quendril Pad.app"));
    // kept is a link into the updates folder and updates-link a link to it, so the rows check that
    // links are resolved before paths are compared.
    ASSERT_TRUE(
        QFile::link(updates + QStringLiteral("/Previous"), temp.filePath(QStringLiteral("kept"))));
    ASSERT_TRUE(QFile::link(updates, temp.filePath(QStringLiteral("updates-link"))));
    struct Row {
        const char* app;
        const char* updates;
        UpdatePlace::Kind kind;
    };
    // UpdatesOld begins with the same letters as Updates yet is ok, so the match is by folder, not
    // by string prefix. The updates folder itself counts as inside, and an updates folder that
    // does not exist leaves the app ok.
    const Row rows[] = {
        {"Quendril Pad.app", "support/Updates", UpdatePlace::ok},
        {"AppTranslocation/1/Quendril Pad.app", "support/Updates", UpdatePlace::translocated},
        {"support/Updates/Previous/Quendril Pad.app", "support/Updates",
         UpdatePlace::insideUpdatesFolder},
        {"support/Updates", "support/Updates", UpdatePlace::insideUpdatesFolder},
        {"kept/Quendril Pad.app", "support/Updates", UpdatePlace::insideUpdatesFolder},
        {"support/Updates/Previous/Quendril Pad.app", "updates-link",
         UpdatePlace::insideUpdatesFolder},
        {"support/UpdatesOld/Quendril Pad.app", "support/Updates", UpdatePlace::ok},
        {"Quendril Pad.app", "support/Missing", UpdatePlace::ok},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.app) + " in " + row.updates);
        EXPECT_EQ(AppSwap::place(temp.filePath(QString::fromUtf8(row.app)),
                                 temp.filePath(QString::fromUtf8(row.updates)))
                      .kind,
                  row.kind);
    }
}

TEST(AppSwap, AFailedInstallLeavesTheRunningFolderAsItWas)
{
    const Crypto::Ed25519KeyPair key = *Crypto::generateEd25519();
    const Crypto::Ed25519KeyPair other = *Crypto::generateEd25519();
    struct Row {
        const char* name;
        QByteArray stagedInfo; // empty: no staged folder
        bool signWithOtherKey;
        AppSwap::SwapError::Kind kind;
    };
    // Each row breaks a different step: with no staged folder the move fails, while a wrong
    // identifier or signing key lets the move through but fails the check made after it.
    const Row rows[] = {
        {"staged folder missing", {}, false, AppSwap::SwapError::moveStaged},
        {"staged folder of another identifier", infoFor("local.other", "2"), false,
         AppSwap::SwapError::recheck},
        {"staged folder signed with another key", infoFor("local.quendrilpad", "2"), true,
         AppSwap::SwapError::recheck},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const QString running = makeSignedApp(temp, QStringLiteral("apps/Quendril Pad.app"),
                                              infoFor("local.quendrilpad", "1"), key.privateKey);
        // Left as a path to nothing when the row has no staged info.
        QString staged = temp.filePath(QStringLiteral("Updates/Staged/Quendril Pad.app"));
        if (!row.stagedInfo.isEmpty())
            staged = makeSignedApp(temp, QStringLiteral("Updates/Staged/Quendril Pad.app"),
                                   row.stagedInfo,
                                   row.signWithOtherKey ? other.privateKey : key.privateKey);
        const QString previous = temp.filePath(QStringLiteral("Updates/Previous/Quendril Pad.app"));

        // Arguments: staged folder, running folder, where the old one goes, and the key the new
        // one must verify with.
        const auto installed = AppSwap::install(staged, running, previous, key.publicKey);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().kind, row.kind) << installed.error().text().toStdString();
        // Whatever failed, the running folder still reads as build 1 and still validates, no
        // hidden .Quendril Pad.update.app is left next to it, and no previous copy was made.
        EXPECT_EQ(AppSwap::bundleInfo(running)->build, 1);
        EXPECT_TRUE(CodeResources::validate(running, key.publicKey));
        EXPECT_FALSE(
            QFileInfo::exists(temp.filePath(QStringLiteral("apps/.Quendril Pad.update.app"))));
        EXPECT_FALSE(QFileInfo::exists(previous));
    }
    // text() joins the kind's message and the system detail with ": "; recheck has no detail and
    // shows its message alone.
    EXPECT_EQ((AppSwap::SwapError{AppSwap::SwapError::swap, "Invalid argument"}.text()),
              "could not swap the apps: Invalid argument");
    EXPECT_EQ(
        (AppSwap::SwapError{AppSwap::SwapError::moveStaged, "No such file or directory"}.text()),
        "could not move the new app next to the old one: No such file or directory");
    EXPECT_EQ((AppSwap::SwapError{AppSwap::SwapError::recheck, {}}.text()),
              "the new app was not whole or not valid after the move");
}

TEST(AppSwap, TheNewFolderIsNotSwappedInWhenItCannotBeWrittenToDisk)
{
    const Crypto::Ed25519KeyPair key = *Crypto::generateEd25519();
    TempDir temp;
    const QString running = makeSignedApp(temp, u"apps/Quendril Pad.app"_qs,
                                          infoFor("local.quendrilpad", "1"), key.privateKey);
    const QString staged = makeSignedApp(temp, u"Updates/Staged/Quendril Pad.app"_qs,
                                         infoFor("local.quendrilpad", "2"), key.privateKey);
    const QString previous = temp.filePath(u"Updates/Previous/Quendril Pad.app"_qs);
    // install runs in the child while syncfs fails, so flushing the new folder to disk fails and
    // the swap must not happen.
    const QString report = inChild([&]() -> QString {
        if (!failSyncfs())
            return QString(u"SKIP no seccomp filter: "_qs + QString::fromUtf8(strerror(errno)));
        const auto installed = AppSwap::install(staged, running, previous, key.publicKey);
        if (installed)
            return u"installed although the new folder could not be flushed"_qs;
        QString problems;
        // Expected: the write-to-disk message followed by strerror's text for EIO.
        if (installed.error().text() != u"could not write the new app to disk: Input/output error")
            problems += u"error: "_qs + installed.error().text() + u"; ";
        const std::optional<AppSwap::BundleInfo> now = AppSwap::bundleInfo(running);
        if (!now || now->build != 1 || !CodeResources::validate(running, key.publicKey))
            problems += u"the running folder changed; "_qs;
        if (QFileInfo::exists(temp.filePath(u"apps/.Quendril Pad.update.app"_qs)))
            problems += u"the moved folder is left next to it; "_qs;
        return problems;
    });
    // SKIP means the child could not install its filter, which is not a failure of AppSwap.
    if (report.startsWith(u"SKIP"))
        GTEST_SKIP() << report.toStdString();
    EXPECT_EQ(report, QString());
}

TEST(AppSwap, TheRelaunchWaitsForTheProcessToEndThenStartsTheFolder)
{
    TempDir temp;
    const QString marker = temp.filePath(QStringLiteral("started"));
    const QString exe = temp.write(QStringLiteral("Quendril Pad.app/Contents/bin/quendril-pad"),
                                   QByteArray("#!/bin/sh\necho \"$@\" started > '") +
                                       QFile::encodeName(marker) + "'\n");
    ::chmod(QFile::encodeName(exe).constData(), 0755);

    // An orphaned sleep stands for this process: its parent shell exits at once, so nothing here
    // keeps a zombie of it alive.
    QProcess sleeper;
    // The shell prints the background sleep's pid and exits at once; the sleep itself lives about
    // a second.
    sleeper.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("sleep 1 >/dev/null 2>&1 & echo $!")});
    ASSERT_TRUE(sleeper.waitForFinished(5000));
    const qint64 pid = sleeper.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(pid, 0);

    QProcess relaunch;
    // relaunchArguments gives a /bin/sh command line that waits for pid to end, then runs the
    // folder's executable.
    relaunch.start(
        QStringLiteral("/bin/sh"),
        AppSwap::relaunchArguments(pid, temp.filePath(QStringLiteral("Quendril Pad.app"))));
    ASSERT_TRUE(relaunch.waitForStarted());
    // Still running after 300 ms, while the one-second sleep lives, and the marker is not written
    // yet.
    EXPECT_FALSE(relaunch.waitForFinished(300)) << "it waits while the process lives";
    EXPECT_FALSE(QFileInfo::exists(marker));
    ASSERT_TRUE(relaunch.waitForFinished(10'000));
    // kill with signal 0 only tests whether the process exists; -1 means it was gone by the time
    // the relauncher finished.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "started only after the process had gone";
    // The script writes "$@" then started; "started\n" alone shows the executable ran with no
    // arguments, since an empty "$@" adds no word.
    EXPECT_EQ(temp.read(QStringLiteral("started")), "started\n");
}

TEST(AppSwap, MoveItemKeepsModesAndRefusesToReplace)
{
    TempDir temp;
    const QString exe = temp.write(QStringLiteral("a/bin/run"), "x");
    ::chmod(QFile::encodeName(exe).constData(), 0750);
    temp.mkdir(QStringLiteral("taken"));
    temp.write(QStringLiteral("taken/file"), "y");
    // taken is a folder that is not empty, so the move must fail and leave a in place for the next
    // step.
    EXPECT_FALSE(AppSwap::moveItem(temp.filePath(QStringLiteral("a")),
                                   temp.filePath(QStringLiteral("taken"))));
    ASSERT_TRUE(
        AppSwap::moveItem(temp.filePath(QStringLiteral("a")), temp.filePath(QStringLiteral("b"))));
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(modeOf(temp.filePath(QStringLiteral("b/bin/run"))) & 07777, 0750u);
    // a is gone after the move, so the error is strerror's text for ENOENT.
    EXPECT_EQ(
        AppSwap::moveItem(temp.filePath(QStringLiteral("a")), temp.filePath(QStringLiteral("c")))
            .error(),
        "No such file or directory");

    // Read-only folders, as an archive may unpack them, are removed all the same.
    ::chmod(QFile::encodeName(temp.filePath(QStringLiteral("b/bin"))).constData(), 0555);
    // removeItem must manage b/bin at 0555, where an ordinary user may not unlink the entries
    // inside it.
    AppSwap::removeItem(temp.filePath(QStringLiteral("b")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("b"))));
}

TEST(AppSwap, MoveItemRefusesToReplaceWhereTheFileSystemLacksNoReplace)
{
    TempDir temp;
    const QString report = inChild([&]() -> QString {
        if (!refuseRenameNoReplace())
            return QString(u"SKIP no seccomp filter: "_qs + QString::fromUtf8(strerror(errno)));
        QString problems;
        // n gives each row names of its own, 1-from and 1-to through 4-from and 4-to, in one temp
        // folder.
        int n = 0;
        for (const Taken& row : takenRows) {
            const QString from = QString::number(++n) + u"-from";
            const QString to = QString::number(n) + u"-to";
            prepare(temp, from, temp, to, row);
            // With NOREPLACE refused as EINVAL, moveItem must still refuse every taken name.
            problems += expectRefusedMove(temp.filePath(from), temp.filePath(to), row);
        }
        // A file still moves to a free name, by the hard link.
        temp.write(u"free-from"_qs, "moving");
        if (!AppSwap::moveItem(temp.filePath(u"free-from"_qs), temp.filePath(u"free-to"_qs)) ||
            temp.read(u"free-to"_qs) != "moving" ||
            QFileInfo::exists(temp.filePath(u"free-from"_qs)))
            problems += u"a file did not move to a free name; "_qs;
        return problems;
    });
    if (report.startsWith(u"SKIP"))
        GTEST_SKIP() << report.toStdString();
    EXPECT_EQ(report, QString());
}

TEST(AppSwap, MoveItemAcrossFileSystemsNeverReplacesNorRemovesWhatIsThere)
{
    TempDir source;
    TempDir mountPoint;
    // The lambda runs with a 4 MiB tmpfs mounted at mountPoint, so each move crosses file systems,
    // where a rename fails with EXDEV.
    const QString report = inPrivateTmpfs(
        mountPoint.path(),
        [&]() -> QString {
            QString problems;
            int n = 0;
            for (const Taken& row : takenRows) {
                const QString from = QString::number(++n) + u"-from";
                const QString to = QString::number(n) + u"-to";
                // The item comes from source, outside the mount; the taken name lies under the
                // mount.
                prepare(source, from, mountPoint, to, row);
                problems += expectRefusedMove(source.filePath(from), mountPoint.filePath(to), row);
            }
            return problems;
        },
        "size=4m,mode=0755");
    if (report.startsWith(u"SKIP"))
        GTEST_SKIP() << report.toStdString();
    EXPECT_EQ(report, QString());
}

TEST(AppSwap, InstallsWhenTheAppAndItsUpdatesLieOnDifferentFileSystems)
{
    const Crypto::Ed25519KeyPair key = *Crypto::generateEd25519();
    TempDir support; // the application-support folder, on the usual file system
    TempDir apps;    // the application's folder, a tmpfs of its own
    // staged and previous stay on the usual file system and running is made on the tmpfs, so
    // install moves folders across the mount in both directions.
    const QString staged = makeSignedApp(support, u"Updates/Staged/Quendril Pad.app"_qs,
                                         infoFor("local.quendrilpad", "2"), key.privateKey);
    const QString previous = support.filePath(u"Updates/Previous/Quendril Pad.app"_qs);

    const QString report = inPrivateTmpfs(
        apps.path(),
        [&]() -> QString {
            // Made after the mount, so that it lies on the tmpfs; an executable mode that the
            // signature covers must survive both copies.
            const QString exe =
                apps.write(u"Quendril Pad.app/Contents/bin/quendril-pad"_qs, "#!/bin/sh\n");
            ::chmod(QFile::encodeName(exe).constData(), 0750);
            const QString running = makeSignedApp(
                apps, u"Quendril Pad.app"_qs, infoFor("local.quendrilpad", "1"), key.privateKey);
            struct stat app {
            }, updates{};
            ::stat(QFile::encodeName(running).constData(), &app);
            ::stat(QFile::encodeName(staged).constData(), &updates);
            // Equal st_dev means no mount separates the two folders, and the test would then prove
            // nothing.
            if (app.st_dev == updates.st_dev)
                return u"SKIP the two folders are on one file system"_qs;

            QString problems;
            if (const auto installed = AppSwap::install(staged, running, previous, key.publicKey);
                !installed)
                return QString(u"not installed: "_qs + installed.error().text());
            // After the swap, the running path must hold build 2 and still validate.
            const std::optional<AppSwap::BundleInfo> now = AppSwap::bundleInfo(running);
            if (!now || now->build != 2)
                problems += u"the app's place does not hold build 2; "_qs;
            if (!CodeResources::validate(running, key.publicKey))
                problems += u"the installed app's signature fails; "_qs;
            // The old folder must have gone to previous as build 1 with its signature and its 0750
            // executable intact.
            const std::optional<AppSwap::BundleInfo> before = AppSwap::bundleInfo(previous);
            if (!before || before->build != 1)
                problems += u"the previous place does not hold build 1; "_qs;
            if (!CodeResources::validate(previous, key.publicKey))
                problems += u"the previous app's signature fails; "_qs;
            if ((modeOf(previous + u"/Contents/bin/quendril-pad") & 07777) != 0750)
                problems += u"the executable's mode was lost; "_qs;
            // The staged folder must be moved away, not copied and left behind.
            if (QFileInfo::exists(staged))
                problems += u"the staged app is still there; "_qs;
            // Hidden entries are listed too, so a temporary folder left next to the app is caught.
            const QStringList left =
                QDir(apps.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (left != QStringList{u"Quendril Pad.app"_qs})
                problems += u"next to the app: "_qs + left.join(u", ") + u"; ";
            return problems;
        },
        "size=16m,mode=0755");
    if (report.startsWith(u"SKIP"))
        GTEST_SKIP() << report.toStdString();
    EXPECT_EQ(report, QString());
}
