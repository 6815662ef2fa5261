/*
 * Builds the Debian package once per suite with tools/make-package, unpacks it with dpkg -x into a
 * temporary root, and checks the result in several ways. The checks are lintian, the desktop-file,
 * AppStream and man validators, the unpacked executable's --version and --help output, the hicolor
 * icon sizes, and the agreement between the desktop entry, the metainfo and the single-instance
 * bus name. SetUpTestSuite has to succeed first, because every test reads the static deb path or
 * the unpacked root it fills in. TearDownTestSuite deletes the temporary folder that holds both.
 * External tools go through run(), which gathers the exit status and both output streams as text.
 */
#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilPad/shell/SingleInstance.h"

#include "TempDir.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The Debian package as tools/make-package builds it from this build, checked by the tools a
// distribution checks it with, then unpacked into a throwaway root and run.
namespace {

// Outcome of one external tool run.
struct ToolRun {
    // Stays -1 unless the process ended normally, so a crash or a timeout never compares equal to
    // an exit code of 0.
    int status = -1;
    QString out;
    QString err;
};

// Closes the child's stdin straight after starting, so a tool that reads input sees end of file
// instead of waiting. It then waits up to 300000 ms (five minutes) and records a failure naming
// the program if the tool has not finished by then.
ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(300'000)) << program.toStdString();
    // QProcess's exit code only means something after a normal exit, so a crashed tool is reported
    // as -1 instead.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString readFile(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty string, so the later key and content checks
    // fail instead of the test stopping.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One key of the [Desktop Entry] group.
QString desktopKey(const QString& entry, const QString& key)
{
    // Builds "^Key=(.*)$" with multiline matching, so ^ and $ match at every line, and escapes the
    // key so its characters count literally. For example, "Exec" on the line "Exec=quendril-pad"
    // captures "quendril-pad".
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(key) +
                                      QStringLiteral("=(.*)$"),
                                  QRegularExpression::MultilineOption);
    // Only the text before the first "[Desktop Action" header is searched, so an action's own
    // Exec= line can't be taken for the main entry's. With no action groups, section returns the
    // whole text.
    const QString group = entry.section(QStringLiteral("\n[Desktop Action"), 0, 0);
    // A missing key gives an empty capture. If a key repeats, its first line wins.
    return line.match(group).captured(1);
}

class PackageTest : public ::testing::Test {
protected:
    // Created in SetUpTestSuite and shared by every test in the suite, together with deb and root.
    static inline TempDir* temp = nullptr;
    static inline QString deb;
    static inline QString root;

    static void SetUpTestSuite()
    {
        temp = new TempDir;
        // make-package gets the build folder and an output folder inside the temporary folder. Its
        // standard output is expected to end with the path of the package it wrote.
        const ToolRun made =
            run(QStringLiteral(QUENDRIL_SOURCE_DIR "/tools/make-package"),
                {QStringLiteral(QUENDRIL_BINARY_DIR), temp->filePath(QStringLiteral("out"))});
        // A fatal assertion returns from SetUpTestSuite at once, leaving deb and root unset.
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
        // Trims, then keeps only the last line. Progress lines followed by the path give just the
        // path.
        deb = made.out.trimmed().section(u'\n', -1);
        root = temp->filePath(QStringLiteral("root"));
        // dpkg -x only extracts the package's files into root, without installing it or running
        // its maintainer scripts.
        const ToolRun unpacked = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root});
        ASSERT_EQ(unpacked.status, 0) << unpacked.err.toStdString();
    }

    static void TearDownTestSuite()
    {
        delete temp;
        temp = nullptr;
    }

    // Maps a path under /usr to the unpacked tree. For example, "bin/quendril-pad" becomes root +
    // "/usr/bin/quendril-pad".
    static QString installed(const QString& path) { return root + QStringLiteral("/usr/") + path; }
};

} // namespace

TEST_F(PackageTest, LintianFindsNoErrors)
{
    const ToolRun lintian =
        run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb});
    EXPECT_EQ(lintian.status, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    EXPECT_FALSE(lintian.out.contains(QStringLiteral("E: "))) << lintian.out.toStdString();
}

