/*
 * Unit tests of SheetStore on a real temporary folder. They cover writing and reading in each
 * encryption state, exclusive creation of dated names, and decoding of UTF-8, ISO 8859-1 and
 * sealed files. They also cover scanning and ordering, file stamps, in-place encryption, plain
 * export, the freedesktop Trash and folder setup. Each fixture test gets a fresh folder from
 * TempDirTest and a plain store `plain` over it in the Berlin time zone; further stores over the
 * same folder see its files with encryption on or locked. The Trash tests first check that
 * XDG_DATA_HOME points under the temporary path.
 */
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"
#include "WriteAfterRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Stores here use this zone, and `at` builds expected dates in it, so a date parsed from a name
// such as "2024-03-05 09.07.03" compares equal.
const QTimeZone berlin("Europe/Berlin");

SheetCipher newCipher()
{
    // When makeKey yields no key, a fixed 32-byte key is used instead.
    return SheetCipher(SheetCipher::makeKey().value_or(QByteArray(32, 'k')));
}

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The birth time as FileSystem reports it, or nullopt where none is available.
std::optional<timespec> created(const QString& path)
{
    return FileSystem::creationTime(AT_FDCWD, QFile::encodeName(path).constData());
}

// Sets both the access time and the modification time to whole seconds, secondsAgo before now.
// Flag 0 follows a symbolic link.
void setModificationTime(const QString& path, qint64 secondsAgo)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - secondsAgo;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// googletest finds these overloads by name and uses them to print values in failure messages.
void PrintTo(const ScannedSheet& sheet, std::ostream* out)
{
    *out << sheet.name.toStdString() << " (" << sheet.size << " bytes, "
         << sheet.date.toString(Qt::ISODateWithMs).toStdString() << ')';
}

void PrintTo(const FileStamp& stamp, std::ostream* out)
{
    *out << stamp.size << " bytes at " << stamp.seconds << '.' << stamp.nanoseconds;
}

namespace {

class SheetStoreTest : public TempDirTest {
protected:
    // The plain store over the fixture's folder, shared by most tests.
    SheetStore plain{temp.path(), berlin, SheetEncryption::off()};
};

} // namespace

TEST_F(SheetStoreTest, WriteThenReadInEveryEncryptionState)
{
    const SheetCipher cipher = newCipher();
    const struct {
        const char* name;
        SheetEncryption encryption;
        bool encrypted;
    } rows[] = {
        {"off", SheetEncryption::off(), false},
        {"on", SheetEncryption::on(cipher), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SheetStore store(temp.path(), berlin, row.encryption);
        // Each row writes its own file, off.txt or on.txt, and both must be the only entries at
        // the end.
        const QString url = temp.filePath(QString::fromLatin1(row.name) + u".txt");
        // Umlauts and a character outside the Basic Multilingual Plane check the UTF-8 round trip.
        const QString text = u"Grüße\nzweite Zeile 🙂"_qs;
        ASSERT_TRUE(store.write(text, url));
        const QByteArray bytes = temp.read(QFileInfo(url).fileName());
        EXPECT_EQ(SheetCipher::isEncrypted(bytes), row.encrypted);
        if (!row.encrypted) {
            EXPECT_EQ(bytes, text.toUtf8());
        }
        // The second field is true when the bytes were read as UTF-8; the ISO 8859-1 rows of
        // ReadDecodesEveryKindOfFile have false there.
        EXPECT_EQ(store.read(url).value(), (SheetText{text, true, row.encrypted}));
        EXPECT_EQ(store.isEncryptedFile(url), row.encrypted);
        EXPECT_EQ(QFileInfo(url).permissions() & QFile::ReadOwner, QFile::ReadOwner);

        // A rewrite keeps the first version's creation time.
        const std::optional<timespec> first = created(url);
        ASSERT_TRUE(first);
        ::usleep(20000);
        ASSERT_TRUE(store.write(u"second version", url));
        const std::optional<timespec> second = created(url);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->tv_sec, first->tv_sec);
        EXPECT_EQ(second->tv_nsec, first->tv_nsec);
        EXPECT_EQ(store.read(url)->text, u"second version");
    }
    EXPECT_EQ(entries(temp.path()), (QStringList{u"off.txt"_qs, u"on.txt"_qs}))
        << "no temporary file left";
}

