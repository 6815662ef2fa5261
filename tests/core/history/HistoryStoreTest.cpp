/*
 * Tests HistoryStore, which keeps earlier texts of sheets in a History folder, one subfolder per
 * sheet keyed by the sheet file's creation time. keep decides from the moment and the pause since
 * the newest version whether to write one, and seals it when encryption is on. versions lists and
 * read opens them, newest first. thin removes versions by age and size budget, and seals plain
 * ones once a key is on. Sheets are made through SheetStore, times are fixed UTC instants built
 * with at, and raw folder listings catch leftovers.
 */
#include "QuendrilCore/history/HistoryStore.h"

#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr qint64 minute = 60 * 1000;
constexpr qint64 day = 24 * 60 * minute;
const QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc());

QDateTime at(qint64 msecs)
{
    return start.addMSecs(msecs);
}

QStringList filesIn(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover temporary or dot file shows up in
    // before-and-after comparisons.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // A path that cannot be opened reads as empty, so a missing file fails the content checks
    // instead of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HistoryStoreTest : public TempDirTest {
protected:
    QString notes() const { return temp.filePath(u"notes"_qs); }
    QString historyFolder() const { return temp.filePath(u"History"_qs); }

    // A sheet made by the sheet store, so its creation time is the one the store keeps.
    QString makeSheet(const QString& text)
    {
        QDir().mkpath(notes());
        SheetStore store(notes(), QTimeZone::utc(), SheetEncryption::off());
        auto made = store.create(text, start);
        EXPECT_TRUE(made);
        return made ? made->url : QString();
    }
    HistoryStore makeHistory(SheetEncryption encryption = SheetEncryption::off(),
                             qint64 budget = 200'000'000)
    {
        return HistoryStore(historyFolder(), QTimeZone::utc(), std::move(encryption), budget);
    }
    QStringList textsOf(const HistoryStore& history, const QString& url)
    {
        QStringList texts;
        for (const HistoryVersion& version : history.versions(url))
            texts.append(history.read(version).value_or(u"<did not open>"_qs));
        return texts;
    }
};

// Two fixed keys, so versions sealed with one can be opened in a new store that holds the other.
const SheetCipher keyA(QByteArray(32, 'a'));
const SheetCipher keyB(QByteArray(32, 'b'));

} // namespace

TEST_F(HistoryStoreTest, KeepsAVersionOnASaveOnlyAfterAPauseAndAlwaysAtTheOtherMoments)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory();
    struct Step {
        const char* name;
        HistoryStore::Moment moment;
        qint64 when;
        QString text;
        bool kept;
    };
    using M = HistoryStore::Moment;
    // The pause is five minutes and counts from the newest kept version, not from refused saves.
    // The saves at one minute and at 5 minutes minus 1 ms keep nothing, yet the one at exactly 5
    // minutes keeps. Outside changes, restores, clears and trashing keep at once, while
    // theirsChanged waits like a save. An empty text, or one equal to the newest version, is not
    // kept even at a moment that otherwise keeps at once.
    const Step steps[] = {
        {"a sheet's first save keeps the text before it", M::save, 0, u"one"_qs, true},
        {"a save a minute later keeps nothing", M::save, minute, u"two"_qs, false},
        {"nor one just short of the pause", M::save, 5 * minute - 1, u"three"_qs, false},
        {"the pause is over", M::save, 5 * minute, u"four"_qs, true},
        {"an outside change keeps at once", M::outsideChange, 5 * minute + 1, u"five"_qs, true},
        {"their own text replaced keeps only after the pause", M::theirsChanged,
         5 * minute + 1, u"5.2"_qs, false},
        {"the text a restore replaces keeps at once", M::restore, 5 * minute + 2, u"5.5"_qs, true},
        {"a clear keeps at once", M::clear, 5 * minute + 3, u"six"_qs, true},
        {"the same text as the newest keeps nothing", M::trash, 5 * minute + 4, u"six"_qs, false},
        {"an empty text keeps nothing", M::clear, 5 * minute + 5, QString(), false},
        {"going to the Trash keeps at once", M::trash, 5 * minute + 6, u"seven"_qs, true},
    };
    QStringList expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto kept = history.keep(url, step.text, at(step.when), step.moment);
        ASSERT_TRUE(kept);
        // keep fails only on errors. A moment that keeps nothing still succeeds, with an empty
        // optional.
        EXPECT_EQ(kept->has_value(), step.kept);
        if (step.kept)
            expected.prepend(step.text);
        EXPECT_EQ(textsOf(history, url), expected);
    }
    const QList<HistoryVersion> versions = history.versions(url);
    // Six of the eleven steps keep a version. The newest is "seven", 5 bytes, kept at 5 minutes
    // plus 6 ms.
    ASSERT_EQ(versions.size(), 6);
    EXPECT_EQ(versions.first().time, at(5 * minute + 6));
    EXPECT_EQ(versions.first().size, 5);
}