TEST_F(PackageTest, TheUnpackedExecutableRunsAndHasNoUpdater)
{
    const QString exe = installed(QStringLiteral("bin/quendril-pad"));
    const ToolRun version = run(exe, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    // The whole output is compared, trailing newline included, against the version compiled into
    // this test.
    EXPECT_EQ(version.out, QStringLiteral("Quendril Pad " QUENDRIL_VERSION "\n"));
    // The distribution updates it: no application folder, so no update configuration.
    EXPECT_FALSE(AppFolder::containing(exe));
    // Walks every file of the unpacked tree. Any file named Info.plist anywhere fails the check.
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        EXPECT_NE(files.next().section(u'/', -1), QStringLiteral("Info.plist"));
}

TEST_F(PackageTest, DesktopFilesPassTheirValidators)
{
    // One validator run. name labels its failures through SCOPED_TRACE.
    struct Check {
        const char* name;
        QString program;
        QStringList arguments;
    };
    // The application id was chosen as local.quendrilpad; AppStream would like a public domain.
    const Check checks[] = {
        {"desktop entry",
         QStringLiteral("desktop-file-validate"),
         {installed(QStringLiteral("share/applications/local.quendrilpad.desktop"))}},
        {"metainfo",
         QStringLiteral("appstreamcli"),
         {QStringLiteral("validate"), QStringLiteral("--no-net"),
          QStringLiteral("--override=cid-desktopapp-is-not-rdns=info"),
          installed(QStringLiteral("share/metainfo/local.quendrilpad.metainfo.xml"))}},
        {"man page",
         QStringLiteral("man"),
         {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
          QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"),
          installed(QStringLiteral("share/man/man1/quendril-pad.1.gz"))}},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        const ToolRun result = run(check.program, check.arguments);
        EXPECT_EQ(result.status, 0) << result.out.toStdString() << result.err.toStdString();
        // desktop-file-validate's hints and man's warnings leave the status at 0.
        EXPECT_EQ(result.err, QString());
        EXPECT_FALSE(result.out.contains(QStringLiteral("hint:"))) << result.out.toStdString();
    }
}

TEST_F(PackageTest, TheManPageCoversFilesEnvironmentAndTheRecoveryKey)
{
    // MANWIDTH 200 has man lay the page out wide, so long option and variable names are not broken
    // across lines and contains() can find them whole.
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    man.setProcessEnvironment(environment);
    man.start(
        QStringLiteral("man"),
        {QStringLiteral("-l"), installed(QStringLiteral("share/man/man1/quendril-pad.1.gz"))});
    // Waits up to 30 s. The exit status is not checked; only the page text is.
    ASSERT_TRUE(man.waitForFinished(30'000));
    const QString page = QString::fromUtf8(man.readAllStandardOutput());
    for (const QString& expected :
         {QStringLiteral("FILES"), QStringLiteral("ENVIRONMENT"), QStringLiteral("--restore-key"),
          QStringLiteral("--export-plain"), QStringLiteral("QUENDRIL_APP_SUPPORT"),
          QStringLiteral("settings.json"), QStringLiteral("Quendril Pad " QUENDRIL_VERSION)}) {
        SCOPED_TRACE(expected.toStdString());
        EXPECT_TRUE(page.contains(expected));
    }
    // Every option the program lists is on the page.
    const QString help =
        run(installed(QStringLiteral("bin/quendril-pad")), {QStringLiteral("--help")}).out;
    // Matches an indented line that starts with an option. "  --list  List notes" captures
    // "--list". Options mentioned inside descriptions, not at the start of a line, are not
    // collected.
    const QRegularExpression option(QStringLiteral("^\\s+(--[a-z-]+)"),
                                    QRegularExpression::MultilineOption);
    // Each option found in --help must occur somewhere in the rendered page.
    for (auto match = option.globalMatch(help); match.hasNext();) {
        const QString name = match.next().captured(1);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(page.contains(name));
    }
}

TEST_F(PackageTest, IconsAtEveryHicolorSize)
{
    EXPECT_TRUE(QFile::exists(
        installed(QStringLiteral("share/icons/hicolor/scalable/apps/local.quendrilpad.svg"))));
    // QImageReader reads just enough of the file to report its format and size. A missing file
    // gives an empty format and an invalid size, failing both checks.
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        QImageReader png(installed(
            QStringLiteral("share/icons/hicolor/%1x%1/apps/local.quendrilpad.png").arg(size)));
        EXPECT_EQ(png.format(), "png");
        // Each PNG must be square at the size its folder names. For example, 48x48/ must hold a 48
        // by 48 image.
        EXPECT_EQ(png.size(), QSize(size, size));
    }
}

TEST_F(PackageTest, TheDesktopEntryTheMetainfoAndTheBusNameNameOneApplication)
{
    const QString entry =
        readFile(installed(QStringLiteral("share/applications/local.quendrilpad.desktop")));
    // The same id must appear as the window class, the icon name and this process's
    // single-instance bus name. Exec must be the bare command name.
    const QString id = QStringLiteral("local.quendrilpad");
    EXPECT_EQ(desktopKey(entry, QStringLiteral("StartupWMClass")), id);
    EXPECT_EQ(desktopKey(entry, QStringLiteral("Icon")), id);
    EXPECT_EQ(desktopKey(entry, QStringLiteral("Exec")), QStringLiteral("quendril-pad"));
    EXPECT_EQ(SingleInstance::Endpoint::current().busName, id);
    const QString metainfo =
        readFile(installed(QStringLiteral("share/metainfo/local.quendrilpad.metainfo.xml")));
    // The metainfo must name the id both as its component id and as the launchable desktop file.
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>") + id + QStringLiteral("</id>")));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">") + id +
                                  QStringLiteral(".desktop</launchable>")));
    // The newest release listed is this version.
    const QRegularExpression release(QStringLiteral("<release version=\"([^\"]+)\""));
    // match() returns the first <release> element in the file. Its version must equal the version
    // this test was built with.
    EXPECT_EQ(release.match(metainfo).captured(1), QStringLiteral(QUENDRIL_VERSION));

    // The launcher's actions are the running instance's org.freedesktop.Application actions.
    EXPECT_EQ(desktopKey(entry, QStringLiteral("Actions")),
              QStringLiteral("new-sheet;quick-note;"));
    // Each action needs its own group header and an Exec line ending in a newline. For new-sheet
    // that is "Exec=quendril-pad --new-sheet\n".
    for (const QString& action : {QStringLiteral("new-sheet"), QStringLiteral("quick-note")}) {
        SCOPED_TRACE(action.toStdString());
        EXPECT_TRUE(entry.contains(QStringLiteral("[Desktop Action ") + action + u']'));
        EXPECT_TRUE(entry.contains(QStringLiteral("Exec=quendril-pad --") + action + u'\n'));
    }
}