TEST_F(SheetStoreTest, NewFilesAreCreatedWithModeRwRR)
{
    // Under umask 022 a request for 0644 comes through unchanged, so the mode shows what the store
    // asked for. The umask is restored right after the write.
    const mode_t old = ::umask(022);
    const QString url = temp.filePath(u"mode.txt"_qs);
    ASSERT_TRUE(plain.write(u"x", url));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(url).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(SheetStoreTest, EmptyTextAndLockedStoresTouchNothing)
{
    const QString url = temp.write(u"2024-03-05 09.07.03.txt"_qs, "old text");
    SheetStore locked(temp.path(), berlin, SheetEncryption::locked());
    const struct {
        const char* name;
        SheetStore* store;
        QString text;
        SheetStoreError::Kind expected;
    } rows[] = {
        {"empty text", &plain, QString(), SheetStoreError::Kind::emptyText},
        {"locked", &locked, u"new"_qs, SheetStoreError::Kind::locked},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both write and create must refuse with the row's kind, leave the old text in place, and
        // add no file.
        const Result<void, SheetStoreError> written = row.store->write(row.text, url);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, row.expected);
        const Result<SheetFile, SheetStoreError> made =
            row.store->create(row.text, at(2024, 1, 1, 0, 0, 0));
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, row.expected);
        EXPECT_EQ(temp.read(u"2024-03-05 09.07.03.txt"_qs), "old text");
        EXPECT_EQ(entries(temp.path()), QStringList{u"2024-03-05 09.07.03.txt"_qs});
    }
    // A locked store still reads plain sheets.
    EXPECT_EQ(locked.read(url)->text, u"old text");
}

TEST_F(SheetStoreTest, CreateNeverOverwrites)
{
    const QDateTime date = at(2024, 3, 5, 9, 7, 3);
    const Result<SheetFile, SheetStoreError> first = plain.create(u"first", date);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url, temp.filePath(u"2024-03-05 09.07.03.txt"_qs));
    EXPECT_EQ(first->date, date);
    // 400 milliseconds later is still the same second. The name therefore gets " 2", and the date
    // parsed back from it is the whole second.
    const Result<SheetFile, SheetStoreError> second = plain.create(u"second", date.addMSecs(400));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->url, temp.filePath(u"2024-03-05 09.07.03 2.txt"_qs));
    EXPECT_EQ(second->date, date) << "the date parsed back from the name";

    // Another program takes the next plain name first.
    temp.write(u"2024-03-05 09.07.04.txt"_qs, "theirs");
    // One second later the plain name is already taken, so create moves on to " 2" and leaves the
    // other file alone. That makes four entries: two sheets for 09.07.03, theirs and mine.
    const Result<SheetFile, SheetStoreError> third = plain.create(u"mine", date.addSecs(1));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->url, temp.filePath(u"2024-03-05 09.07.04 2.txt"_qs));
    EXPECT_EQ(temp.read(u"2024-03-05 09.07.04.txt"_qs), "theirs");
    EXPECT_EQ(temp.read(u"2024-03-05 09.07.03.txt"_qs), "first");
    EXPECT_EQ(entries(temp.path()).size(), 4);
}

TEST_F(SheetStoreTest, ReadDecodesEveryKindOfFile)
{
    const SheetCipher cipher = newCipher();
    const SheetCipher other = newCipher();
    SheetStore on(temp.path(), berlin, SheetEncryption::on(cipher));
    SheetStore locked(temp.path(), berlin, SheetEncryption::locked());
    const QByteArray sealed = *cipher.encrypt(u"secret");
    using Kind = SheetStoreError::Kind;
    // Each row gives a store, the bytes on disk, and either the expected text or the expected
    // error kind. "caf\xe9 \xff" and the overlong pair \xc0\xaf are not valid UTF-8, so they fall
    // back to ISO 8859-1. Sealed bytes give locked when encryption is off or locked, wrongKey
    // under another key, and damaged when only the header remains or the last byte is missing.
    const struct {
        const char* name;
        const SheetStore* store;
        QByteArray bytes;
        std::optional<SheetText> text;
        Kind error;
    } rows[] = {
        {"UTF-8", &plain, "caf\xc3\xa9", SheetText{u"café"_qs, true, false}, {}},
        {"empty", &plain, "", SheetText{QString(), true, false}, {}},
        {"byte-order mark kept",
         &plain,
         "\xef\xbb\xbfx",
         SheetText{QString(QChar(0xFEFF)) + u"x", true, false},
         {}},
        {"ISO 8859-1", &plain, "caf\xe9 \xff", SheetText{u"café ÿ"_qs, false, false}, {}},
        {"overlong UTF-8 is not UTF-8", &plain, "\xc0\xaf", SheetText{u"À¯"_qs, false, false}, {}},
        {"encrypted, store on", &on, sealed, SheetText{u"secret"_qs, true, true}, {}},
        {"encrypted, store off", &plain, sealed, std::nullopt, Kind::locked},
        {"encrypted, store locked", &locked, sealed, std::nullopt, Kind::locked},
        {"another key", &on, *other.encrypt(u"x"), std::nullopt, Kind::wrongKey},
        {"header only", &on, SheetCipher::header.toByteArray(), std::nullopt, Kind::damaged},
        {"truncated", &on, sealed.chopped(1), std::nullopt, Kind::damaged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row overwrites the same sheet.txt.
        const QString url = temp.write(u"sheet.txt"_qs, row.bytes);
        const Result<SheetText, SheetStoreError> read = row.store->read(url);
        ASSERT_EQ(read.has_value(), row.text.has_value());
        if (row.text)
            EXPECT_EQ(*read, *row.text);
        else
            EXPECT_EQ(read.error().kind, row.error);
        EXPECT_EQ(temp.read(u"sheet.txt"_qs), row.bytes) << "reading changes nothing";
    }
    // A missing file gives a file error carrying ENOENT.
    const Result<SheetText, SheetStoreError> missing = plain.read(temp.filePath(u"missing.txt"_qs));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SheetStoreError::fileError(ENOENT));
}

