/*
 * Runs NewSheetMode inside the test process, with a hand-off function set in place of a running
 * instance, feeding input through an open file descriptor and collecting each line the mode
 * prints. SetUp points both override variables into the temporary folder, and TearDown clears the
 * hand-off and the variables so no test sees another's. The first test expects every row to reach
 * the hand-off once with its decoded text and place, and no file in the notes folder. The second
 * expects that a refused hand-off writes an encrypted sheet, and that a bad key file or empty
 * input gives status 2.
 */
#include "QuendrilPad/shell/NewSheetMode.h"

#include "QuendrilCore/encryption/SheetCipher.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// The mode in this process, so that a stand-in for the running instance can take the text:
// what it is handed, and what is written when nothing takes it.
namespace {

class NewSheetModeTest : public TempDirTest {
protected:
    void SetUp() override
    {
        notes = temp.mkdir(u"notes"_qs);
        qputenv("QUENDRIL_APP_SUPPORT", QFile::encodeName(temp.filePath(u"support"_qs)));
        qputenv("QUENDRIL_NOTES_FOLDER", QFile::encodeName(notes));
    }
    void TearDown() override
    {
        NewSheetMode::setHandOff({});
        qunsetenv("QUENDRIL_APP_SUPPORT");
        qunsetenv("QUENDRIL_NOTES_FOLDER");
    }

    // Runs the mode on `input` given as a file descriptor, as a pipe or a redirect gives it.
    int run(const QStringList& arguments, const QByteArray& input)
    {
        const QString path = temp.write(u"input"_qs, input);
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        EXPECT_GE(descriptor, 0);
        // Emptied on each run, so each check sees only the lines of that run.
        printed.clear();
        const int status = NewSheetMode::run(arguments, descriptor,
                                             [this](const QByteArray& line) { printed << line; });
        ::close(descriptor);
        return status;
    }

    // Hidden files are listed too, so a sheet whose name starts with a dot still counts.
    QStringList sheets() const { return QDir(notes).entryList(QDir::Files | QDir::Hidden); }

    QString notes;
    QList<QByteArray> printed;
};

} // namespace

TEST_F(NewSheetModeTest, ARunningInstanceIsHandedTheDecodedText)
{
    const QByteArray big = QByteArray(11 * 1024 * 1024, 'b');
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray input;
        NewSheetMode::Request request;
    } rows[] = {
        {"CR LF", {}, "one\r\ntwo", {u"one\r\ntwo"_qs, NewSheetMode::Place::tab}},
        {"NUL byte", {}, QByteArray("a\0b", 3), {QString(u"a\0b"_qs), NewSheetMode::Place::tab}},
        {"Latin-1", {}, "caf\xE9", {u"café"_qs, NewSheetMode::Place::tab}},
        {"over the index limit", {}, big, {QString::fromLatin1(big), NewSheetMode::Place::tab}},
        {"quick note", {u"--quick-note"_qs}, "note", {u"note"_qs, NewSheetMode::Place::quickNote}},
    };
    // The key would be locked: a running instance owns the key, so that does not stop it.
    temp.write(u"support/dev-sheet-key.txt"_qs, "not a key");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QList<NewSheetMode::Request> handed;
        // The hand-off records each request and returns a Taken with no path, which the mode
        // reports with the fixed sentence for the place instead of a path.
        NewSheetMode::setHandOff([&](const NewSheetMode::Request& request) {
            handed << request;
            return std::optional<NewSheetMode::Taken>(NewSheetMode::Taken{});
        });
        EXPECT_EQ(run(row.arguments, row.input), 0);
        ASSERT_EQ(handed.size(), 1);
        // Sizes are compared first, so a mismatch in the eleven-megabyte row is reported without
        // printing the whole text.
        EXPECT_EQ(handed[0].text.size(), row.request.text.size());
        EXPECT_TRUE(handed[0] == row.request);
        EXPECT_EQ(printed, QList<QByteArray>{row.request.place == NewSheetMode::Place::tab
                                                 ? "Opened as a new tab of Quendril Pad."
                                                 : "Opened in the quick note of Quendril Pad."});
        // A request that was taken leaves nothing in the notes folder.
        EXPECT_TRUE(sheets().isEmpty());
    }

    // When the taker returns a path, that path is printed instead of the sentence.
    NewSheetMode::setHandOff([](const NewSheetMode::Request&) {
        return std::optional<NewSheetMode::Taken>(NewSheetMode::Taken{u"/notes/made.txt"_qs});
    });
    EXPECT_EQ(run({}, "text"), 0);
    EXPECT_EQ(printed, QList<QByteArray>{"/notes/made.txt"}) << "the instance's path is printed";
}

TEST_F(NewSheetModeTest, WithoutATakerTheSheetIsWrittenHere)
{
    int offered = 0;
    NewSheetMode::setHandOff([&](const NewSheetMode::Request&) {
        ++offered;
        return std::optional<NewSheetMode::Taken>();
    });
    // "caf\xE9\r\n" is not valid UTF-8 and comes back decoded as Latin-1 with its CR LF kept, as
    // the decryption below shows.
    EXPECT_EQ(run({u"--quick-note"_qs}, "caf\xE9\r\n"), 0);
    EXPECT_EQ(offered, 1);
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_EQ(printed, QList<QByteArray>{QFile::encodeName(notes + u'/' + sheets()[0])});
    // The test wrote no key file before this run, so the key read here is the one the run left in
    // the support folder.
    const auto key =
        SheetCipher::fromRecoveryKey(QString::fromUtf8(temp.read(u"support/dev-sheet-key.txt"_qs)));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->decrypt(temp.read(u"notes/" + sheets()[0])), u"café\r\n"_qs);

    // A key file that does not parse makes the next run fail with status 2 and write no sheet.
    temp.write(u"support/dev-sheet-key.txt"_qs, "not a key");
    EXPECT_EQ(run({}, "locked"), 2);
    EXPECT_EQ(sheets().size(), 1) << "a locked key writes nothing";

    EXPECT_EQ(run({}, ""), 2);
    // offered is 2 because the locked run still offered its text, while the empty one was refused
    // before any offer.
    EXPECT_EQ(offered, 2) << "empty input is offered to nobody";
}
