/*
 * Runs the sheet store against the real kernel in three tests. The first test starts the
 * command-line tool under strace through `traced`. It then walks the trace forward with `find` and
 * checks that each step of a save comes strictly after the one before it. The second test forks
 * writers, kills them at random moments, and checks that the sheet always reads back as one whole
 * version no older than the last one seen. The third test fills up and then remounts the file
 * system given by `inPrivateTmpfs`, collecting every deviation as text through
 * `expectRefusedWrite`.
 */
#include "QuendrilCore/sheets/SheetStore.h"

#include "InChild.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// The store against the real kernel: the order of its system calls, a process killed mid-write,
// a full disk and a read-only file system.

namespace {

// The name has the dated form the store gives new sheets. The rename patterns in the first test
// match it by its leading "2024".
const QString sheetName = u"2024-03-05 09.07.03.txt"_qs;

// Lists hidden entries too, sorted by name, so a leftover hidden temporary file shows up in any
// comparison. The dot entries are left out, so an empty folder gives an empty list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs quendril-tool under strace and returns the trace lines of the write path.
QStringList traced(const QStringList& arguments, const QByteArray& input, const QByteArray& key)
{
    // The trace log is kept apart from the folder being written.
    TempDir scratch;
    const QString log = scratch.filePath(u"trace"_qs);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The key goes through the environment only when one is given, so the plain rows add no
    // QUENDRIL_SHEET_KEY.
    if (!key.isEmpty())
        environment.insert(u"QUENDRIL_SHEET_KEY"_qs, QString::fromLatin1(key));
    // LeakSanitizer cannot run under ptrace; the sanitizer build's leak checks run elsewhere.
    const QString sanitizer = environment.value(u"ASAN_OPTIONS"_qs);
    // Appending keeps any sanitizer options already set. With none set, the value is just
    // "detect_leaks=0".
    environment.insert(u"ASAN_OPTIONS"_qs, sanitizer.isEmpty()
                                               ? u"detect_leaks=0"_qs
                                               : QString(sanitizer + u":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    // -f follows child processes and threads, -qq drops strace's own attach and exit messages, and
    // -o sends the trace to the log instead of stderr. -e limits the log to the calls the write
    // path makes. The arguments after the tool path go to the tool.
    process.start(
        u"strace"_qs,
        QStringList{
            u"-f"_qs, u"-qq"_qs, u"-o"_qs, log, u"-e"_qs,
            u"trace=openat,write,fdatasync,fsync,close,renameat,renameat2,linkat,unlinkat"_qs,
            QString::fromUtf8(QUENDRIL_TOOL_EXE)} +
            arguments);
    // The text to save goes in on standard input. Closing the channel ends it, so the tool can
    // finish.
    process.write(input);
    process.closeWriteChannel();
    // Waits at most 60 seconds. A nonzero exit fails the test with the tool's stderr attached.
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(log);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    bool started = false;
    // Because of -f, each strace line begins with a pid. Only the text after the first space is
    // kept, so "123 fsync(4) = 0" becomes "fsync(4) = 0" and the patterns can start at the call
    // name.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Everything from the opening of the folder for the write on.
        if (line.contains("O_DIRECTORY") && line.contains(QFile::encodeName(QDir::tempPath())))
            started = true;
        // The line that sets the flag is kept too, and so is every line after it.
        if (started)
            lines.append(QString::fromUtf8(line.mid(line.indexOf(' ') + 1).trimmed()));
    }
    return lines;
}

// The index of the first line matching `pattern` at or after `from`, else -1.
qsizetype find(const QStringList& lines, const QString& pattern, qsizetype from = 0)
{
    // A failed earlier search passes -1 here and gets -1 back. So when one step is missing, every
    // later step in a chain of searches is -1 and the ordering checks report it.
    if (from < 0)
        return -1;
    // The pattern is searched for anywhere in the line, so patterns that must match a whole line
    // carry their own ^ and $.
    const QRegularExpression expression(pattern);
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (expression.match(lines[i]).hasMatch())
            return i;
    }
    return -1;
}

} // namespace