TEST_F(SheetStoreTest, ScanFindsOnlySheetsNewestFirst)
{
    temp.write(u"2024-03-05 09.07.03.txt"_qs, "a");
    temp.write(u"2024-03-05 09.07.03 2.txt"_qs, "bb");
    temp.write(u"2024-03-05 09.07.03 10.txt"_qs, "ccc");
    temp.write(u"2023-01-01 00.00.00.txt"_qs, "old");
    // This file and the ones after it are left out of the scan: hidden and temporary files, other
    // extensions, a sheet inside a subfolder, a folder, a dangling link and a FIFO. Notes.TXT,
    // link.txt and the café file are kept.
    temp.write(u"Notes.TXT"_qs, "no date in the name");
    temp.write(u".hidden.txt"_qs, "x");
    temp.write(u".quendril-0b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs, "x");
    temp.write(u"readme.md"_qs, "x");
    temp.write(u"sub/2025-01-01 00.00.00.txt"_qs, "inside a subfolder");
    temp.mkdir(u"folder.txt"_qs);
    ASSERT_EQ(::symlink("2023-01-01 00.00.00.txt",
                        QFile::encodeName(temp.filePath(u"link.txt"_qs)).constData()),
              0);
    ASSERT_EQ(
        ::symlink("missing", QFile::encodeName(temp.filePath(u"dangling.txt"_qs)).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.filePath(u"pipe.txt"_qs)).constData(), 0600), 0);
    // Not ASCII, and dated by our creation attribute.
    const QString cafe = temp.write(u"Café 9.txt"_qs, "non-ASCII name");
    // The attribute holds seconds and nanoseconds as decimal text, here 1000000000 s and 250000000
    // ns, which is 1000000000250 ms.
    const QByteArray cafeCreated = "1000000000.250000000";
    ASSERT_EQ(::setxattr(QFile::encodeName(cafe).constData(), FileSystem::createdAttribute,
                         cafeCreated.constData(), size_t(cafeCreated.size()), 0),
              0);

    const std::optional<timespec> birth = created(temp.filePath(u"Notes.TXT"_qs));
    ASSERT_TRUE(birth) << "this file system keeps birth times";
    // Nanoseconds are cut to milliseconds, e.g. 250000000 ns gives 250 ms.
    auto asDate = [](const timespec& time) {
        return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000,
                                              Qt::UTC);
    };
    const QDateTime notesDate = asDate(*birth);
    // A symbolic link counts as the file it points to, creation time included.
    const QDateTime linkDate = asDate(*created(temp.filePath(u"2023-01-01 00.00.00.txt"_qs)));

    const Result<QList<ScannedSheet>, SheetStoreError> scanned = plain.scan();
    ASSERT_TRUE(scanned);
    // Dates from birth times come first because these files were made just now. Notes.TXT was
    // created after the 2023 file the link points to, so it leads. Sizes are byte counts, e.g. 19
    // for "no date in the name".
    const QList<ScannedSheet> expected{
        {u"Notes.TXT"_qs, 19, notesDate},
        {u"link.txt"_qs, 3, linkDate},
        // Same second: descending natural order, so " 10" before " 2", and the plain name (a
        // full stop sorts after a space) first.
        {u"2024-03-05 09.07.03.txt"_qs, 1, at(2024, 3, 5, 9, 7, 3)},
        {u"2024-03-05 09.07.03 10.txt"_qs, 3, at(2024, 3, 5, 9, 7, 3)},
        {u"2024-03-05 09.07.03 2.txt"_qs, 2, at(2024, 3, 5, 9, 7, 3)},
        {u"2023-01-01 00.00.00.txt"_qs, 3, at(2023, 1, 1, 0, 0, 0)},
        {u"Café 9.txt"_qs, 14, QDateTime::fromMSecsSinceEpoch(1000000000250, Qt::UTC)},
    };
    ASSERT_EQ(scanned->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*scanned)[i], expected[i]);
    }

    // listSheets must give the scan's order, with each entry equal to sheetFile of the same path.
    // newestFirst must hold for each neighbouring pair and be false for any entry against itself.
    const Result<QList<SheetFile>, SheetStoreError> listed = plain.listSheets();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), scanned->size());
    for (qsizetype i = 0; i < listed->size(); ++i) {
        EXPECT_EQ((*listed)[i], plain.sheetFile(temp.filePath((*scanned)[i].name)));
        EXPECT_EQ((*listed)[i].date, (*scanned)[i].date);
        if (i > 0) {
            EXPECT_TRUE(SheetStore::newestFirst((*listed)[i - 1], (*listed)[i]));
        }
        EXPECT_FALSE(SheetStore::newestFirst((*listed)[i], (*listed)[i]));
    }

    // A folder that does not exist is an error for scan, with kind fileReadNoSuchFile, and for
    // listSheets too.
    SheetStore missing(temp.filePath(u"missing"_qs), berlin, SheetEncryption::off());
    const Result<QList<ScannedSheet>, SheetStoreError> failed = missing.scan();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, SheetStoreError::Kind::fileReadNoSuchFile);
    EXPECT_FALSE(missing.listSheets());
}