TEST_F(HistoryStoreTest, AVersionKeptWhileTheClockWasAheadStartsNoPause)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory();
    // outsideChange keeps regardless of the pause, leaving a version dated two days after the
    // saves that follow.
    ASSERT_TRUE(*history.keep(url, u"ahead"_qs, at(2 * day), HistoryStore::Moment::outsideChange));
    // The clock is set right: saves keep versions again at once, not in two days, and the
    // pause counts from there.
    EXPECT_TRUE(*history.keep(url, u"set right"_qs, at(0), HistoryStore::Moment::save));
    EXPECT_FALSE(*history.keep(url, u"a minute on"_qs, at(minute), HistoryStore::Moment::save));
    EXPECT_TRUE(*history.keep(url, u"after the pause"_qs, at(6 * minute),
                              HistoryStore::Moment::save));
}

TEST_F(HistoryStoreTest, APauseIsCountedFromVersionsAlreadyOnDisk)
{
    const QString url = makeSheet(u"text"_qs);
    ASSERT_TRUE(*makeHistory().keep(url, u"one"_qs, at(0), HistoryStore::Moment::save));
    // A new run of the application knows nothing but the folder.
    HistoryStore later = makeHistory();
    // The first store's version at 0 is read back from disk. A minute later is therefore inside
    // the pause, and six minutes is past it.
    EXPECT_FALSE(*later.keep(url, u"two"_qs, at(minute), HistoryStore::Moment::save));
    EXPECT_TRUE(*later.keep(url, u"two"_qs, at(6 * minute), HistoryStore::Moment::save));
}

TEST_F(HistoryStoreTest, SealedVersionsHoldNoPlainTextAndOpenOnlyWithTheirKey)
{
    const QString url = makeSheet(u"text"_qs);
    const QString secret = u"the secret plans, line after line\n"_qs.repeated(20);
    HistoryStore sealed = makeHistory(SheetEncryption::on(keyA));
    ASSERT_TRUE(*sealed.keep(url, secret, at(0), HistoryStore::Moment::clear));

    const QList<HistoryVersion> versions = sealed.versions(url);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_TRUE(versions[0].sealed);
    // size is the plain text's UTF-8 length, not the sealed file's.
    EXPECT_EQ(versions[0].size, secret.toUtf8().size());
    const QByteArray onDisk = bytesOf(versions[0].path);
    EXPECT_TRUE(SheetCipher::isEncrypted(onDisk));
    EXPECT_FALSE(onDisk.contains("secret"));
    EXPECT_EQ(sealed.read(versions[0]), secret);

    // A store with the other key lists none of these versions. Reading the path directly names the
    // cause: wrongKey with another key, locked with encryption off.
    EXPECT_TRUE(makeHistory(SheetEncryption::on(keyB)).versions(url).isEmpty());
    EXPECT_EQ(makeHistory(SheetEncryption::on(keyB)).read(versions[0]).error().kind,
              HistoryError::Kind::wrongKey);
    EXPECT_EQ(makeHistory(SheetEncryption::off()).read(versions[0]).error().kind,
              HistoryError::Kind::locked);
}

