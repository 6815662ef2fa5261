/*
 * Runs the built executable in its export, restore-key and keychain-check modes and checks each
 * mode's output, exit status and effect on files. SetUp builds a throwaway HOME, support path and
 * notes folder, plus an environment without DISPLAY. pad and run start a process in that
 * environment, feed it standard input, close the input, and capture the status and both streams.
 * writeSheets fills the notes folder with a fresh SheetCipher key. storeKey writes the key file
 * that a test run reads in place of the keyring. expectRun compares a result with the expected
 * status and exact output.
 */
#include "QuendrilCore/encryption/SheetCipher.h"

#include "KeyringSession.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The command-line modes as a user runs them: the built executable in throwaway folders, with
// the two overrides of a test run, so that neither the real keyring item nor a real notes
// folder can be reached. Each run's whole standard output and exit status are compared, and
// standard error must stay empty.
namespace {

// A status of -1 means either no run yet or an abnormal exit, so a crash cannot match any expected
// exit code.
struct PadRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class CommandLineModesTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The keyring tests need a private session; without one the whole test stops here.
        ASSERT_TRUE(KeyringSession::isPrivate()) << "run through tests/support/with-keyring";
        // home and notes exist from the start, while support is only a path until storeKey or the
        // program makes it.
        home = temp.mkdir(QStringLiteral("home"));
        support = temp.filePath(QStringLiteral("support"));
        notes = temp.mkdir(QStringLiteral("notes"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString(home + u"/.config"));
        environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), support);
        environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), notes);
        environment.remove(QStringLiteral("DISPLAY"));
    }

    PadRun pad(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return run(QStringLiteral(QUENDRIL_PAD_EXE), arguments, input);
    }

    // Waits up to 10 s for the start and 60 s for the finish. The input is written and the write
    // channel closed before the wait, so a mode that reads to the end of input gets EOF and does
    // not hang.
    PadRun run(const QString& program, const QStringList& arguments,
               const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(temp.path());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Three sheets: one plain, two sealed with `key`.
    void writeSheets() const
    {
        // The names sort with the plain sheet first, which the expected listings rely on. Its
        // trailing newline and the ü in the last sheet must survive export byte for byte.
        temp.write(QStringLiteral("notes/2024-03-05 09.07.03.txt"), "plain one\n");
        temp.write(QStringLiteral("notes/2024-03-06 10.00.00.txt"), *key.encrypt(u"secret one"));
        temp.write(QStringLiteral("notes/2024-03-07 11.00.00.txt"), *key.encrypt(u"secret two ü"));
    }

    void storeKey(const QString& text) const
    {
        temp.write(QStringLiteral("support/dev-sheet-key.txt"), text.toUtf8());
    }

    // Maps every entry, hidden ones included, to its bytes, or to <unreadable> when it cannot be
    // opened. Two equal snapshots show that nothing in the folder changed.
    QMap<QString, QByteArray> contents(const QString& folder) const
    {
        QMap<QString, QByteArray> files;
        const QDir dir(folder);
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(dir.filePath(name));
            files[name] =
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        return files;
    }

    // Ends each line with a newline, as the modes print them. An empty list gives an empty array.
    static QByteArray lines(const QStringList& lines)
    {
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += line.toUtf8() + '\n';
        return bytes;
    }

    // A new key for every test. Its recoveryKey text is what the program takes as a stored or
    // piped key.
    const SheetCipher key{*SheetCipher::makeKey()};
    QString home;
    QString support;
    QString notes;
    QProcessEnvironment environment;
};

void expectRun(const PadRun& run, int status, const QByteArray& out)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, QByteArray());
}

// The two sealed sheets, each indented by two spaces as they are listed under "did not open".
const QStringList encryptedNames{QStringLiteral("  2024-03-06 10.00.00.txt"),
                                 QStringLiteral("  2024-03-07 11.00.00.txt")};

} // namespace

// With the right key, all three sheets land decrypted in a folder two levels deep that did not
// exist before. The notes folder stays byte-identical.
TEST_F(CommandLineModesTest, ExportWritesAPlainCopyOfEverySheetTheKeyOpens)
{
    writeSheets();
    storeKey(key.recoveryKey());
    const auto before = contents(notes);
    const QString destination = temp.filePath(QStringLiteral("copy/nested"));

    expectRun(pad({QStringLiteral("--export-plain"), destination}), 0,
              lines({QString(u"Wrote 3 sheets to " + destination)}));
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("2024-03-05 09.07.03.txt"), "plain one\n"},
        {QStringLiteral("2024-03-06 10.00.00.txt"), "secret one"},
        {QStringLiteral("2024-03-07 11.00.00.txt"), "secret two ü"}};
    EXPECT_EQ(contents(destination), expected);
    EXPECT_EQ(contents(notes), before);
}

