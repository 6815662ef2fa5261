/*
 * Runs the built executable in its terminal modes and checks exit status, standard output, the
 * files left in the notes folder, and the key file. Every test sets up its folders and key file
 * directly, writing plain or sealed sheets into the notes folder, and then calls pad once or more.
 * pad starts the program with the fixture's one shared environment, pipes in the given input, and
 * waits for it to end. Tests that change that environment either restore it after the run or keep
 * the change for every later row on purpose.
 */
#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "SearchMatchRows.h"
#include "TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

// --new, --search and --list as a user runs them: the built executable in throwaway folders with
// the two overrides of a test run (the key in a file of the test's own), in UTC. Standard error
// must stay empty in every run.
namespace {

// status is -1 until the run ends normally; a crash leaves it at -1 as well.
struct PadRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class TerminalModesTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Each path sits inside the test's TempDir. support and notes are only named here, so a
        // test can check how the program behaves when they do not exist yet.
        home = temp.mkdir(u"home"_qs);
        support = temp.filePath(u"support"_qs);
        notes = temp.filePath(u"notes"_qs);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home);
        environment.insert(u"XDG_CONFIG_HOME"_qs, QString(home + u"/.config"));
        environment.insert(u"QUENDRIL_APP_SUPPORT"_qs, support);
        environment.insert(u"QUENDRIL_NOTES_FOLDER"_qs, notes);
        environment.insert(u"TZ"_qs, u"UTC"_qs);
        // With no DISPLAY and no session bus address, the runs have no display or session bus to
        // reach, as in a bare terminal.
        environment.remove(u"DISPLAY"_qs);
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_qs);
    }

    // Every call checks that the process starts within 10 s, ends within 60 s and writes nothing
    // to standard error. A failed check is recorded but does not stop the test.
    PadRun pad(const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(temp.path());
        process.start(QStringLiteral(QUENDRIL_PAD_EXE), arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        // The write channel is closed even when input is empty, so a mode that reads standard
        // input sees end of file instead of waiting.
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        const PadRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         process.readAllStandardOutput(), process.readAllStandardError()};
        EXPECT_EQ(run.err, QByteArray()) << "standard error stays empty";
        return run;
    }

    // Writes the cipher's recovery key where the test-run override looks for it, so runs that
    // follow can open sheets sealed with it.
    void storeKey(const SheetCipher& cipher) const
    {
        temp.write(u"support/dev-sheet-key.txt"_qs, cipher.recoveryKey().toUtf8());
    }

    // Returns nullopt when the file holds no valid recovery key.
    std::optional<SheetCipher> storedKey() const
    {
        return SheetCipher::fromRecoveryKey(
            QString::fromUtf8(temp.read(u"support/dev-sheet-key.txt"_qs)));
    }

    // Hidden files are counted too, so a dot-file left in the notes folder would also change the
    // count.
    QStringList notesEntries() const { return QDir(notes).entryList(QDir::Files | QDir::Hidden); }

    QString home;
    QString support;
    QString notes;
    QProcessEnvironment environment;
};

// Every line ends in a newline, the last one included, so {"a","b"} gives "a\nb\n".
QByteArray lines(const QList<QByteArray>& list)
{
    QByteArray bytes;
    for (const QByteArray& line : list)
        bytes += line + '\n';
    return bytes;
}

} // namespace