TEST_F(HistoryStoreTest, ALockedOrTurnedOffHistoryKeepsNothing)
{
    const QString url = makeSheet(u"text"_qs);
    struct Row {
        const char* name;
        SheetEncryption encryption;
        qint64 budget;
        HistoryError::Kind error;
    };
    // A locked store fails with locked, and a budget of zero or below turns history off. Either
    // way keep refuses before the History folder is created.
    const Row rows[] = {
        {"locked", SheetEncryption::locked(), 200'000'000, HistoryError::Kind::locked},
        {"budget 0", SheetEncryption::off(), 0, HistoryError::Kind::off},
        {"budget below 0", SheetEncryption::off(), -5, HistoryError::Kind::off},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryStore history = makeHistory(row.encryption, row.budget);
        const auto kept = history.keep(url, u"one"_qs, at(0), HistoryStore::Moment::trash);
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().kind, row.error);
        EXPECT_FALSE(QFile::exists(historyFolder()));
    }
}

TEST_F(HistoryStoreTest, FollowsASheetRenamedOrReplacedByAnotherProgram)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory();
    // The clear moment keeps at once, so each step below adds a version without waiting for the
    // pause.
    ASSERT_TRUE(*history.keep(url, u"one"_qs, at(0), HistoryStore::Moment::clear));

    const QString renamed = QString(notes() + u"/renamed.txt");
    ASSERT_TRUE(QFile::rename(url, renamed));
    // A rename keeps the file's creation time, so the same history is found at the new path.
    EXPECT_EQ(textsOf(history, renamed), QStringList{u"one"_qs}) << "renamed";
    ASSERT_TRUE(*history.keep(renamed, u"two"_qs, at(1), HistoryStore::Moment::clear));

    // Written beside and renamed over it: a new file, a new creation time, the same path.
    temp.shell(u"sleep 0.01; printf 'theirs' > notes/.x && mv notes/.x notes/renamed.txt"_qs);
    ASSERT_NE(HistoryStore::keyOf(renamed), std::nullopt);
    const QStringList folders = filesIn(historyFolder());
    // The key no longer matches the old folder, yet that folder's versions are still found for the
    // same path.
    EXPECT_EQ(textsOf(history, renamed), (QStringList{u"two"_qs, u"one"_qs})) << "replaced";
    // A look-up (the earlier-versions window, on the main thread) reads the folder where it is;
    // only the writer thread's next version moves it, so the two never rename it at once.
    EXPECT_EQ(filesIn(historyFolder()), folders);
    ASSERT_TRUE(*history.keep(renamed, u"three"_qs, at(2), HistoryStore::Moment::clear));
    EXPECT_NE(filesIn(historyFolder()), folders) << "named after the new file by the writer";
    EXPECT_EQ(textsOf(history, renamed), (QStringList{u"three"_qs, u"two"_qs, u"one"_qs}));
    EXPECT_EQ(filesIn(historyFolder()).size(), 1) << "one folder for the sheet";
}

