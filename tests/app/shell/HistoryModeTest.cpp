/*
 * Drives the pad executable's --history mode against a sheet and its history in throwaway folders,
 * comparing standard output, standard error and status byte for byte. SetUp points HOME, the
 * config home and both override variables into the temporary folder, drops DISPLAY, and writes one
 * sheet encrypted with `key`. keep then files versions of that sheet in the History folder under
 * the support folder, either plain or sealed with `key` or `otherKey`. The tests give the child
 * the key by writing its recovery key to the key file, and row builds each expected list line with
 * the same VersionLabel functions the list is checked against.
 */
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/history/VersionLabel.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

// --history as a user whose application will not start runs it: the built executable over
// throwaway folders with the overrides of a test run, so the key comes from a key file.
namespace {

struct PadRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class HistoryModeTest : public TempDirTest {
protected:
    void SetUp() override
    {
        support = temp.mkdir(u"support"_qs);
        notes = temp.mkdir(u"notes"_qs);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, temp.mkdir(u"home"_qs));
        environment.insert(u"XDG_CONFIG_HOME"_qs, temp.filePath(u"home/.config"_qs));
        environment.insert(u"QUENDRIL_APP_SUPPORT"_qs, support);
        environment.insert(u"QUENDRIL_NOTES_FOLDER"_qs, notes);
        // With DISPLAY removed the child has no display named to it, so the mode is checked as a
        // user whose application will not start would run it.
        environment.remove(u"DISPLAY"_qs);
        // The sheet is made encrypted before any history is kept; only its path is kept in `sheet`
        // for the child's arguments.
        SheetStore store(notes, QTimeZone::systemTimeZone(), SheetEncryption::on(key));
        sheet = store.create(u"the text now", now)->url;
    }

    PadRun pad(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(temp.path());
        process.start(QStringLiteral(QUENDRIL_PAD_EXE), arguments);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }
    void keep(const SheetCipher* cipher, const QString& text, const QDateTime& time) const
    {
        // A null cipher files the version unencrypted; otherwise it is sealed with the cipher
        // given.
        HistoryStore history(QString(support + u"/History"), QTimeZone::systemTimeZone(),
                             cipher ? SheetEncryption::on(*cipher) : SheetEncryption::off(),
                             200'000'000);
        // ASSERT_TRUE in a helper returns only from keep, so a failed keep marks the test failed
        // but the test body goes on.
        ASSERT_TRUE(*history.keep(sheet, text, time, HistoryStore::Moment::clear));
    }
    QByteArray row(int n, const QDateTime& time, qint64 size) const
    {
        // An expected list line: the number right-aligned in three columns, two spaces, the time
        // label relative to `now`, two spaces, the size label, a newline; n = 1 begins "  1  ".
        return QStringLiteral("%1  %2  %3\n")
            .arg(n, 3)
            .arg(VersionLabel::time(time, now, QTimeZone::systemTimeZone()),
                 VersionLabel::size(size))
            .toUtf8();
    }

    // Two keys made apart, so a version sealed with otherKey is expected to stay out of a list
    // made with key.
    const SheetCipher key{*SheetCipher::makeKey()};
    const SheetCipher otherKey{*SheetCipher::makeKey()};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString support;
    QString notes;
    QString sheet;
    QProcessEnvironment environment;
};