TEST_F(SheetStoreTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Two Latin-1 names that any lossy decoding would make one, and the same word in UTF-8.
    const QByteArray latinCafe = "caf\xE9.txt";
    const QByteArray latinCafes = "caf\xE8.txt";
    const QByteArray utf8Cafe = "caf\xC3\xA9.txt";
    temp.writeNamed(latinCafe, "latin one");
    temp.writeNamed(latinCafes, "latin two");
    temp.writeNamed(utf8Cafe, "utf-8");
    // The raw names are recorded so that later steps can prove no file was renamed or added.
    const QList<QByteArray> names = temp.entryNames();

    const Result<QList<ScannedSheet>, SheetStoreError> scanned = plain.scan();
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->size(), 3);
    const Result<QList<SheetFile>, SheetStoreError> listed = plain.listSheets();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3);
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray text;
    } rows[] = {
        {"Latin-1 é", latinCafe, "latin one"},
        {"Latin-1 è", latinCafes, "latin two"},
        {"UTF-8 é", utf8Cafe, "utf-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's sheet is found by the text read through its scanned name. This proves the
        // name leads back to the file with those bytes.
        const auto sheet = std::find_if(scanned->begin(), scanned->end(), [&](const auto& sheet) {
            return plain.read(temp.filePath(sheet.name)).value_or(SheetText{}).text ==
                   QString::fromUtf8(row.text);
        });
        ASSERT_NE(sheet, scanned->end()) << "scanned under a name that reads";
        const QString url = QString(temp.path() + u'/' + sheet->name);
        EXPECT_TRUE(std::find_if(listed->begin(), listed->end(), [&](const SheetFile& file) {
                        return file.url == url;
                    }) != listed->end());
        EXPECT_EQ(plain.sheetFile(url).date, sheet->date);
        // The stamp's size is the byte count of the content, e.g. 9 for "latin one".
        EXPECT_EQ(plain.stamp(url)->size, row.text.size());

        // The save must land in the file with the original byte name. The set of names stays the
        // same, and reading by raw bytes gives the new text.
        ASSERT_TRUE(plain.write(QString::fromUtf8(row.text + " saved"), url));
        EXPECT_EQ(temp.entryNames(), names) << "saved back under its own name";
        EXPECT_EQ(FileSystem::readFile(QByteArray(QFile::encodeName(temp.path()) + '/' + row.bytes))
                      .value_or(QByteArray()),
                  QByteArray(row.text + " saved"));
    }

    SheetStore sealed(temp.path(), berlin, SheetEncryption::on(newCipher()));
    const QString latinUrl = QString(temp.path() + u'/' + FilePath::fromBytes(latinCafe));
    // true means the plain file was sealed in place under its own name.
    EXPECT_EQ(sealed.encryptIfPlain(latinUrl), true);
    EXPECT_EQ(sealed.read(latinUrl)->text, u"latin one saved"_qs);
    EXPECT_EQ(temp.entryNames(), names);

    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash";
    ASSERT_TRUE(trash.startsWith(QDir::tempPath())) << "tests never touch the real Trash";
    // The Trash item keeps the raw bytes of the name, while the .trashinfo Path percent-encodes
    // the byte 0xE9 as %E9.
    const Result<std::optional<QString>, SheetStoreError> trashed = plain.moveToTrash(latinUrl);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(**trashed, QString(trash + u"/files/" + FilePath::fromBytes(latinCafe)));
    EXPECT_EQ(temp.entryNames(), (QList<QByteArray>{utf8Cafe, latinCafes}));
    EXPECT_TRUE(temp.entryNames(trash + u"/files"_qs).contains(latinCafe));
    const Result<QByteArray, int> info = FileSystem::readFile(
        QByteArray(QFile::encodeName(trash) + "/info/" + latinCafe + ".trashinfo"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->contains("/caf%E9.txt\n")) << info->toStdString();
}

TEST_F(SheetStoreTest, SheetDatesFallBackToCreationThenEpoch)
{
    // The " 2" suffix does not change the date parsed from the name.
    const QString named = temp.write(u"2024-03-05 09.07.03 2.txt"_qs, "x");
    EXPECT_EQ(plain.sheetFile(named).date, at(2024, 3, 5, 9, 7, 3));

    // Our attribute wins over the birth time.
    const QString kept = temp.write(u"kept.txt"_qs, "x");
    const QByteArray value = "1000000000.250000000";
    ASSERT_EQ(::setxattr(QFile::encodeName(kept).constData(), FileSystem::createdAttribute,
                         value.constData(), size_t(value.size()), 0),
              0);
    EXPECT_EQ(plain.sheetFile(kept).date, QDateTime::fromMSecsSinceEpoch(1000000000250, Qt::UTC));

    // With no name date and no file, the date is the epoch in UTC.
    EXPECT_EQ(plain.sheetFile(temp.filePath(u"missing.txt"_qs)).date,
              QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

TEST(SheetStoreOrder, EqualDatesSortByDescendingNaturalOrder)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const SheetFile nine{u"/n/Note 9.txt"_qs, date};
    const SheetFile ten{u"/n/note 10.txt"_qs, date};
    const SheetFile newer{u"/n/a.txt"_qs, date.addMSecs(1)};
    // At equal dates, 10 and 9 compare as numbers, so "note 10" comes first. A date one
    // millisecond newer wins over any name.
    EXPECT_TRUE(SheetStore::newestFirst(ten, nine));
    EXPECT_FALSE(SheetStore::newestFirst(nine, ten));
    EXPECT_TRUE(SheetStore::newestFirst(newer, ten));
    EXPECT_FALSE(SheetStore::newestFirst(ten, newer));
}

TEST_F(SheetStoreTest, StampsChangeWithEveryVersion)
{
    const QString url = temp.write(u"s.txt"_qs, "abc");
    const std::optional<FileStamp> first = plain.stamp(url);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    // Without a change, two stamps of the same file are equal.
    EXPECT_EQ(plain.stamp(url), first);
    ::usleep(20000); // modification times advance in clock ticks of a few milliseconds
    ASSERT_TRUE(plain.write(u"abd", url));
    const std::optional<FileStamp> second = plain.stamp(url);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size, 3);
    // Both versions are 3 bytes long, so only the modification time tells them apart.
    EXPECT_NE(second, first) << "a new version has a new modification time";
    EXPECT_FALSE(plain.stamp(temp.filePath(u"missing.txt"_qs)));
}

TEST_F(SheetStoreTest, ReadGivesTheStampOfTheVersionItRead)
{
    const QString url = temp.write(u"s.txt"_qs, "abc");
    const std::optional<FileStamp> before = plain.stamp(url);
    ::usleep(20000);
    // Another program rewrites the file in place right after the read: a stamp taken then
    // would belong to a version whose text was never read.
    WriteAfterRead later(plain, url, "another program's text");
    std::optional<FileStamp> read;
    // The stamp is filled through the pointer. It must equal `before`, the stamp of the version
    // whose text "abc" was read, and not the stamp after the rewrite.
    const auto text = plain.read(url, &read);
    ASSERT_TRUE(later.hasLanded());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, u"abc");
    EXPECT_EQ(read, before);
    EXPECT_NE(plain.stamp(url), read);

    // A stamp is set first, so the check shows that a failed read clears it.
    read = FileStamp{};
    EXPECT_FALSE(plain.read(temp.filePath(u"missing.txt"_qs), &read));
    EXPECT_FALSE(read) << "no stamp beside a failed read";
}