TEST_F(HistoryStoreTest, SheetsSharingACreationTimeKeepHistoriesOfTheirOwn)
{
    // What becomes of the first sheet after each has a version; returns where its file is now.
    struct Row {
        const char* name;
        std::function<QString(HistoryStore&, const QString& first)> befall;
        QStringList firsts;
    };
    const Row rows[] = {
        {"both still there",
         [](HistoryStore& history, const QString& first) {
             EXPECT_TRUE(*history.keep(first, u"first's again"_qs, at(6 * minute),
                                       HistoryStore::Moment::save));
             return first;
         },
         {u"first's again"_qs, u"first's"_qs}},
        {"the first in the Trash",
         [this](HistoryStore& history, const QString& first) {
             // The key is read before the move, since afterwards no file lies at first's path;
             // keep then gets the key explicitly.
             const std::optional<QByteArray> key = HistoryStore::keyOf(first);
             const QString trashed = temp.filePath(u"trashed.txt"_qs);
             EXPECT_TRUE(QFile::rename(first, trashed));
             EXPECT_TRUE(*history.keep(first, u"first's last"_qs, at(6 * minute),
                                       HistoryStore::Moment::trash, key));
             return trashed;
         },
         {u"first's last"_qs, u"first's"_qs}},
        {"the first deleted by another program",
         [](HistoryStore&, const QString& first) {
             EXPECT_TRUE(QFile::remove(first));
             return first;
         },
         {u"first's"_qs}},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const QString first = makeSheet(u"one"_qs);
        const QString second = makeSheet(u"two"_qs);
        // Made within one tick of the file system's clock.
        for (const QString& url : {first, second}) {
            const int fd = ::open(QFile::encodeName(url).constData(), O_RDONLY | O_CLOEXEC);
            // Both files get the same creation time. The nanoseconds change with each row, so a
            // row's pair shares no key with sheets left by earlier rows.
            ASSERT_TRUE(FileSystem::setCreationTime(fd, timespec{1709629200, i + 1}));
            ::close(fd);
        }
        // With equal keys, the two sheets must still keep separate histories.
        ASSERT_EQ(HistoryStore::keyOf(first), HistoryStore::keyOf(second));
        HistoryStore history = makeHistory();
        // Each of these is its sheet's first version, so both keep even though they are one
        // millisecond apart.
        ASSERT_TRUE(*history.keep(first, u"first's"_qs, at(0), HistoryStore::Moment::save));
        ASSERT_TRUE(*history.keep(second, u"second's"_qs, at(1), HistoryStore::Moment::save));

        const QString firstNow = row.befall(history, first);
        // Twelve minutes is past the pause since second's first version, whatever befell the first
        // sheet.
        ASSERT_TRUE(*history.keep(second, u"second's again"_qs, at(12 * minute),
                                  HistoryStore::Moment::save));
        EXPECT_EQ(textsOf(history, firstNow), row.firsts);
        EXPECT_EQ(textsOf(history, second), (QStringList{u"second's again"_qs, u"second's"_qs}));
    }
}

TEST_F(HistoryStoreTest, ATrashedSheetsHistoryStaysButANewSheetOfItsNameStartsAfresh)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory();
    const std::optional<QByteArray> key = HistoryStore::keyOf(url);
    ASSERT_TRUE(key);
    // The sheet is moved away before keep, so the key read earlier has to be passed in.
    ASSERT_TRUE(QFile::rename(url, temp.filePath(u"trashed.txt"_qs)));
    ASSERT_TRUE(*history.keep(url, u"old"_qs, at(0), HistoryStore::Moment::trash, key));

    // The pause lets the new sheet get a later creation time than the trashed one.
    temp.shell(u"sleep 0.01"_qs);
    const QString again = makeSheet(u"new"_qs);
    ASSERT_EQ(again, url);
    // Same path, new creation time: none of the trashed sheet's versions show for the new sheet.
    EXPECT_TRUE(history.versions(again).isEmpty());
    EXPECT_EQ(textsOf(history, temp.filePath(u"trashed.txt"_qs)), QStringList{u"old"_qs})
        << "its creation time still finds it";
}