TEST_F(TerminalModesTest, NewSheetHoldsThePipedTextSealed)
{
    // 11 × 1024 × 1024 = 11,534,336 'x' bytes go before "bigword", so the word lies past the row's
    // index limit and can only be found by searching the full text.
    const QByteArray big = QByteArray(11 * 1024 * 1024, 'x') + "\nbigword\n";
    const struct {
        const char* name;
        QByteArray input;
        QByteArray text; // the sheet's text as UTF-8
        bool fromFile;
    } rows[] = {
        {"CR LF kept", "one\r\ntwo\r\n", "one\r\ntwo\r\n", false},
        {"NUL byte kept", QByteArray("a\0b", 3), QByteArray("a\0b", 3), false},
        {"not UTF-8 read as Latin-1", "caf\xE9 \xFF", "caf\xC3\xA9 \xC3\xBF", false},
        {"over the index limit", big, big, false},
        {"from a file", "from a file\n", "from a file\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The count taken before each row shows that every run adds exactly one file, even though
        // sheets from earlier rows stay.
        const QStringList before = notesEntries();
        QStringList arguments{u"--new"_qs};
        if (row.fromFile)
            arguments << temp.write(u"input.txt"_qs, row.input);
        const PadRun run = pad(arguments, row.fromFile ? QByteArray() : row.input);
        EXPECT_EQ(run.status, 0);
        // The only thing printed is the new sheet's full path plus a newline, so chopped(1) below
        // leaves the path itself.
        ASSERT_TRUE(run.out.startsWith(QByteArray(QFile::encodeName(notes) + '/')))
            << run.out.constData();
        ASSERT_TRUE(run.out.endsWith(".txt\n"));
        const QString path = QString::fromUtf8(run.out.chopped(1));
        EXPECT_EQ(notesEntries().size(), before.size() + 1);

        // The first run made the key, as a first launch does; every sheet is sealed with it.
        const std::optional<SheetCipher> key = storedKey();
        ASSERT_TRUE(key.has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(SheetCipher::isEncrypted(bytes));
        const auto text = key->decrypt(bytes);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->toUtf8(), row.text);
    }

    // The query is upper-case while the sheet holds "bigword", so the one path found also shows
    // that matching ignores case.
    const PadRun found = pad({u"--search"_qs, u"--paths"_qs, u"BIGWORD"_qs});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out.count('\n'), 1) << "the sheet over the index limit is searched too";
}

TEST_F(TerminalModesTest, AFileNamedInLatin1IsReadByItsBytes)
{
    // "café.txt" made under a Latin-1 locale: é is the one byte E9, which is not UTF-8.
    const QByteArray name = QFile::encodeName(temp.path()) + "/caf\xE9.txt";
    std::FILE* file = std::fopen(name.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("from a Latin-1 name\n", file);
    std::fclose(file);
    // A shell hands the name over as the bytes it is; QProcess would make it UTF-8 first.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(u"sh"_qs,
                  {u"-c"_qs, u"exec \"$0\" --new \"$(printf '%s/caf\\351.txt' \"$1\")\""_qs,
                   QStringLiteral(QUENDRIL_PAD_EXE), temp.path()});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    EXPECT_EQ(notesEntries().size(), 1);
}

