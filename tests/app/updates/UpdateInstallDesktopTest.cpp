/*
 * Drives a real update on an X desktop. A Releases fixture, made once per suite, creates two
 * signing keys and a certificate for 127.0.0.1. It starts a Python https server over a folder,
 * installs the build with cmake, and makes a signed build 2 and its archive with the tools
 * scripts. Each test makes its own build 1 and starts it with a test-run environment whose stderr
 * log is appended to a file. It presses keys with xdotool and waits for log lines, and publish
 * rewrites feed.json and update.zip between checks. Results are read from the folders' builds, the
 * Updates subfolders, the notes folder and /proc.
 */
#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilPad/updates/AppSwap.h"

#include "Eventually.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>

// An update of the real application as a user gets it: application folders laid out and signed
// by the release tools, the feed and the archive served over https on 127.0.0.1 (once from a
// file:// address instead), build 1 running on a desktop of its own and driven through its Help
// menu, and build 2 found running from the same place afterwards.
namespace {

const QString toolExe = QStringLiteral(QUENDRIL_TOOL_EXE);
const QString toolsDir = QStringLiteral(QUENDRIL_SOURCE_DIR "/tools");

// Failures are EXPECTs, so the caller carries on with whatever standard output was read.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120'000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a log not yet written counts as no lines.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT here returns only from writeFile.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The exit code is not checked. Output is trimmed because it is mostly window ids.
QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(15'000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The processes whose executable is `exe`, found as a user's `ps` would.
QList<qint64> processesRunning(const QString& exe)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(exe).absoluteFilePath();
    // Non-numeric /proc entries are skipped through isPid. A process whose exe link cannot be read
    // gives an empty target, which never equals `wanted`.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + u"/exe") == wanted)
            found << pid;
    }
    return found;
}

QString executableIn(const QString& app)
{
    return app + u'/' + QLatin1StringView(AppFolder::executable);
}

qint64 buildOf(const QString& app)
{
    const std::optional<AppSwap::BundleInfo> info = AppSwap::bundleInfo(app);
    // -1 marks a folder whose bundle info cannot be read, and no real build has that value.
    return info ? info->build : -1;
}

// What every test here shares, made once per run: the keys, a certificate for 127.0.0.1, the
// https server, the installed executable, and a signed build 2 with its archive.
struct Releases {
    TempDir temp;
    QString key = temp.filePath(QStringLiteral("update.key"));
    QString otherKey = temp.filePath(QStringLiteral("other.key"));
    QString certificate = temp.filePath(QStringLiteral("server.pem"));
    QString serverDir = temp.mkdir(QStringLiteral("server"));
    QString prefix = temp.filePath(QStringLiteral("prefix"));
    QString build2;
    QByteArray build2Zip;
    QProcess server;
    int port = 0;

    Releases()
    {
        run(toolExe, {QStringLiteral("update-keygen"), key});
        run(toolExe, {QStringLiteral("update-keygen"), otherKey});
        // The server starts before build 2 is made because build 2 carries feedURL, which needs
        // the port.
        startServer();
        // What `cmake --install` writes, with the library path that -DQUENDRIL_APP_FOLDER=ON
        // links in, so the folder runs on the libraries and plugins it carries.
        run(QStringLiteral("cmake"),
            {QStringLiteral("--install"), QStringLiteral(QUENDRIL_BINARY_DIR),
             QStringLiteral("--prefix"), prefix});
        // Sets the run path of the installed binary to $ORIGIN/../lib, resolved from the
        // executable's own folder.
        run(QStringLiteral("patchelf"),
            {QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"),
             QStringLiteral("$ORIGIN/../lib"), prefix + QStringLiteral("/bin/quendril-pad")});
        build2 =
            makeApp(temp.filePath(QStringLiteral("build2")), 2, QStringLiteral("2.0"), feedURL());
        const QString zip = temp.filePath(QStringLiteral("build2.zip"));
        // Zipped with the same tool a release uses, so build2Zip holds what publish serves.
        run(toolsDir + QStringLiteral("/zip-app-folder"), {build2, zip});
        build2Zip = readFile(zip);
    }