TEST_F(SheetStoreTest, EncryptIfPlain)
{
    const SheetCipher cipher = newCipher();
    SheetStore on(temp.path(), berlin, SheetEncryption::on(cipher));
    const QByteArray sealed = *cipher.encrypt(u"already");

    // Rows where encryptIfPlain returns false and leaves the bytes as they were: encryption off,
    // an empty file and a file already sealed. A missing file also gives false.
    const struct {
        const char* name;
        SheetStore* store;
        QByteArray bytes;
    } unchanged[] = {
        {"encryption off", &plain, "plain"},
        {"empty file", &on, ""},
        {"already encrypted", &on, sealed},
    };
    for (const auto& row : unchanged) {
        SCOPED_TRACE(row.name);
        const QString url = temp.write(u"s.txt"_qs, row.bytes);
        EXPECT_EQ(row.store->encryptIfPlain(url).value(), false);
        EXPECT_EQ(temp.read(u"s.txt"_qs), row.bytes);
    }
    EXPECT_EQ(on.encryptIfPlain(temp.filePath(u"missing.txt"_qs)).value(), false);

    // A save that lands between the read and the rename wins.
    const QString url = temp.write(u"s.txt"_qs, "version one");
    // The callback saves a different, longer version. encryptIfPlain must then return false and
    // keep that version.
    const Result<bool, SheetStoreError> raced = on.encryptIfPlain(url, [&] {
        ::usleep(10000);
        ASSERT_TRUE(on.write(u"version two, longer", url));
    });
    EXPECT_EQ(raced.value(), false);
    EXPECT_EQ(on.read(url)->text, u"version two, longer");

    // A plain sheet, even one in ISO 8859-1, becomes the same text sealed.
    const QString latin = temp.write(u"latin.txt"_qs, "caf\xe9");
    const std::optional<timespec> birth = created(latin);
    bool called = false;
    EXPECT_EQ(on.encryptIfPlain(latin, [&] { called = true; }).value(), true);
    EXPECT_TRUE(called);
    EXPECT_EQ(on.read(latin).value(), (SheetText{u"café"_qs, true, true}));
    ASSERT_TRUE(birth);
    EXPECT_EQ(created(latin)->tv_sec, birth->tv_sec);
    EXPECT_EQ(created(latin)->tv_nsec, birth->tv_nsec);
    EXPECT_EQ(entries(temp.path()), (QStringList{u"latin.txt"_qs, u"s.txt"_qs}));
}