TEST_F(TerminalModesTest, NewSheetWithALockedKeyWritesNothing)
{
    // This key is never stored, so a sheet sealed with it stands for sheets whose key has been
    // lost.
    const SheetCipher gone(*SheetCipher::makeKey());
    const struct {
        const char* name;
        std::optional<QByteArray> storedKey;
        bool sealedSheet;
        bool onlyOneOverride;
        QByteArray out;
    } rows[] = {
        {"stored text is no key", QByteArray("not a key"), false, false,
         "The key in the keyring is not valid. Sheets stay locked. Nothing was written.\n"},
        {"sheets sealed with a key that is gone", std::nullopt, true, false,
         "Your sheets are locked with a key that is not in the keyring. See README: Recovery key. "
         "Nothing was written.\n"},
        {"refused key source", std::nullopt, false, true,
         "Set both QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER for a test run. Sheets stay "
         "locked. Nothing was written.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both folders are cleared for every row, so one row's key file or sealed sheet cannot
        // affect the next.
        TempDir::removeTree(notes);
        TempDir::removeTree(support);
        temp.mkdir(u"notes"_qs);
        if (row.storedKey)
            temp.write(u"support/dev-sheet-key.txt"_qs, *row.storedKey);
        if (row.sealedSheet)
            temp.write(u"notes/2024-03-05 09.07.03.txt"_qs, *gone.encrypt(u"old"));
        const QStringList before = notesEntries();
        // pad reads the shared environment, so the override is removed only for this run and put
        // back straight after.
        QProcessEnvironment saved = environment;
        if (row.onlyOneOverride)
            environment.remove(u"QUENDRIL_APP_SUPPORT"_qs);

        const PadRun run = pad({u"--new"_qs}, "some text\n");
        environment = saved;
        // Status 2 together with an unchanged notes folder means the refusal happened before
        // anything was written.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(notesEntries(), before);
        // A key file exists afterwards only for the row that stored one; the other two rows must
        // leave no key behind.
        EXPECT_EQ(QFile::exists(QString(support + u"/dev-sheet-key.txt")),
                  row.storedKey.has_value())
            << "no key is made over locked sheets";
    }
}

TEST_F(TerminalModesTest, ExitStatusesOfWrongUse)
{
    // One stored key and one plain sheet holding "coffee" let the searches reach their real
    // outcome: no match gives status 1, usage mistakes give status 2.
    storeKey(SheetCipher(*SheetCipher::makeKey()));
    temp.write(u"notes/2024-03-05 09.07.03.txt"_qs, "coffee\n");
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray input;
        int status;
        QByteArray out;
    } rows[] = {
        {"empty input", {u"--new"_qs}, "", 2, "Nothing to save: the input is empty.\n"},
        {"missing file",
         {u"--new"_qs, u"missing.txt"_qs},
         "",
         2,
         "Cannot read missing.txt: No such file or directory.\n"},
        {"two files",
         {u"--new"_qs, u"a"_qs, u"b"_qs},
         "",
         2,
         "Usage: quendril-pad --new [--quick-note] [FILE]\n"},
        {"search without words",
         {u"--search"_qs, u"--paths"_qs, u"\"\""_qs},
         "",
         2,
         "Usage: quendril-pad --search [--paths] WORDS...\n"},
        {"search finds nothing", {u"--search"_qs, u"tea"_qs}, "", 1, ""},
        {"search words after --", {u"--search"_qs, u"--"_qs, u"--paths"_qs}, "", 1, ""},
        {"list with a bad day count",
         {u"--list"_qs, u"--days"_qs, u"0"_qs},
         "",
         2,
         "Usage: quendril-pad --list [--days N] [--paths]\n"},
        {"list with an unknown option",
         {u"--list"_qs, u"--all"_qs},
         "",
         2,
         "Usage: quendril-pad --list [--days N] [--paths]\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PadRun run = pad(row.arguments, row.input);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
    }
    // Only the sheet written before the loop is left, so none of the wrong uses saved anything.
    EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing written";

    // With the notes folder gone, search and list fail with status 2 and print the system's
    // reason, rather than reporting no results.
    TempDir::removeTree(notes);
    for (const QStringList& arguments :
         {QStringList{u"--search"_qs, u"coffee"_qs}, QStringList{u"--list"_qs}}) {
        SCOPED_TRACE(arguments.first().toStdString());
        const PadRun run = pad(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "The notes folder " + QFile::encodeName(notes) +
                               " cannot be read: No such file or directory.\n");
    }
}

// A mistyped notes folder, or a file in its place, is not a folder without sheets: the export
// says so and fails, where an empty folder is a copy of nothing.
TEST_F(TerminalModesTest, ExportingANotesFolderThatCannotBeReadFails)
{
    storeKey(SheetCipher(*SheetCipher::makeKey()));
    const QString copy = temp.filePath(u"copy"_qs);
    // The two failing cases share this prefix and differ only in the system's reason appended to
    // it.
    const QByteArray cannotRead =
        "The notes folder " + QFile::encodeName(notes) + " cannot be read: ";
    const struct {
        const char* name;
        std::function<void()> make;
        int status;
        QByteArray out;
    } rows[] = {
        {"not made yet: no sheets", [] {}, 0,
         "Wrote 0 sheets to " + QFile::encodeName(copy) + "\n"},
        {"a file", [&] { temp.write(u"notes"_qs, "coffee\n"); }, 2,
         cannotRead + "Not a directory.\n"},
        {"empty",
         [&] {
             // The file from the row before must be removed before a folder can be created at the
             // same path.
             QFile::remove(notes);
             temp.mkdir(u"notes"_qs);
         },
         0, "Wrote 0 sheets to " + QFile::encodeName(copy) + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        const PadRun run = pad({u"--export-plain"_qs, copy});
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
    }
}

TEST_F(TerminalModesTest, SearchAnswersAsTheIndexOnPlainAndSealedFolders)
{
    const SheetCipher key(*SheetCipher::makeKey());
    storeKey(key);
    // SearchMatchRows supplies text, a query and whether that text should match. Each row becomes
    // one sheet, so every query also runs against the sheets of all the other rows.
    const QList<SearchMatchRows::Row>& rows = SearchMatchRows::rows();
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        TempDir::removeTree(notes);
        temp.mkdir(u"notes"_qs);
        QStringList names;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Row i gets day i+1 with two digits: i = 0 gives "2024-03-01 10.00.00.txt".
            names << QStringLiteral("2024-03-%1 10.00.00.txt").arg(i + 1, 2, 10, QChar(u'0'));
            temp.write(u"notes/" + names.last(),
                       sealed ? *key.encrypt(rows[i].text) : rows[i].text.toUtf8());
        }
        // The index is loaded from the same folder with the same key, so its results, up to 500,
        // are the paths the program has to print in the same order.
        const SheetStore store(notes, QTimeZone::utc(),
                               sealed ? SheetEncryption::on(key) : SheetEncryption::off());
        SearchIndex index;
        [[maybe_unused]] const auto loaded = NotebookIndexing::load(store, index);

        for (qsizetype i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            QByteArray expected;
            for (const SearchResult& result : index.search(SearchQuery(rows[i].query), 500))
                expected += QFile::encodeName(result.url) + '\n';
            const PadRun run = pad({u"--search"_qs, u"--paths"_qs, rows[i].query});
            EXPECT_EQ(run.out, expected);
            // A search that finds nothing exits with 1; one that finds anything exits with 0.
            EXPECT_EQ(run.status, expected.isEmpty() ? 1 : 0);
            const QByteArray own = QFile::encodeName(QString(notes + u'/' + names[i])) + '\n';
            // Aside from matching the index, the row's own sheet must appear exactly when the row
            // says its text matches.
            EXPECT_EQ(run.out.contains(own), rows[i].matches);
        }
    }
}