    ~Releases()
    {
        // Kills the Python server so it does not outlive the test program.
        server.kill();
        server.waitForFinished();
    }

    void startServer()
    {
        const QString serverKey = temp.filePath(QStringLiteral("server.key"));
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), serverKey,
             QStringLiteral("-out"), certificate});
        // Binding port 0 lets the system pick a free port. The script prints it as its first line
        // and flushes, so waitForReadyRead below sees it.
        const QString script = temp.write(QStringLiteral("serve.py"), R"(
import functools, http.server, ssl, sys
root, certificate, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
        server.start(QStringLiteral("/usr/bin/python3"),
                     {script, serverDir, certificate, serverKey});
        ASSERT_TRUE(server.waitForReadyRead(20'000)) << server.readAllStandardError().toStdString();
        // feedURL and publish's https addresses depend on this port, which is 0 until here.
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
    }

    QString feedURL() const { return QStringLiteral("https://127.0.0.1:%1/feed.json").arg(port); }

    // A signed application folder of `build` in the folder `out`, made by tools/make-app-folder
    // from the prefix.
    QString makeApp(const QString& out, int build, const QString& version,
                    const QString& feed) const
    {
        EXPECT_TRUE(QDir().mkpath(out));
        run(toolsDir + QStringLiteral("/make-app-folder"),
            {QStringLiteral("--prefix"), prefix, QStringLiteral("--out"), out,
             QStringLiteral("--build"), QString::number(build), QStringLiteral("--version"),
             version, QStringLiteral("--feed-url"), feed, QStringLiteral("--key"), key,
             QStringLiteral("--tool"), toolExe});
        // The application folder is created inside `out` under AppFolder::fileName.
        return out + u'/' + QLatin1StringView(AppFolder::fileName);
    }

    // Puts a feed for `zip` on the server, naming `build` and signed with `signingKey`, and the
    // archive beside it as update.zip: `zip` itself, or `served` in its place when given. The
    // archive's address is https, or file:// when `fileURLs`.
    void publish(const QByteArray& zip, int build, const QString& signingKey, bool fileURLs = false,
                 const std::optional<QByteArray>& served = std::nullopt) const
    {
        const QString zipPath = serverDir + QStringLiteral("/update.zip");
        // The feed is generated from the archive at zipPath, so that file must be written first.
        // When `served` is given it then overwrites the archive, so the bytes served differ from
        // those the feed was made from.
        writeFile(zipPath, zip);
        const QString url = fileURLs ? QUrl::fromLocalFile(zipPath).toString()
                                     : QStringLiteral("https://127.0.0.1:%1/update.zip").arg(port);
        writeFile(serverDir + QStringLiteral("/feed.json"),
                  run(toolExe, {QStringLiteral("update-feed"), zipPath, url,
                                QStringLiteral("%1.0").arg(build), QString::number(build),
                                QStringLiteral("2.0"), signingKey}));
        if (served)
            writeFile(zipPath, *served);
    }
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite, so the keys, install and build 2 are
// made once for every test in the suite.
Releases* releases = nullptr;

class UpdateInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { releases = new Releases; }
    static void TearDownTestSuite()
    {
        delete releases;
        releases = nullptr;
    }

    // Each test gets fresh support and notes folders and its own log. `updates` is where staged,
    // downloaded and previous folders are looked for.
    TempDir temp;
    QString support = temp.mkdir(QStringLiteral("support"));
    QString notes = temp.mkdir(QStringLiteral("notes"));
    QString logPath = temp.filePath(QStringLiteral("log.txt"));
    QString updates = support + QStringLiteral("/Updates");
    std::unique_ptr<QProcess> app;

    void TearDown() override
    {
        // Kills an app left running when a test stops early, so it does not outlive the test.
        if (app && app->state() != QProcess::NotRunning) {
            app->kill();
            app->waitForFinished();
        }
    }

    // Starts the application folder's executable in a test run, its log appended to logPath (a
    // file, so that a build started after this process ends can still write to it).
    void start(const QString& appFolder)
    {
        app = std::make_unique<QProcess>();
        // Starts from the system environment so the desktop session's variables reach the app,
        // then adds the test-run folders and the certificate as the test authority.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), support);
        environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), notes);
        environment.insert(QStringLiteral("QUENDRIL_LOG"), QStringLiteral("stderr"));
        environment.insert(QStringLiteral("QUENDRIL_TEST_CA_FILE"), releases->certificate);
        app->setProcessEnvironment(environment);
        app->setStandardOutputFile(QProcess::nullDevice());
        app->setStandardErrorFile(logPath, QIODevice::Append);
        app->start(executableIn(appFolder));
        ASSERT_TRUE(app->waitForStarted());
    }

    QString log() const { return QString::fromUtf8(readFile(logPath)); }

    // The main window, mapped and given the keyboard.
    QString focusWindow(qint64 pid) const
    {
        // --sync waits until a matching visible window exists. Only the first id is used if
        // several match.
        const QString window =
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                     QStringLiteral("--name"), QStringLiteral("Quendril Pad")})
                .section(u'\n', 0, 0);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // Clicks inside the window so it has the keyboard before keys are sent.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("click"),
                 QStringLiteral("1")});
        return window;
    }

    // Help ▸ the item `downs` below About: 1 is Check for Updates…, 2 Restart to Update (shown
    // only while an update is staged).
    static void helpMenu(int downs)
    {
        xdotool({QStringLiteral("key"), QStringLiteral("alt+h")});
        for (int i = 0; i < downs; ++i)
            xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Asks for a check through the menu and waits for the log line that ends it.
    void checkForUpdates(const QString& expectedLine)
    {
        // Counts the line before asking, so a line logged by an earlier check cannot satisfy this
        // one.
        const int before = log().count(expectedLine);
        helpMenu(1);
        ASSERT_EVENTUALLY_WITHIN(log().count(expectedLine) > before, 60'000)
            << "expected " << expectedLine.toStdString() << " in\n"
            << log().toStdString();
    }

    void typeASheet(const QString& text)
    {
        // Types slowly, then waits until a .txt sheet appears in the notes folder.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
        ASSERT_EVENTUALLY(!sheets().isEmpty());
    }

    // Every sheet's name and bytes.
    QMap<QString, QByteArray> sheets() const
    {
        QMap<QString, QByteArray> found;
        for (const QString& name : QDir(notes).entryList({QStringLiteral("*.txt")}, QDir::Files))
            found.insert(name, readFile(notes + u'/' + name));
        return found;
    }

    void expectNothingInstalled(const QString& appFolder) const
    {
        // A refusal must leave build 1 in place and no Staged, Download or Previous folder.
        EXPECT_EQ(buildOf(appFolder), 1);
        EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/Staged")));
        EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/Download")));
        EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/Previous")));
    }

    static QString versionOf(const QString& appFolder)
    {
        // Runs the folder's executable with --version as a separate process.
        return QString::fromUtf8(run(executableIn(appFolder), {QStringLiteral("--version")}))
            .trimmed();
    }
};

} // namespace