// Without a usable key only the plain sheet is copied, and the status is 1. The "No key found"
// line appears only when the key file is missing or not a key. A valid key from another folder
// prints no such line and just fails on both sealed sheets.
TEST_F(CommandLineModesTest, ExportWithoutTheRightKeyCopiesOnlyPlainSheets)
{
    struct Row {
        const char* name;
        std::optional<QString> storedKey;
        bool noKeyLine;
    };
    const Row rows[] = {
        {"no key stored", std::nullopt, true},
        {"a stored text that is no key", QStringLiteral("not a key"), true},
        {"another folder's key", SheetCipher(*SheetCipher::makeKey()).recoveryKey(), false},
    };
    writeSheets();
    const auto before = contents(notes);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The key file is removed first, so the previous row's key does not carry over.
        QFile::remove(QString(support + u"/dev-sheet-key.txt"));
        if (row.storedKey)
            storeKey(*row.storedKey);
        // Each row exports into its own folder, named after the row.
        const QString destination = temp.filePath(QString::fromUtf8(row.name));
        QStringList expected;
        if (row.noKeyLine)
            expected << QStringLiteral("No key found. Only plain sheets can be copied.");
        expected << QString(u"Wrote 1 sheets to " + destination)
                 << QStringLiteral("These 2 sheets did not open:") << encryptedNames;
        expectRun(pad({QStringLiteral("--export-plain"), destination}), 1, lines(expected));
        EXPECT_EQ(contents(destination).keys(),
                  QStringList{QStringLiteral("2024-03-05 09.07.03.txt")});
        EXPECT_EQ(contents(notes), before);
    }
}

// notes/. is the notes folder itself, so nothing is written. All three sheets, the plain one
// included, are reported as not opened, and the folder is unchanged.
TEST_F(CommandLineModesTest, ExportIntoTheNotesFolderItselfWritesNothing)
{
    writeSheets();
    storeKey(key.recoveryKey());
    const auto before = contents(notes);
    expectRun(pad({QStringLiteral("--export-plain"), QString(notes + u"/.")}), 1,
              lines(QStringList{QString(u"Wrote 0 sheets to " + notes + u"/."),
                                QStringLiteral("These 3 sheets did not open:"),
                                QStringLiteral("  2024-03-05 09.07.03.txt")} +
                    encryptedNames));
    EXPECT_EQ(contents(notes), before);
}

// An empty notes folder with a valid key succeeds with a count of 0.
TEST_F(CommandLineModesTest, ExportOfAnEmptyFolderWritesNoSheets)
{
    storeKey(key.recoveryKey());
    const QString destination = temp.filePath(QStringLiteral("copy"));
    expectRun(pad({QStringLiteral("--export-plain"), destination}), 0,
              lines({QString(u"Wrote 0 sheets to " + destination)}));
}

// One mode is chosen by priority, whatever the argument order: export over restore over keychain
// check. Export with no folder still ends with the usage line and status 2, even beside
// --restore-key. ~ and ~/copy expand against HOME. Every row pipes the recovery key, so the
// restore row fails only because a key file is already stored.
TEST_F(CommandLineModesTest, ArgumentsChooseOneModeInOrder)
{
    writeSheets();
    storeKey(key.recoveryKey());
    const QByteArray usage = "Usage: QuendrilPad --export-plain <folder>\n";
    struct Row {
        const char* name;
        QStringList arguments;
        int status;
        QByteArray out;
    };
    const Row rows[] = {
        {"export without a folder", {QStringLiteral("--export-plain")}, 2, usage},
        {"export without a folder wins over restore",
         {QStringLiteral("--restore-key"), QStringLiteral("--export-plain")},
         2,
         usage},
        {"export wins and expands the home folder",
         {QStringLiteral("--keychain-check"), QStringLiteral("--restore-key"),
          QStringLiteral("--export-plain"), QStringLiteral("~/copy")},
         0,
         lines({QString(u"Wrote 3 sheets to " + home + u"/copy")})},
        {"home folder alone",
         {QStringLiteral("--export-plain"), QStringLiteral("~")},
         0,
         lines({QString(u"Wrote 3 sheets to " + home)})},
        {"restore wins over the check",
         {QStringLiteral("--keychain-check"), QStringLiteral("--restore-key")},
         1,
         "A key is in the keyring already. Nothing changed.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRun(pad(row.arguments, key.recoveryKey().toUtf8()), row.status, row.out);
    }
    // The home-alone row wrote into HOME itself, so HOME/copy holds just the 3 sheets from the row
    // before it.
    EXPECT_EQ(contents(QString(home + u"/copy")).size(), 3);
}

// A refused key source stops export and restore with status 2 before anything is touched. No
// export folder and no key file appear. An empty notes override counts as unset, and
// HOME/Quendrils is the real default folder.
TEST_F(CommandLineModesTest, ARefusedKeySourceStopsExportAndRestore)
{
    writeSheets();
    struct Row {
        const char* name;
        std::optional<QString> support;
        QString notes;
        QByteArray out;
    };
    const QByteArray onlyOne = "Set both QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER for a test "
                               "run. Sheets stay locked.\n";
    const Row rows[] = {
        {"only the notes override", std::nullopt, notes, onlyOne},
        {"only the support override", support, QString(), onlyOne},
        {"the real notes folder", support, QString(home + u"/Quendrils"),
         "QUENDRIL_NOTES_FOLDER is the real notes folder. Sheets stay locked.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // environment is shared across rows, so each row sets both overrides explicitly.
        if (row.support)
            environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), *row.support);
        else
            environment.remove(QStringLiteral("QUENDRIL_APP_SUPPORT"));
        environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), row.notes);
        expectRun(pad({QStringLiteral("--export-plain"), temp.filePath(QStringLiteral("copy"))}), 2,
                  row.out);
        expectRun(pad({QStringLiteral("--restore-key")}, key.recoveryKey().toUtf8()), 2, row.out);
    }
    EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("copy"))));
    EXPECT_FALSE(QFile::exists(QString(support + u"/dev-sheet-key.txt")));
}