TEST_F(TerminalModesTest, SearchPrintsNameDateAndTheMatchingLine)
{
    const SheetCipher key(*SheetCipher::makeKey());
    storeKey(key);
    // The tab and the escape byte in the matching line are used to check how the printed line is
    // cleaned.
    temp.write(u"notes/2024-03-05 09.07.03 9.txt"_qs, "title\nthe\tCAFÉ\x1b[31m line\n");
    temp.write(u"notes/2024-03-05 09.07.03 10.txt"_qs, *key.encrypt(u"sealed cafe"));
    temp.write(u"notes/2024-03-04 18.30.00.txt"_qs, "no match here");
    // The word sits 400 bytes into a single long line, to check how the printed excerpt is cut.
    temp.write(u"notes/2024-03-01 08.00.00.txt"_qs,
               QByteArray(400, 'x') + " cafe " + QByteArray(400, 'y'));
    // Without a date in its name, this one is dated by its creation: now, so first.
    temp.writeNamed("notes/caf\xE9.txt", "Latin-1 name, cafe");

    const PadRun run = pad({u"--search"_qs, u"café"_qs});
    EXPECT_EQ(run.status, 0);
    const qsizetype firstEnd = run.out.indexOf('\n') + 1;
    // The name's lone E9 byte, which is not UTF-8, is printed as '?'.
    EXPECT_TRUE(run.out.startsWith("caf?.txt\t")) << run.out.left(firstEnd).constData();
    EXPECT_TRUE(run.out.left(firstEnd).endsWith("\tLatin-1 name, cafe\n"));
    // Both 09:07:03 sheets share one timestamp, and the expected order puts the "10" sheet before
    // the "9" one. Traced from the expected lines: the tab becomes a space and the escape byte
    // becomes a space, leaving "[31m". The long line keeps 59 'x' and 199 'y' around " cafe ",
    // with a marker at each cut end. The sheet with no match is not listed.
    EXPECT_EQ(run.out.mid(firstEnd),
              lines({"2024-03-05 09.07.03 10.txt\tTue 5 Mar 2024  09:07\tsealed cafe",
                     "2024-03-05 09.07.03 9.txt\tTue 5 Mar 2024  09:07\tthe CAFÉ [31m line",
                     "2024-03-01 08.00.00.txt\tFri 1 Mar 2024  08:00\t\xE2\x80\xA6" +
                         QByteArray(59, 'x') + " cafe " + QByteArray(199, 'y') + "\xE2\x80\xA6"}));

    // Options may come in either order, and with --paths only the full path is printed.
    const PadRun paths = pad({u"--paths"_qs, u"--search"_qs, u"sealed"_qs});
    EXPECT_EQ(paths.status, 0);
    EXPECT_EQ(paths.out, QFile::encodeName(notes) + "/2024-03-05 09.07.03 10.txt\n");

    temp.write(u"notes/2024-03-06 10.00.00.txt"_qs, "run it with --help first");
    for (const QString& word :
         {u"--help"_qs, u"--version"_qs, u"--export-plain"_qs, u"--restore-key"_qs}) {
        SCOPED_TRACE(word.toStdString());
        // Every word after "--" is a search term. Only the sheet written just above contains
        // "--help", so that word alone finds a result and exits with 0; the others find nothing
        // and exit with 1.
        const PadRun afterEnd = pad({u"--search"_qs, u"--paths"_qs, u"--"_qs, word});
        EXPECT_EQ(afterEnd.status, word == u"--help" ? 0 : 1) << "searched, not another mode";
        EXPECT_EQ(afterEnd.out, word == u"--help"
                                    ? QFile::encodeName(notes) + "/2024-03-06 10.00.00.txt\n"
                                    : QByteArray());
    }
}