TEST_F(UpdateInstallTest, RefusedUpdatesInstallNothingAndAGoodOneRunsAfterRestartToUpdate)
{
    const QString appFolder = releases->makeApp(temp.filePath(QStringLiteral("apps")), 1,
                                                QStringLiteral("1.0"), releases->feedURL());
    ASSERT_EQ(versionOf(appFolder), "Quendril Pad 1.0 (build 1)");
    start(appFolder);
    focusWindow(app->processId());
    typeASheet(QStringLiteral("kept across the update"));
    const QMap<QString, QByteArray> sheetsBefore = sheets();

    QByteArray tampered = releases->build2Zip;
    // Flips the lowest bit of the middle byte. The feed is still made from the real archive, but
    // these altered bytes are what gets served.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QString build1Zip = temp.filePath(QStringLiteral("build1.zip"));
    run(toolsDir + QStringLiteral("/zip-app-folder"), {appFolder, build1Zip});
    struct Refusal {
        const char* name;
        QByteArray zip;
        int feedBuild;
        QString signingKey;
        std::optional<QByteArray> served;
        QString logLine;
    };
    // Each row has its own refusal reason. Build 1's archive under a feed naming build 2 is
    // refused as the wrong build. A feed naming build 0 is simply older than build 1 and ends as
    // up to date.
    const Refusal refusals[] = {
        {"an archive changed after signing", releases->build2Zip, 2, releases->key, tampered,
         QStringLiteral("update refused: wrongHash")},
        {"a feed signed with another key",
         releases->build2Zip,
         2,
         releases->otherKey,
         {},
         QStringLiteral("update refused: badSignature")},
        {"an older build under a newer feed",
         readFile(build1Zip),
         2,
         releases->key,
         {},
         QStringLiteral("update refused: wrongBuild")},
        {"a feed naming an older build",
         releases->build2Zip,
         0,
         releases->key,
         {},
         QStringLiteral("up to date (build 1)")},
    };
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(row.name);
        releases->publish(row.zip, row.feedBuild, row.signingKey, false, row.served);
        checkForUpdates(row.logLine);
        expectNothingInstalled(appFolder);
    }

    releases->publish(releases->build2Zip, 2, releases->key);
    checkForUpdates(QStringLiteral("staged build 2 (2.0)"));
    // The staged copy already holds build 2 while the installed folder still holds build 1.
    EXPECT_EQ(buildOf(updates + QStringLiteral("/Staged/Quendril Pad.app")), 2);
    EXPECT_EQ(buildOf(appFolder), 1) << "nothing changes while it runs";

    const qint64 oldPid = app->processId();
    // Item 2, Restart to Update, appears only once an update is staged. The app must exit with 0,
    // leave build 2 installed and keep build 1 under Previous.
    helpMenu(2);
    ASSERT_TRUE(app->waitForFinished(30'000));
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("installed build 2"))) << log().toStdString();
    EXPECT_EQ(buildOf(appFolder), 2);
    EXPECT_EQ(buildOf(updates + QStringLiteral("/Previous/Quendril Pad.app")), 1);
    EXPECT_EQ(versionOf(appFolder), "Quendril Pad 2.0 (build 2)");

    // Build 2 is started from the same place once build 1 has gone, on the same sheets.
    QList<qint64> relaunched;
    // `relaunched` is assigned inside the condition, so it holds the found processes once the wait
    // ends.
    ASSERT_EVENTUALLY_WITHIN(!(relaunched = processesRunning(executableIn(appFolder))).isEmpty(),
                             20'000);
    EXPECT_FALSE(relaunched.contains(oldPid));
    const qint64 newPid = relaunched.first();
    focusWindow(newPid);
    EXPECT_EQ(sheets(), sheetsBefore);
    // The saved state must still name the first sheet typed before the update.
    EXPECT_TRUE(readFile(support + QStringLiteral("/state.json"))
                    .contains(sheetsBefore.firstKey().toUtf8()));

    ::kill(pid_t(newPid), SIGTERM);
    EXPECT_EVENTUALLY(processesRunning(executableIn(appFolder)).isEmpty());
    EXPECT_EQ(sheets(), sheetsBefore);
}

TEST_F(UpdateInstallTest, AnUpdateFromAFileAddressGoesInAtQuitWithoutARestart)
{
    const QString feed = releases->serverDir + QStringLiteral("/feed.json");
    const QString appFolder =
        releases->makeApp(temp.filePath(QStringLiteral("apps")), 1, QStringLiteral("1.0"),
                          QUrl::fromLocalFile(feed).toString());
    releases->publish(releases->build2Zip, 2, releases->key, true);
    start(appFolder);
    focusWindow(app->processId());
    checkForUpdates(QStringLiteral("staged build 2 (2.0)"));

    // Ctrl+Q quits; the staged update is installed at quit, with no restart asked for.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app->waitForFinished(30'000));
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(buildOf(appFolder), 2);
    EXPECT_EQ(buildOf(updates + QStringLiteral("/Previous/Quendril Pad.app")), 1);
    EXPECT_EQ(versionOf(appFolder), "Quendril Pad 2.0 (build 2)");
    // Quit was not Restart to Update: nothing starts again.
    QTest::qWait(1500);
    EXPECT_TRUE(processesRunning(executableIn(appFolder)).isEmpty());
}