TEST_F(SheetStoreTest, EncryptedSheetsAreFoundByTheirHeader)
{
    const SheetCipher cipher = newCipher();
    temp.write(u"2024-01-01 00.00.00.txt"_qs, "plain");
    // Sealed files that are hidden or not .txt do not count as encrypted sheets.
    temp.write(u".hidden.txt"_qs, *cipher.encrypt(u"not a sheet"));
    temp.write(u"other.md"_qs, *cipher.encrypt(u"not a sheet"));
    EXPECT_FALSE(plain.hasEncryptedSheet());
    // Sealing even the empty text gives a file with the header.
    const QString sealed = temp.write(u"2023-01-01 00.00.00.txt"_qs, *cipher.encrypt(u""));
    EXPECT_TRUE(plain.hasEncryptedSheet());
    EXPECT_TRUE(plain.isEncryptedFile(sealed));
    // One byte short of the header is no longer encrypted. The same path is checked again, so the
    // answer follows the file's current bytes.
    temp.write(u"2023-01-01 00.00.00.txt"_qs, SheetCipher::header.toByteArray().chopped(1));
    EXPECT_FALSE(plain.isEncryptedFile(sealed));
    EXPECT_FALSE(plain.isEncryptedFile(temp.filePath(u"missing.txt"_qs)));
    EXPECT_FALSE(SheetStore(temp.filePath(u"missing"_qs), berlin, SheetEncryption::off())
                     .hasEncryptedSheet());
}

TEST_F(SheetStoreTest, ExportPlain)
{
    const SheetCipher cipher = newCipher();
    SheetStore on(temp.path(), berlin, SheetEncryption::on(cipher));
    temp.write(u"b.txt"_qs, *cipher.encrypt(u"sealed b"));
    temp.write(u"a.txt"_qs, "caf\xe9");
    temp.write(u"c.txt"_qs, *newCipher().encrypt(u"another key"));
    const QString out = temp.filePath(u"out/deeper"_qs);
    temp.write(u"out/deeper/a.txt"_qs, "to be replaced");

    // The result holds the number of copies written and the names that failed. a.txt is decoded
    // from ISO 8859-1 and b.txt is decrypted, while c.txt, sealed under another key, fails.
    EXPECT_EQ(on.exportPlain(out), (SheetStore::ExportResult{2, {u"c.txt"_qs}}));
    // 5 bytes: "café" in UTF-8 replaces the earlier copy.
    EXPECT_EQ(QFile(out + u"/a.txt").size(), 5);
    QFile a(out + u"/a.txt");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "caf\xc3\xa9");
    EXPECT_EQ(entries(out), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));

    // With encryption off, sealed sheets fail.
    EXPECT_EQ(plain.exportPlain(temp.filePath(u"out2"_qs)),
              (SheetStore::ExportResult{1, {u"b.txt"_qs, u"c.txt"_qs}}));

    // Into the notes folder itself, by any path: nothing written, every sheet failed.
    const QString link = temp.filePath(u"../link-" + QFileInfo(temp.path()).fileName());
    ASSERT_EQ(
        ::symlink(QFile::encodeName(temp.path()).constData(), QFile::encodeName(link).constData()),
        0);
    const SheetStore::ExportResult refused{0, {u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs}};
    // Each of these spellings leads to the notes folder itself, so the export writes nothing and
    // lists all three sheets as failed.
    for (const QString& destination :
         {temp.path(), QString(temp.path() + u"/./"), QString(temp.path() + u"/out/.."), link}) {
        SCOPED_TRACE(destination.toStdString());
        EXPECT_EQ(on.exportPlain(destination), refused);
    }
    ::unlink(QFile::encodeName(link).constData());
    // b.txt is still sealed, so nothing was written over it.
    EXPECT_EQ(SheetCipher::isEncrypted(temp.read(u"b.txt"_qs)), true);

    // A destination that cannot be made.
    temp.write(u"file"_qs, "x");
    // file/sub cannot be made because "file" is a regular file.
    EXPECT_EQ(on.exportPlain(temp.filePath(u"file/sub"_qs)), refused);

    // A notes folder that cannot be read is no folder without sheets: its error, nothing made.
    // One not made yet holds none.
    temp.write(u"notADirectory"_qs, "x");
    const SheetStore unreadable(temp.filePath(u"notADirectory"_qs), berlin, SheetEncryption::off());
    // Here the notes path is a regular file, so the export returns the ENOTDIR error and makes no
    // destination folder.
    const auto unread = unreadable.exportPlain(temp.filePath(u"out3"_qs));
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().code, ENOTDIR);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(u"out3"_qs)));
    const SheetStore missing(temp.filePath(u"missing"_qs), berlin, SheetEncryption::off());
    // A notes folder that does not exist gives an empty result, not an error.
    EXPECT_EQ(missing.exportPlain(temp.filePath(u"out4"_qs)), (SheetStore::ExportResult{0, {}}));
}