TEST_F(TerminalModesTest, SearchWithoutTheKeySearchesThePlainSheetsAndSaysSo)
{
    const SheetCipher key(*SheetCipher::makeKey());
    temp.write(u"notes/2024-03-05 09.07.03.txt"_qs, *key.encrypt(u"sealed coffee"));
    temp.write(u"notes/2024-03-04 09.07.03.txt"_qs, "plain coffee");
    const QByteArray plainPath = QFile::encodeName(notes) + "/2024-03-04 09.07.03.txt\n";
    const struct {
        const char* name;
        std::optional<SheetCipher> stored;
        QStringList arguments;
        QByteArray out;
    } rows[] = {
        {"no key",
         std::nullopt,
         {u"--search"_qs, u"coffee"_qs},
         "2024-03-04 09.07.03.txt\tMon 4 Mar 2024  09:07\tplain coffee\n"
         "1 sheet could not be opened and was not searched.\n"},
        {"another key, paths only",
         SheetCipher(*SheetCipher::makeKey()),
         {u"--search"_qs, u"--paths"_qs, u"coffee"_qs},
         plainPath},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The key file is removed before each row, so only the row's own key, or no key, is
        // present for its run.
        QFile::remove(QString(support + u"/dev-sheet-key.txt"));
        if (row.stored)
            storeKey(*row.stored);
        const PadRun run = pad(row.arguments);
        // Status 2 even though the plain sheet matched, because a sheet could not be opened. The
        // note about it is printed only without --paths, so a list of paths stays paths only.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, row.out);
    }
}

