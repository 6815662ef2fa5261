/*
 * Runs the built pad executable as a child process with chosen arguments and environment, and
 * checks its exit status and both output streams. runPad gathers the status, standard output and
 * standard error into a PadRun after closing the child's input and waiting for it to end. The
 * version and help checks expect text on standard output only and status zero. The self-check rows
 * remove both folder overrides, put back none or one, and expect status 2 with a message naming
 * the notes-folder variable on standard error.
 */
#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {
struct PadRun {
    int status;
    QByteArray out;
    QByteArray err;
};

PadRun runPad(const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUENDRIL_PAD_EXE), arguments);
    // Closing the write channel gives the child end-of-file on its input at once, so a mode that
    // reads standard input cannot wait on it.
    process.closeWriteChannel();
    // A child still running after thirty seconds fails the test here, and the status and output
    // are then read as they stand.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
} // namespace

TEST(CommandLine, VersionAndHelpPrintToStandardOutputAndExitZero)
{
    const PadRun version = runPad({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("Quendril Pad " QUENDRIL_VERSION "\n"))
        << version.out.constData();
    EXPECT_TRUE(version.err.isEmpty());

    const PadRun help = runPad({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--export-plain <folder>"));
    EXPECT_TRUE(help.err.isEmpty());
}

TEST(CommandLine, SelfCheckIsRefusedOutsideATestRun)
{
    TempDir temp;
    const QString folder = temp.mkdir(QStringLiteral("folder"));
    const struct {
        const char* name;
        QStringList overrides;
    } rows[] = {
        {"no override", {}},
        {"only the application-support folder", {QStringLiteral("QUENDRIL_APP_SUPPORT")}},
        {"only the notes folder", {QStringLiteral("QUENDRIL_NOTES_FOLDER")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both overrides are removed first so that the inherited environment cannot supply one the
        // row does not name; each row then inserts only its own.
        environment.remove(QStringLiteral("QUENDRIL_APP_SUPPORT"));
        environment.remove(QStringLiteral("QUENDRIL_NOTES_FOLDER"));
        // Were the refusal missing, the application would start headless and never end.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // HOME points into the temporary folder and the XDG variables are removed, so anything the
        // child derives from them falls under that throwaway home.
        environment.insert(QStringLiteral("HOME"), temp.mkdir(QStringLiteral("home")));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        for (const QString& name : row.overrides)
            environment.insert(name, folder);
        const PadRun run = runPad({QStringLiteral("--self-check")}, environment);
        // Status 2 with empty standard output marks the refusal, and the message must name
        // QUENDRIL_NOTES_FOLDER even in the row where only that variable is set.
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
        EXPECT_TRUE(run.err.contains("QUENDRIL_NOTES_FOLDER")) << run.err.constData();
    }
}