TEST_F(SheetStoreTest, ExportedCopiesAreTheOwnersAlone)
{
    const SheetCipher cipher = newCipher();
    SheetStore on(temp.path(), berlin, SheetEncryption::on(cipher));
    temp.write(u"sealed.txt"_qs, *cipher.encrypt(u"a secret"));
    temp.write(u"plain.txt"_qs, "not a secret");
    // A copy from an earlier export, readable by everyone, is replaced by a private one.
    const QString old = temp.write(u"out/deeper/sealed.txt"_qs, "old copy");
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };

    // A umask of 022 would let 0644 through, so the 0600 and 0700 modes below are set by the
    // export itself.
    const mode_t mask = ::umask(022); // the usual one, which leaves 0644 readable by all
    const auto replaced = on.exportPlain(temp.filePath(u"out/deeper"_qs));
    const auto fresh = on.exportPlain(temp.filePath(u"new/copies"_qs));
    ::umask(mask);

    EXPECT_EQ(replaced, (SheetStore::ExportResult{2, {}}));
    EXPECT_EQ(fresh, (SheetStore::ExportResult{2, {}}));
    for (const QString& copy : {u"out/deeper/sealed.txt"_qs, u"out/deeper/plain.txt"_qs,
                                u"new/copies/sealed.txt"_qs, u"new/copies/plain.txt"_qs}) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(modeOf(temp.filePath(copy)), 0600u);
    }
    EXPECT_EQ(temp.read(u"out/deeper/sealed.txt"_qs), "a secret");
    for (const QString& folder : {u"new"_qs, u"new/copies"_qs}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(modeOf(temp.filePath(folder)), 0700u) << "a folder the export made";
    }
}

TEST_F(SheetStoreTest, MoveToTrashFollowsTheFreedesktopLayout)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash";
    ASSERT_TRUE(trash.startsWith(QDir::tempPath())) << "tests never touch the real Trash";
    const QString first = temp.write(u"2024-03-05 09.07.03.txt"_qs, "one");
    const Result<std::optional<QString>, SheetStoreError> moved = plain.moveToTrash(first);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(moved->has_value());
    EXPECT_EQ(**moved, trash + u"/files/2024-03-05 09.07.03.txt");
    EXPECT_FALSE(QFile::exists(first));
    // The entry starts with the "[Trash Info]" group. Path is percent-encoded, with %20 for the
    // space, and DeletionDate follows.
    QFile info(trash + u"/info/2024-03-05 09.07.03.txt.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray content = info.readAll();
    EXPECT_TRUE(
        content.startsWith(QByteArray("[Trash Info]\nPath=" + QFile::encodeName(temp.path()) +
                                      "/2024-03-05%2009.07.03.txt\nDeletionDate=")))
        << content.toStdString();
    // The text after the last '=' must parse as an ISO date.
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromLatin1(content.split('=').last().trimmed()), Qt::ISODate)
            .isValid());

    // The same name again does not replace the first item.
    const QString second = temp.write(u"2024-03-05 09.07.03.txt"_qs, "two");
    const Result<std::optional<QString>, SheetStoreError> again = plain.moveToTrash(second);
    ASSERT_TRUE(again);
    // The second item of the same name gets ".2" before the extension, and the first item keeps
    // its content.
    EXPECT_EQ(**again, trash + u"/files/2024-03-05 09.07.03.2.txt");
    QFile kept(trash + u"/files/2024-03-05 09.07.03.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "one");
    EXPECT_TRUE(QFile::exists(trash + u"/info/2024-03-05 09.07.03.2.txt.trashinfo"));

    const Result<std::optional<QString>, SheetStoreError> missing =
        plain.moveToTrash(temp.filePath(u"missing.txt"_qs));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SheetStoreError::fileError(ENOENT));
}