// Leading and trailing whitespace is trimmed from the piped key. The key must open sheets: 2 here,
// since the plain one does not count. The file then holds exactly the key bytes.
TEST_F(CommandLineModesTest, RestorePutsAPipedKeyBackTrimmed)
{
    writeSheets();
    const auto before = contents(notes);
    expectRun(
        pad({QStringLiteral("--restore-key")},
            QByteArray(" \t" + key.recoveryKey().toUtf8() + "  \n")),
        0,
        lines({QString(u"Done. The key opens 2 sheets in " + notes + u". Start Quendril Pad.")}));
    const QString keyFile = support + u"/dev-sheet-key.txt";
    EXPECT_EQ(temp.read(QStringLiteral("support/dev-sheet-key.txt")), key.recoveryKey().toUtf8());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits; 0600 is read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(notes), before);
}

// Every row fails with status 1 and leaves the key file as it was: absent, or holding the row's
// stored key. A 43-character prefix and empty input fail the shape check. A valid key that opens
// no sealed sheet is refused, and any stored key blocks restore, even an identical one.
TEST_F(CommandLineModesTest, RestoreChangesNothingForAKeyItCannotUse)
{
    writeSheets();
    const QString other = SheetCipher(*SheetCipher::makeKey()).recoveryKey();
    struct Row {
        const char* name;
        QByteArray input;
        std::optional<QString> stored;
        QByteArray out;
    };
    const QByteArray notAKey = "That is not a recovery key. It is 44 characters and ends with =.\n";
    const Row rows[] = {
        {"43 characters", key.recoveryKey().left(43).toUtf8() + "\n", std::nullopt, notAKey},
        {"31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==\n", std::nullopt, notAKey},
        {"nothing piped", "", std::nullopt, notAKey},
        {"another folder's key", other.toUtf8() + "\n", std::nullopt,
         lines({QString(u"That key opens no sheet in " + notes + u". Nothing changed.")})},
        {"the same key stored already", key.recoveryKey().toUtf8(), key.recoveryKey(),
         "A key is in the keyring already. Nothing changed.\n"},
        {"another key stored already", key.recoveryKey().toUtf8(), other,
         "A key is in the keyring already. Nothing changed.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(QString(support + u"/dev-sheet-key.txt"));
        if (row.stored)
            storeKey(*row.stored);
        expectRun(pad({QStringLiteral("--restore-key")}, row.input), 1, row.out);
        // With no stored key, the file is expected to read as an empty array.
        EXPECT_EQ(temp.read(QStringLiteral("support/dev-sheet-key.txt")),
                  row.stored ? row.stored->toUtf8() : QByteArray());
    }
}

TEST_F(CommandLineModesTest, RestoreReportsAKeyItCouldNotReadOrSave)
{
    writeSheets();
    // The shell closes standard input with exec 0<&- and then execs the program, passed in as $0.
    // The key read then fails outright, giving status 2.
    const PadRun closed =
        run(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 0<&-; exec \"$0\" --restore-key"),
             QStringLiteral(QUENDRIL_PAD_EXE)});
    expectRun(closed, 2, "No key read.\n");

    // A support folder that is a file: the key file cannot be made.
    temp.write(QStringLiteral("support-file"), "x");
    // The support override now names a regular file, so no key file can be made beneath it.
    // Restore then reports status 1.
    environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"),
                       temp.filePath(QStringLiteral("support-file")));
    expectRun(pad({QStringLiteral("--restore-key")}, key.recoveryKey().toUtf8()), 1,
              "The key could not be saved in the keyring.\n");
}