TEST(SheetStoreSystem, WritePathFlushesDataBeforeTheRenameAndTheFolderAfterIt)
{
    // Skipped rather than failed where strace is not installed.
    if (QStandardPaths::findExecutable(u"strace"_qs).isEmpty())
        GTEST_SKIP() << "needs strace";
    TempDir temp;
    // An existing sheet makes the two write rows replace a file instead of creating one.
    const QString url = temp.write(sheetName, "old");
    // A fixed 32-byte secret turned into the text form of its recovery key, which is what the tool
    // reads from the environment.
    const QByteArray key = SheetCipher(QByteArray(32, 'k')).recoveryKey().toLatin1();
    // Each row gives the tool arguments, the key if any, the pattern of the rename that publishes
    // the file, and how many write calls the temporary file must get before the flushes. The
    // create row, whose target name the tool picks, expects renameat2 with RENAME_NOREPLACE to
    // succeed, so an existing sheet is never replaced.
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray key;
        QString rename;
        int writes;
    } rows[] = {
        {"write plain",
         {u"sheet-write"_qs, url},
         {},
         u"^renameat\\(\\d+, \"\\.quendril-.*\\.tmp\", \\d+, \"2024"_qs,
         1},
        {"write encrypted",
         {u"sheet-write"_qs, url},
         key,
         u"^renameat\\(\\d+, \"\\.quendril-.*\\.tmp\", \\d+, \"2024"_qs,
         2},
        {"create",
         {u"sheet-create"_qs, temp.path()},
         {},
         u"^renameat2\\(.*RENAME_NOREPLACE\\)\\s+= 0"_qs,
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList lines = traced(row.arguments, "new text\n", row.key);
        const QString all = lines.join(u'\n');
        // The first directory opened is the notes folder. Its descriptor is the one the temporary
        // file and the final rename are relative to, e.g. "openat(AT_FDCWD, ...,
        // O_DIRECTORY|O_CLOEXEC) = 3" gives "3".
        const qsizetype folder = find(lines, u"^openat\\(AT_FDCWD, .*O_DIRECTORY.*\\s= (\\d+)$"_qs);
        ASSERT_GE(folder, 0) << all.toStdString();
        const QString folderFd =
            QRegularExpression(u"= (\\d+)$"_qs).match(lines[folder]).captured(1);
        // The temporary file must be opened relative to the folder, with a 36-character name of
        // hex digits and dashes. It must use O_EXCL, so no existing file is reused, and mode 0644.
        const qsizetype open =
            find(lines,
                 u"^openat\\(" + folderFd +
                     u", \"\\.quendril-[0-9a-f-]{36}\\.tmp\", "
                     u"O_WRONLY\\|O_CREAT\\|O_EXCL.*O_CLOEXEC, 0644\\)\\s+= \\d+$",
                 folder);
        ASSERT_GT(open, folder) << all.toStdString();
        const QString fileFd = QRegularExpression(u"= (\\d+)$"_qs).match(lines[open]).captured(1);
        // Each write is searched for after the previous match, so two writes need two separate
        // lines.
        qsizetype last = open;
        for (int i = 0; i < row.writes; ++i) {
            const qsizetype write = find(lines, u"^write\\(" + fileFd + u", ", last + 1);
            ASSERT_GT(write, last) << all.toStdString();
            last = write;
        }
        // Each search starts at the previous match, so a missing or misplaced call shows up as -1
        // or as an index that fails the strict order checks below.
        const qsizetype datasync = find(lines, u"^fdatasync\\(" + fileFd + u"\\)\\s+= 0", last);
        const qsizetype sync = find(lines, u"^fsync\\(" + fileFd + u"\\)\\s+= 0", datasync);
        const qsizetype close = find(lines, u"^close\\(" + fileFd + u"\\)\\s+= 0", sync);
        const qsizetype rename = find(lines, row.rename, close);
        const qsizetype folderSync = find(lines, u"^fsync\\(" + folderFd + u"\\)\\s+= 0", rename);
        EXPECT_GT(datasync, last) << all.toStdString();
        EXPECT_GT(sync, datasync) << all.toStdString();
        EXPECT_GT(close, sync) << all.toStdString();
        EXPECT_GT(rename, close) << all.toStdString();
        EXPECT_GT(folderSync, rename) << all.toStdString();
    }
}