TEST_F(SheetStoreTest, EnsureFolderMakesParentsAndClearsOnlyOldTemporaryFiles)
{
    // Every missing parent, a and b, is made too.
    SheetStore deep(temp.filePath(u"a/b/notes"_qs), berlin, SheetEncryption::off());
    ASSERT_TRUE(deep.ensureFolder());
    EXPECT_TRUE(QFileInfo(deep.folder()).isDir());
    ASSERT_TRUE(deep.ensureFolder()) << "an existing folder is no error";

    // Only a file older than a day with a name of the UUID form is removed. The 23-hour-old file,
    // the name that is not a UUID and the sheet all stay.
    const QString old = temp.write(u".quendril-0b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs, "x");
    const QString young = temp.write(u".quendril-1b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs, "x");
    const QString notOurs = temp.write(u".quendril-notauuid.tmp"_qs, "x");
    const QString sheet = temp.write(u"2020-01-01 00.00.00.txt"_qs, "x");
    for (const QString& path : {old, notOurs, sheet})
        setModificationTime(path, 2 * 24 * 3600);
    setModificationTime(young, 23 * 3600);
    ASSERT_TRUE(plain.ensureFolder());
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_TRUE(QFile::exists(notOurs));
    EXPECT_TRUE(QFile::exists(sheet));

    // A path below a regular file fails with ENOTDIR.
    temp.write(u"file"_qs, "x");
    SheetStore blocked(temp.filePath(u"file/notes"_qs), berlin, SheetEncryption::off());
    const auto failed = blocked.ensureFolder();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), SheetStoreError::fileError(ENOTDIR));
}

TEST_F(SheetStoreTest, EnsureFolderMovesOldTemporaryFilesToTheTrashAndReportsThem)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash";
    ASSERT_TRUE(trash.startsWith(QDir::tempPath())) << "tests never touch the real Trash";
    // Saves cut off between the flush and the rename: the only copies of their text.
    const auto leaveSave = [this](const QString& name, const QByteArray& text,
                                  const QDateTime& changed) {
        const QString path = temp.write(name, text);
        timespec times[2] = {{time_t(changed.toSecsSinceEpoch()), 0},
                             {time_t(changed.toSecsSinceEpoch()), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    };
    const QString first = leaveSave(u".quendril-0b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs,
                                    "text typed before a crash", at(2024, 3, 5, 9, 7, 3));
    const QString second = leaveSave(u".quendril-1b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs,
                                     "another save, the same second", at(2024, 3, 5, 9, 7, 3));
    const QString young = leaveSave(u".quendril-2b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs,
                                    "a save under way", QDateTime::currentDateTimeUtc());

    // One LeftoverSave for each old temporary file: its path, and either its Trash path or an
    // errno.
    const Result<QList<SheetStore::LeftoverSave>, SheetStoreError> rescued = plain.ensureFolder();
    ASSERT_TRUE(rescued);
    ASSERT_EQ(rescued->size(), 2) << "the young file is left alone";
    QMap<QString, QString> trashedFrom;
    for (const SheetStore::LeftoverSave& save : *rescued) {
        ASSERT_TRUE(save.trashed) << strerror(save.trashed.error());
        trashedFrom[*save.trashed] = save.path;
    }
    // The Trash name is made from the modification time in Berlin. A second file from the same
    // second gets ".2".
    const QString name = u"Interrupted save 2024-03-05 09.07.03"_qs;
    const QString one = trash + u"/files/" + name + u".txt";
    const QString two = trash + u"/files/" + name + u".2.txt";
    // The map sorts its keys, and ".2.txt" comes before ".txt" because '2' sorts before 't'.
    ASSERT_EQ(trashedFrom.keys(), (QStringList{two, one}));
    for (const QString& item : {one, two}) {
        SCOPED_TRACE(item.toStdString());
        QFile file(item);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), trashedFrom[item] == first ? "text typed before a crash"
                                                             : "another save, the same second");
    }
    // Restored, it comes back as a sheet of the notes folder under that name.
    QFile info(trash + u"/info/" + name + u".txt.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().startsWith(QByteArray(
        "[Trash Info]\nPath=" + QFile::encodeName(temp.path()) + "/Interrupted%20save%20")));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(temp.read(QFileInfo(young).fileName()), "a save under way");

    // Where the Trash cannot take it, the file stays and the report says why.
    const QString stuck = leaveSave(u".quendril-3b9f1c2e-5d2a-4d7e-9a63-3f3f1e2d4c5b.tmp"_qs,
                                    "kept", at(2024, 3, 6, 10, 0, 0));
    // XDG_DATA_HOME is pointed below a regular file, so the Trash cannot be made. It is restored
    // before any assertion can return early.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString blocked = temp.write(u"not-a-folder"_qs, "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked + u"/share"));
    const Result<QList<SheetStore::LeftoverSave>, SheetStoreError> kept = plain.ensureFolder();
    qputenv("XDG_DATA_HOME", dataHome);
    ASSERT_TRUE(kept);
    // The report names the stuck file with ENOTDIR, and the file stays in the notes folder.
    EXPECT_EQ(*kept, (QList<SheetStore::LeftoverSave>{{stuck, unexpected(ENOTDIR)}}));
    EXPECT_EQ(temp.read(QFileInfo(stuck).fileName()), "kept");
}