TEST_F(HistoryStoreTest, SkipsAndKeepsWhatItDidNotWriteOrCannotOpen)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory(SheetEncryption::on(keyA));
    ASSERT_TRUE(*history.keep(url, u"good"_qs, at(0), HistoryStore::Moment::clear));
    ASSERT_EQ(history.versions(url).size(), 1);
    const QString good = history.versions(url).first().path;
    const QString folder = QFileInfo(good).path();

    // A version sealed with another key, one cut short, and files of every other kind.
    const QByteArray otherKey = *keyB.encrypt(u"another key's text");
    // Beside the good version go files that are all to be skipped: a version sealed with keyB, and
    // one cut to 50 bytes (below the 66 a sealed file needs). Also a non-version name, names off
    // the number-dash-number pattern, a link to a file outside, and a folder named like a version.
    // Junk and a folder link go at the top of History.
    temp.write(QDir(temp.path()).relativeFilePath(folder) + u"/1709629200000-" +
                   QString::number(otherKey.size()) + u".version",
               otherKey);
    const QByteArray cut = keyA.encrypt(u"cut short, of course").value().first(50);
    temp.write(QDir(temp.path()).relativeFilePath(folder) + u"/1709629200001-90.version", cut);
    temp.write(QDir(temp.path()).relativeFilePath(folder) + u"/notes.txt", "mine");
    temp.write(QDir(temp.path()).relativeFilePath(folder) + u"/12.version", "junk");
    temp.write(QDir(temp.path()).relativeFilePath(folder) + u"/x-4.version", "junk");
    temp.write(u"outside.txt"_qs, "must stay");
    ASSERT_TRUE(
        QFile::link(temp.filePath(u"outside.txt"_qs), folder + u"/1709629200002-9.version"));
    QDir().mkpath(folder + u"/1709629200003-4096.version");
    temp.write(u"History/junk at the top"_qs, "junk");
    ASSERT_TRUE(QFile::link(temp.path(), historyFolder() + u"/a link to a folder"));
    // before holds every entry, so the end can check that only the good version went.
    const QStringList before = filesIn(folder);

    EXPECT_EQ(history.versions(url).size(), 1);
    HistoryVersion cutShort{folder + u"/1709629200001-90.version", at(0), 24, true};
    // Read directly, the cut file reports damaged.
    EXPECT_EQ(history.read(cutShort).error().kind, HistoryError::Kind::damaged);

    // A budget of one byte lets every version go that this key opens, and nothing else.
    const HistoryStore::ThinReport report =
        makeHistory(SheetEncryption::on(keyA), 1).thin(at(minute));
    // Only the good version is removed. outside.txt keeps its bytes even though a link to it lay
    // among the versions.
    EXPECT_EQ(report.removed, 1);
    QStringList left = before;
    left.removeAll(QFileInfo(good).fileName());
    EXPECT_EQ(filesIn(folder), left);
    EXPECT_EQ(bytesOf(temp.filePath(u"outside.txt"_qs)), "must stay");
    EXPECT_TRUE(QFile::exists(historyFolder() + u"/junk at the top"));
}

TEST_F(HistoryStoreTest, NeverKeepsAVersionThroughALinkInPlaceOfTheSheetsFolder)
{
    const QString url = makeSheet(u"text"_qs);
    const std::optional<QByteArray> key = HistoryStore::keyOf(url);
    ASSERT_TRUE(key);
    QDir().mkpath(temp.filePath(u"elsewhere"_qs));
    QDir().mkpath(historyFolder());
    // Another program left a link under the name of the sheet's folder.
    ASSERT_TRUE(QFile::link(temp.filePath(u"elsewhere"_qs),
                            historyFolder() + u'/' + QString::fromLatin1(*key)));
    HistoryStore history = makeHistory();

    // keep must not go through the link. Whether it fails or keeps nothing, elsewhere stays empty
    // and no version is listed.
    const auto kept = history.keep(url, u"kept"_qs, at(0), HistoryStore::Moment::clear);
    EXPECT_FALSE(kept && *kept);
    EXPECT_EQ(filesIn(temp.filePath(u"elsewhere"_qs)), QStringList());
    EXPECT_TRUE(history.versions(url).isEmpty());
}