TEST_F(TerminalModesTest, ListShowsTheSheetsOfTheLastDaysNewestFirst)
{
    const SheetCipher key(*SheetCipher::makeKey());
    storeKey(key);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto name = [](const QDateTime& at) -> QString {
        return at.toString(u"yyyy-MM-dd HH.mm.ss"_qs) + u".txt"_qs;
    };
    // Names are built in UTC, like TZ in the runs. today is 00:00:01, yesterday is 12:00:01 the
    // day before, and lastWeek is 00:00:01 seven days back. So --days 1 keeps only today and
    // --days 2 adds yesterday.
    const QDateTime today(now.date(), QTime(0, 0, 1), QTimeZone::utc());
    const QDateTime yesterday = today.addDays(-1).addSecs(12 * 3600);
    const QDateTime lastWeek = today.addDays(-7);
    // Blank and whitespace-only lines are skipped, and the first line with text is shown with its
    // surrounding spaces trimmed.
    temp.write(u"notes/" + name(today), "\n  \n  Today's first line  \nsecond\n");
    temp.write(u"notes/" + name(yesterday), *key.encrypt(u"sealed yesterday"));
    // This sheet is sealed with a key that is not stored, so it is listed as "(locked)" instead of
    // being left out.
    temp.write(u"notes/" + name(lastWeek), *SheetCipher(*SheetCipher::makeKey()).encrypt(u"x"));
    const auto line = [&](const QDateTime& at, const QByteArray& text) -> QByteArray {
        // English with the United Kingdom format gives the "Tue 5 Mar 2024  09:07" style the
        // program prints, with two spaces before the time.
        return name(at).toUtf8() + '\t' +
               QLocale(QLocale::English, QLocale::UnitedKingdom)
                   .toString(at, u"ddd d MMM yyyy  HH:mm"_qs)
                   .toUtf8() +
               '\t' + text;
    };
    const QByteArray folder = QFile::encodeName(notes) + '/';
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray out;
    } rows[] = {
        {"every sheet",
         {u"--list"_qs},
         lines({line(today, "Today's first line"), line(yesterday, "sealed yesterday"),
                line(lastWeek, "(locked)")})},
        {"today",
         {u"--list"_qs, u"--days"_qs, u"1"_qs},
         lines({line(today, "Today's first line")})},
        {"two days as paths",
         {u"--list"_qs, u"--paths"_qs, u"--days"_qs, u"2"_qs},
         lines({folder + name(today).toUtf8(), folder + name(yesterday).toUtf8()})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PadRun run = pad(row.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
    }
}

TEST_F(TerminalModesTest, OnATerminalTheMatchIsInColour)
{
    storeKey(SheetCipher(*SheetCipher::makeKey()));
    temp.write(u"notes/2024-03-05 09.07.03.txt"_qs, "the CAFÉ line\n");
    // The path is quoted because script's -c passes the command to a shell.
    const QString command = QStringLiteral("'" QUENDRIL_PAD_EXE "' --search cafe");
    const struct {
        const char* name;
        QString noColour;
        QByteArray line;
    } rows[] = {
        {"colour", QString(), "the \x1b[01;31mCAFÉ\x1b[m line"},
        {"NO_COLOR set", u"1"_qs, "the CAFÉ line"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // TERM and NO_COLOR are set on the shared environment and stay set for later rows. Each
        // row sets NO_COLOR itself, so neither row depends on the other.
        environment.insert(u"TERM"_qs, u"xterm"_qs);
        if (row.noColour.isEmpty())
            environment.remove(u"NO_COLOR"_qs);
        else
            environment.insert(u"NO_COLOR"_qs, row.noColour);
        // script(1) gives the run a terminal of its own; its lines end in CR LF there.
        QProcess process;
        process.setProcessEnvironment(environment);
        // -q keeps script's own messages out of the output, -e makes script exit with the
        // command's status, and the typescript is discarded into /dev/null.
        process.start(u"script"_qs, {u"-q"_qs, u"-e"_qs, u"-c"_qs, command, u"/dev/null"_qs});
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput(),
                  "2024-03-05 09.07.03.txt\tTue 5 Mar 2024  09:07\t" + row.line + "\r\n");
    }
}

TEST_F(TerminalModesTest, OutputThatNeverArrivesIsAFailure)
{
    temp.write(u"notes/2024-03-05 09.07.03.txt"_qs, "plain words\n");
    const struct {
        const char* name;
        QStringList arguments;
    } rows[] = {
        {"version", {u"--version"_qs}},
        {"list", {u"--list"_qs}},
        {"search", {u"--search"_qs, u"words"_qs}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        process.setProcessEnvironment(environment);
        // Every write to /dev/full fails on Linux because the device reports no space left. Each
        // mode must notice this, exit with 1, and say so on standard error.
        process.setStandardOutputFile(u"/dev/full"_qs);
        process.start(QStringLiteral(QUENDRIL_PAD_EXE), row.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("the output could not be written"));
    }
}

TEST_F(TerminalModesTest, ControlBytesInASheetsNameShowAsQuestionMarks)
{
    // A name another program chose, say through a sync folder: an escape sequence, a C1
    // control and a bare 8-bit CSI in it must not reach the terminal.
    temp.mkdir(u"notes"_qs);
    // The literal is split so that "31m" is not read as more hex digits of the \x9B escape.
    temp.writeNamed("notes/2024-03-05 09.07.03 \x1b[2J\xC2\x85\x9B" "31m.txt", "words\n");
    for (const QStringList& arguments :
         {QStringList{u"--list"_qs}, QStringList{u"--search"_qs, u"words"_qs}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const PadRun run = pad(arguments);
        EXPECT_EQ(run.status, 0);
        // The escape byte, the two-byte C1 control and the lone 8-bit CSI byte each turn into one
        // '?', while the printable characters between them stay.
        EXPECT_TRUE(run.out.startsWith("2024-03-05 09.07.03 ?[2J??31m.txt\t"))
            << run.out.toStdString();
        EXPECT_FALSE(run.out.contains('\x1b'));
        EXPECT_FALSE(run.out.contains('\x9b'));
    }
}