TEST_F(HistoryModeTest, ListsAndPrintsVersionsOpeningSealedOnesWithTheKey)
{
    // The key file holds key's recovery key, so the child can open what key sealed but not what
    // otherKey sealed.
    temp.write(u"support/dev-sheet-key.txt"_qs, key.recoveryKey().toUtf8());
    const QDateTime plainTime = now.addSecs(-3 * 3600);
    const QDateTime sealedTime = now.addSecs(-2 * 3600);
    keep(nullptr, u"kept plain"_qs, plainTime);
    keep(&key, u"sealed ü\n"_qs, sealedTime);
    keep(&otherKey, u"another key's"_qs, now.addSecs(-3600));

    struct Row {
        const char* name;
        QStringList arguments;
        int status;
        QByteArray out;
    };
    // The list expects two lines, newest first: 1 is the sealed version from two hours ago and 2
    // the plain one from three hours ago. Both sizes are 10, since "kept plain" is ten bytes and
    // "sealed ü\n" is ten in UTF-8. A missing or non-numeric version and a missing sheet argument
    // give status 2, with the message on standard output.
    const Row rows[] = {
        {"the list, newest first, without what another key sealed",
         {u"--history"_qs, sheet},
         0,
         row(1, sealedTime, 10) + row(2, plainTime, 10)},
        {"a sealed version, byte for byte",
         {u"--history"_qs, sheet, u"1"_qs},
         0,
         "sealed \xC3\xBC\n"},
        {"a plain version", {u"--history"_qs, sheet, u"2"_qs}, 0, "kept plain"},
        {"a path relative to the working folder",
         {u"--history"_qs, u"notes/"_qs + sheet.section(u'/', -1), u"2"_qs},
         0,
         "kept plain"},
        {"no such version",
         {u"--history"_qs, sheet, u"3"_qs},
         2,
         ("No version 3 of " + sheet + ". --history <sheet file> lists them.\n").toUtf8()},
        {"not a number",
         {u"--history"_qs, sheet, u"x"_qs},
         2,
         ("No version x of " + sheet + ". --history <sheet file> lists them.\n").toUtf8()},
        {"no sheet named",
         {u"--history"_qs},
         2,
         "Usage: QuendrilPad --history <sheet file> [<number>]\n"},
        {"a sheet without history",
         {u"--history"_qs, QString(notes + u"/other.txt")},
         0,
         ("No earlier versions of " + notes + "/other.txt\n").toUtf8()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PadRun run = pad(r.arguments);
        EXPECT_EQ(run.out, r.out);
        EXPECT_EQ(run.status, r.status);
        // Every row, the refused ones included, leaves standard error empty.
        EXPECT_EQ(run.err, QByteArray());
    }
}

TEST_F(HistoryModeTest, WithoutTheKeyOnlyPlainVersionsShowAndADamagedOneFails)
{
    keep(&key, u"sealed"_qs, now.addSecs(-7200));
    keep(nullptr, u"plain"_qs, now.addSecs(-3600));
    // With no key file the child lists only the plain version, numbered 1, after a line saying no
    // key was found; its size is the five bytes of "plain".
    const PadRun list = pad({u"--history"_qs, sheet});
    EXPECT_EQ(list.out,
              "No key found. Only plain versions are listed.\n" + row(1, now.addSecs(-3600), 5));
    EXPECT_EQ(list.status, 0);

    // The key is back, but the sealed version was damaged on the disk.
    temp.write(u"support/dev-sheet-key.txt"_qs, key.recoveryKey().toUtf8());
    HistoryStore history(QString(support + u"/History"), QTimeZone::systemTimeZone(),
                         SheetEncryption::on(key), 1);
    // Sealed at two hours ago and plain at one hour ago, the test takes versions[1] to be the
    // older, sealed version, the one the child numbers 2.
    const QList<HistoryVersion> versions = history.versions(sheet);
    ASSERT_EQ(versions.size(), 2);
    QFile file(versions[1].path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A bit of the tag flipped: writing a fixed byte left it whole once in 256 runs.
    file.seek(file.size() - 1);
    const char last = file.read(1).at(0);
    file.seek(file.size() - 1);
    file.write(QByteArray(1, char(last ^ 0x01)));
    file.close();
    const PadRun damaged = pad({u"--history"_qs, sheet, u"2"_qs});
    // A version that fails to open prints one line on standard output and exits with 1, apart from
    // the 2 of a bad request.
    EXPECT_EQ(damaged.out, "Version 2 did not open.\n");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, QByteArray());
}

} // namespace