TEST_F(HistoryStoreTest, NeverOpensAPipeOrALinkLeftAsTheRecordedPath)
{
    const QString url = makeSheet(u"text"_qs);
    const QByteArray pipe = temp.filePath(u"pipe"_qs).toUtf8();
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const struct {
        const char* name;
        int (*replace)(const char* pipe, const char* path);
    } rows[] = {
        {"a pipe", ::link},
        {"a link to a pipe elsewhere", ::symlink},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from no History folder, so the first keep writes a fresh folder with its
        // sheet entry.
        QDir(historyFolder()).removeRecursively();
        const auto first = makeHistory().keep(url, u"first"_qs, at(0), HistoryStore::Moment::clear);
        ASSERT_TRUE(first && *first);
        // The entry named sheet beside the first version is removed and replaced by the pipe,
        // through a hard link or a symlink.
        const QByteArray recorded = QFileInfo((*first)->path).path().toUtf8() + "/sheet";
        ASSERT_EQ(::unlink(recorded.constData()), 0);
        ASSERT_EQ(row.replace(pipe.constData(), recorded.constData()), 0);
        // A writer gets into a pipe only while a reader has it open; closing lets the reader go.
        std::atomic<bool> opened = false;
        std::atomic<bool> done = false;
        std::thread writer([&] {
            while (!done) {
                // Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open.
                // opened turns true only if keep opened the pipe for reading.
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        const auto second =
            makeHistory().keep(url, u"second"_qs, at(minute), HistoryStore::Moment::clear);
        done = true;
        writer.join();
        // keep never opened the pipe, and it still kept the second version.
        EXPECT_FALSE(opened);
        EXPECT_TRUE(second && *second);
    }
}

TEST_F(HistoryStoreTest, AFullDiskFailsTheVersionAndLeavesNothingBehind)
{
    const QString url = makeSheet(u"text"_qs);
    HistoryStore history = makeHistory();
    ASSERT_TRUE(*history.keep(url, u"one"_qs, at(0), HistoryStore::Moment::clear));
    ASSERT_EQ(history.versions(url).size(), 1);
    // The table matches the kernel's except that every write fails with ENOSPC, setting errno
    // before returning -1 as the real call does.
    static const SystemCalls full = [] {
        SystemCalls calls = SystemCalls::kernel();
        calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        return calls;
    }();
    history.setSystemCalls(full);
    const QString folder = QFileInfo(history.versions(url).first().path).path();
    const QStringList before = filesIn(folder);

    // Ten minutes after the first version is past the pause, so this save reaches the write and
    // fails there.
    const auto kept = history.keep(url, u"two"_qs, at(10 * minute), HistoryStore::Moment::save);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), HistoryError::writeFailed(ENOSPC));
    EXPECT_EQ(filesIn(folder), before) << "no temporary file and no part of a version";
    // The first version is untouched and still the only one.
    EXPECT_EQ(textsOf(history, url), QStringList{u"one"_qs});
}

TEST_F(HistoryStoreTest, ThinningRemovesByAgeAndDropsFoldersLeftEmpty)
{
    const QString live = makeSheet(u"live"_qs);
    temp.shell(u"sleep 0.01"_qs);
    const QString gone = makeSheet(u"gone"_qs);
    HistoryStore history = makeHistory();
    // Hourly versions over two days, 48 in all; the clear moment keeps at once whatever the gap.
    for (int hour = 0; hour < 48; ++hour)
        ASSERT_TRUE(history.keep(live, QString(u"live "_qs + QString::number(hour)),
                                 at(hour * 60 * minute), HistoryStore::Moment::clear));
    ASSERT_TRUE(*history.keep(gone, u"trashed"_qs, at(0), HistoryStore::Moment::trash));
    ASSERT_EQ(filesIn(historyFolder()).size(), 2);

    // 31 days after the first version: one a day of the live sheet stays, and the trashed
    // sheet's only version, too old by age, stays as the last text it held.
    const HistoryStore::ThinReport report = history.thin(at(31 * day));
    EXPECT_EQ(report.removed, 48 - 2) << "one version a day of the live sheet stays";
    EXPECT_EQ(history.versions(live).size(), 2);
    EXPECT_EQ(filesIn(historyFolder()).size(), 2) << "the trashed sheet's folder stays";

    // Once the budget needs its room, the oldest goes, and its folder with it.
    HistoryStore tight = makeHistory(SheetEncryption::off(), 20);
    // The new store reads the same folder and differs only in its budget of 20 bytes.
    tight.thin(at(31 * day));
    EXPECT_EQ(filesIn(historyFolder()).size(), 1) << "the trashed sheet's folder is gone";
}

TEST_F(HistoryStoreTest, SealsVersionsKeptPlainOnceEncryptionIsOn)
{
    const QString url = makeSheet(u"text"_qs);
    // A plain version is kept first. A store holding keyA then thins, sealing it while keeping its
    // time.
    ASSERT_TRUE(*makeHistory().keep(url, u"plain words"_qs, at(0), HistoryStore::Moment::clear));
    HistoryStore sealed = makeHistory(SheetEncryption::on(keyA));
    const HistoryStore::ThinReport report = sealed.thin(at(minute));
    EXPECT_EQ(report.resealed, 1);
    const QList<HistoryVersion> versions = sealed.versions(url);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_TRUE(versions[0].sealed);
    EXPECT_EQ(versions[0].time, at(0));
    EXPECT_FALSE(bytesOf(versions[0].path).contains("plain words"));
    // The sealed file reads back as the same text.
    EXPECT_EQ(sealed.read(versions[0]), u"plain words"_qs);
}