TEST(SheetStoreSystem, KilledWritersLeaveOneCompleteVersion)
{
    // A child rewrites one sheet as fast as it can; each version's text tells its own length
    // and content, so a torn, mixed or empty file cannot pass for a version.
    auto version = [](int n) {
        const QString line = u"version " + QString::number(n) + u"\n";
        return line.repeated(1 + (n * 7919) % 600);
    };
    const SheetCipher cipher(QByteArray(32, 'c'));
    // Counts the kills over both modes: 2 × 150 = 300, checked at the end.
    int kills = 0;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TempDir temp;
        const QString url = temp.filePath(sheetName);
        const SheetEncryption encryption =
            encrypted ? SheetEncryption::on(cipher) : SheetEncryption::off();
        {
            // The first version is written, and this store destroyed, before any child starts, so
            // the sheet exists in every round.
            SheetStore store(temp.path(), QTimeZone::utc(), encryption);
            ASSERT_TRUE(store.write(version(0), url));
        }
        int last = 0;
        for (int round = 0; round < 150; ++round) {
            // Each child numbers its versions past the last one read, so versions grow across
            // rounds and an older one coming back fails the check below.
            const int start = last + 1;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child only ever stops by being killed. A failed write leaves through _exit(3),
            // which skips the destructors of the forked copy, and the WIFSIGNALED check then fails
            // the test.
            if (child == 0) {
                SheetStore store(temp.path(), QTimeZone::utc(), encryption);
                for (int n = start;; ++n) {
                    if (!store.write(version(n), url))
                        ::_exit(3);
                }
            }
            ::usleep(useconds_t(QRandomGenerator::global()->bounded(1000, 15000)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
            ++kills;

            // A separate store opened after the kill reads the file, the way a restarted program
            // would.
            SheetStore reader(temp.path(), QTimeZone::utc(), encryption);
            const Result<SheetText, SheetStoreError> text = reader.read(url);
            ASSERT_TRUE(text) << "round " << round << ", error kind " << int(text.error().kind);
            EXPECT_EQ(text->wasEncrypted, encrypted);
            // The number is the text between the first space and the first newline, e.g. "version
            // 42\n..." gives 42. The full comparison with version(42) then catches any file that
            // is cut short or mixed.
            const qsizetype space = text->text.indexOf(u' ');
            const int n = text->text.mid(space + 1, text->text.indexOf(u'\n') - space - 1).toInt();
            ASSERT_EQ(text->text, version(n)) << "round " << round;
            // Equal is allowed, since the child may be killed before any of its renames lands.
            ASSERT_GE(n, last) << "an older version came back";
            last = n;
        }
        // Killed writers leave temporary files (ensureFolder moves them to the Trash after a day),
        // nothing else.
        for (const QString& name : entries(temp.path())) {
            if (name != sheetName) {
                EXPECT_TRUE(name.startsWith(u".quendril-") && name.endsWith(u".tmp"))
                    << name.toStdString();
            }
        }
    }
    // 150 rounds in each of the two modes.
    EXPECT_EQ(kills, 300);
}

namespace {

// A file that cannot be opened gives a marker text that no sheet in these tests has, so the
// comparison reports it as changed.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<unreadable>"_qs;
}

// What went wrong, if anything, with a write that should fail with `error`.
QString expectRefusedWrite(SheetStore& store, const QString& text, const QString& url, int error,
                           const QString& old)
{
    QString problems;
    const Result<void, SheetStoreError> written = store.write(text, url);
    if (written)
        problems += u"write succeeded; "_qs;
    else if (written.error() != SheetStoreError::writeFailed(error))
        problems += u"write failed with kind "_qs + QString::number(int(written.error().kind)) +
                    u" errno " + QString::number(written.error().code) + u"; ";
    if (readAll(url) != old)
        problems += u"the old sheet changed; "_qs;
    if (entries(store.folder()) != QStringList{sheetName})
        problems += u"files left: "_qs + entries(store.folder()).join(u", ") + u"; ";
    return problems;
}

} // namespace

TEST(SheetStoreSystem, RealFullDiskAndReadOnlyFileSystem)
{
    TempDir mountPoint;
    // The lambda's text carries the outcome out. An early return names the setup step that failed,
    // and that ends the run.
    const QString report = inPrivateTmpfs(mountPoint.path(), [&]() -> QString {
        QString problems;
        const SheetCipher cipher(QByteArray(32, 'r'));
        for (const bool encrypted : {false, true}) {
            // Each mode gets its own store, while the first version is always written by a
            // separate plain store. This makes `old` the exact bytes on disk in both modes.
            SheetStore store(mountPoint.path(), QTimeZone::utc(),
                             encrypted ? SheetEncryption::on(cipher) : SheetEncryption::off());
            const QString url = QString(mountPoint.path() + u'/' + sheetName);
            const QString old = u"the old version\n"_qs;
            if (!SheetStore(mountPoint.path(), QTimeZone::utc(), SheetEncryption::off())
                     .write(old, url))
                return u"could not write the first version"_qs;
            // 400 KB on a 256 KB file system.
            problems +=
                expectRefusedWrite(store, u"too much\n"_qs.repeated(45000), url, ENOSPC, old);
            // Space is back once the temporary file is gone.
            if (!store.write(u"fits\n"_qs.repeated(1000), url))
                problems += u"the disk stayed full; "_qs;
            // The write that fit replaced the sheet, so the old text is put back before the
            // read-only checks compare against it.
            if (!SheetStore(mountPoint.path(), QTimeZone::utc(), SheetEncryption::off())
                     .write(old, url))
                return u"could not restore the first version"_qs;

            // Remounts the same mount in place, read-only. A failure returns the errno text.
            if (::mount(nullptr, QFile::encodeName(mountPoint.path()).constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return QString(u"remount read-only: "_qs + QString::fromUtf8(strerror(errno)));
            problems += expectRefusedWrite(store, u"new"_qs, url, EROFS, old);
            const Result<SheetFile, SheetStoreError> made =
                store.create(u"new", QDateTime::currentDateTimeUtc());
            // create must fail with the same EROFS write error.
            if (made || made.error() != SheetStoreError::writeFailed(EROFS))
                problems += u"create on a read-only file system was not EROFS; "_qs;
            // Made writable again so the next mode starts from a writable file system.
            if (::mount(nullptr, QFile::encodeName(mountPoint.path()).constData(), nullptr,
                        MS_REMOUNT, nullptr) != 0)
                return QString(u"remount read-write: "_qs + QString::fromUtf8(strerror(errno)));
        }
        return problems;
    });
    // The helper's report starts with "SKIP" when it cannot set up the file system.
    if (report.startsWith(u"SKIP"))
        GTEST_SKIP() << report.toStdString() << " (needs root, as in CI)";
    EXPECT_EQ(report, QString());
}