TEST_F(CommandLineModesTest, RestoreFromATerminalReadsWithoutEcho)
{
    writeSheets();
    // A pseudo-terminal as standard input: the prompt goes to the terminal, the typed key is not
    // echoed, and the mode's line still reaches standard output.
    const QString script = QStringLiteral(R"(
import os, pty, signal, sys, termios
signal.alarm(20)
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], '--restore-key'])
seen = b''
while b'Recovery key: ' not in seen:
    seen += os.read(fd, 100)
echo = termios.tcgetattr(fd)[3] & termios.ECHO
os.write(fd, sys.argv[2].encode() + b'\n')
rest = b''
while True:
    try:
        chunk = os.read(fd, 1000)
    except OSError:
        break
    if not chunk:
        break
    rest += chunk
os.waitpid(pid, 0)
sys.stdout.write('echo=%d\n' % (1 if echo else 0))
sys.stdout.write((seen + rest).decode().replace('\r\n', '\n'))
)");
    // The Python script forks the program on a pseudo-terminal, reads until the prompt appears,
    // samples the ECHO flag, and types the key. It stops reading at EOF or at the OSError a closed
    // pseudo-terminal raises. It then prints echo=0 or 1, followed by everything the terminal
    // showed with CRLF turned into LF. signal.alarm(20) ends the script if the prompt never comes.
    const PadRun terminal =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, QStringLiteral(QUENDRIL_PAD_EXE), key.recoveryKey()});
    EXPECT_EQ(terminal.err, QByteArray());
    EXPECT_EQ(terminal.out, lines({QStringLiteral("echo=0"),
                                   QString(u"Recovery key: \nDone. The key opens 2 sheets in " +
                                           notes + u". Start Quendril Pad.")}));
    EXPECT_EQ(temp.read(QStringLiteral("support/dev-sheet-key.txt")), key.recoveryKey().toUtf8());
}

// A leftover item under the check service is stored first. The check must still pass and must
// leave no item under either the check service or the real service; a "label = " line in the
// search output would mean one was found.
TEST_F(CommandLineModesTest, KeychainCheckRoundTripsAThrowawayItem)
{
    const auto secretTool = [](const QStringList& arguments, const QByteArray& input = {}) {
        return KeyringSession::runTool(QStringLiteral("secret-tool"), arguments, input);
    };
    // A test item left over by a run that was cut short does not get in the way.
    ASSERT_EQ(secretTool({QStringLiteral("store"), QStringLiteral("--label=left over"),
                          QStringLiteral("service"), QStringLiteral("local.quendrilpad.check"),
                          QStringLiteral("account"), QStringLiteral("sheet-key")},
                         "old")
                  .status,
              0);
    expectRun(pad({QStringLiteral("--keychain-check")}), 0, "PASS keychain check\n");

    for (const char* service : {"local.quendrilpad.check", "local.quendrilpad"}) {
        SCOPED_TRACE(service);
        const auto search = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                        QStringLiteral("service"), QString::fromUtf8(service),
                                        QStringLiteral("account"), QStringLiteral("sheet-key")});
        EXPECT_FALSE(search.out.contains("label = ")) << search.out.constData();
    }
}

TEST_F(CommandLineModesTest, KeychainCheckFailsTwiceWithoutASecretService)
{
    // A bus address pointing at a missing socket gives the fixed "Keyring error 1".
    // XDG_RUNTIME_DIR points at the temp folder, so dropping the address does not lead back to the
    // session's bus socket.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString(u"unix:path=" + temp.filePath(QStringLiteral("no-bus"))));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
    expectRun(pad({QStringLiteral("--keychain-check")}), 1,
              "FAIL keychain check: Keyring error 1\n"
              "FAIL keychain check: saved and read false, deleted false\n");

    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Without an address the error number can differ, so only the first line's prefix, the second
    // line and the count of two lines are checked.
    const PadRun noBus = pad({QStringLiteral("--keychain-check")});
    EXPECT_EQ(noBus.status, 1);
    EXPECT_TRUE(noBus.out.startsWith("FAIL keychain check: Keyring error "))
        << noBus.out.constData();
    EXPECT_TRUE(noBus.out.endsWith("\nFAIL keychain check: saved and read false, deleted false\n"));
    EXPECT_EQ(noBus.out.count('\n'), 2);
    EXPECT_EQ(noBus.err, QByteArray());
}
