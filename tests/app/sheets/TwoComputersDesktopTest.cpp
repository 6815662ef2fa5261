/*
 * Runs one end-to-end test in which two notes folders are kept in step by two Syncthing processes
 * on the loopback address, each folder with its own copy of the application driven by xdotool
 * keystrokes. Syncthing wraps one tool: the constructor generates its identity, configure writes
 * its config for the peer, start launches it and reads its ports back, and dial points it at the
 * peer through the REST API. App launches the application on one folder, places its window, types
 * into it and reads every sheet back through the export option. The test needs that order: both
 * configured, then both started, then dialed and connected, before either application starts.
 */
#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/session/AppState.h"

#include "Eventually.h"
#include "TempDir.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

// Two computers sharing one notes folder through a real sync tool: two Syncthing instances on
// 127.0.0.1 with homes and ports of their own, each keeping a notes folder in step, and the real
// application running on each folder, driven through the X server as a user would.
namespace {

// The wait given to each eventual check on the tools and the folders: tool startup, the
// connection, files arriving and tabs reloading.
constexpr int syncTimeout = 30000;

// Runs a program to its end and returns everything it printed. Input, when not empty, goes to
// standard input, which is then closed so a program that reads to end of file can finish. A
// program that fails to start or runs over 60 seconds records a non-fatal failure, but run still
// returns whatever output there is. exitCode, when given, receives the exit code.
QString run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            const QByteArray& input = {}, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged channels put standard error into readAll as well, so a message the tool prints on
    // either stream, such as the device id line, can be matched.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// Trimming drops the trailing newline, so a window id printed by one call compares equal to the id
// from another.
QString xdotool(const QStringList& arguments)
{
    return run(u"xdotool"_qs, arguments).trimmed();
}

// One computer's sync tool: everything it may reach is on 127.0.0.1, and it is configured
// before its first start, so it never announces itself, looks for relays, opens NAT mappings or
// asks for upgrades and usage reports.
class Syncthing {
public:
    // The identity is generated in the constructor because configure needs the device ids of both
    // sides before either tool starts. The API key is a fresh UUID so the test knows it without
    // reading anything the tool wrote.
    Syncthing(const TempDir& temp, const QString& name, const QString& notes)
        : m_home(temp.mkdir(name + u"-syncthing"_qs))
        , m_notes(notes)
        , m_apiKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        const QString out =
            run(u"syncthing"_qs,
                {u"generate"_qs, u"--home="_qs + m_home, u"--no-default-folder"_qs}, environment());
        // With no match a non-fatal failure is recorded and captured(1) gives an empty device id.
        const QRegularExpressionMatch match =
            QRegularExpression(u"Device ID: ([A-Z0-9-]+)"_qs).match(out);
        EXPECT_TRUE(match.hasMatch()) << out.toStdString();
        m_deviceId = match.captured(1);
        // The marker that tells the tool the folder is there, not an unmounted disk.
        QDir(m_notes).mkpath(u".stfolder"_qs);
    }
    // Asks the tool to stop and kills it if it is still running after five seconds; the last wait
    // reaps the process whichever way it ended.
    ~Syncthing()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    const QString& deviceId() const { return m_deviceId; }
    // Reads the file that start() sends the tool's output to. Before the first start, or when the
    // file cannot be opened, it returns an empty string. start() polls it for the port line, and
    // the failure messages print it.
    QString log() const
    {
        QFile file(m_home + u"/log.txt"_qs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Each tool takes ports the system hands it when it starts: ports picked beforehand could be
    // taken by anything else on the machine before the tool gets to them.
    void configure(const Syncthing& other)
    {
        // Both configs use the folder id notes and list both device ids, so each tool shares the
        // folder with the other. The GUI and the listener ask for port 0; start() and
        // listenAddress() read back the ports actually bound. Arguments: %1 the notes path, %2
        // this device, %3 the other device, %4 the API key. A rescan every 60 seconds and a
        // watcher delay of one second keep changes moving quickly.
        const QString config =
            u"<configuration version=\"36\">"
            u"<folder id=\"notes\" label=\"notes\" path=\"%1\" type=\"sendreceive\" "
            u"rescanIntervalS=\"60\" fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\" "
            u"ignorePerms=\"false\" autoNormalize=\"true\">"
            u"<filesystemType>basic</filesystemType>"
            u"<device id=\"%2\"></device><device id=\"%3\"></device>"
            u"<minDiskFree unit=\"%\">0</minDiskFree><markerName>.stfolder</markerName>"
            u"<maxConflicts>10</maxConflicts></folder>"
            u"<device id=\"%2\" name=\"%2\" compression=\"metadata\" introducer=\"false\">"
            u"<autoAcceptFolders>false</autoAcceptFolders></device>"
            u"<device id=\"%3\" name=\"%3\" compression=\"metadata\" introducer=\"false\">"
            u"<autoAcceptFolders>false</autoAcceptFolders></device>"
            u"<gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:0</address>"
            u"<apikey>%4</apikey><theme>default</theme></gui>"
            u"<options>"
            u"<listenAddress>tcp://127.0.0.1:0</listenAddress>"
            u"<globalAnnounceEnabled>false</globalAnnounceEnabled>"
            u"<localAnnounceEnabled>false</localAnnounceEnabled>"
            u"<relaysEnabled>false</relaysEnabled>"
            u"<natEnabled>false</natEnabled>"
            u"<startBrowser>false</startBrowser>"
            u"<urAccepted>-1</urAccepted><urSeen>3</urSeen>"
            u"<autoUpgradeIntervalH>0</autoUpgradeIntervalH>"
            u"<crashReportingEnabled>false</crashReportingEnabled>"
            u"<stunKeepaliveStartS>0</stunKeepaliveStartS>"
            u"<stunKeepaliveMinS>0</stunKeepaliveMinS>"
            u"<announceLANAddresses>false</announceLANAddresses>"
            u"<restartOnWakeup>false</restartOnWakeup>"
            u"<reconnectionIntervalS>1</reconnectionIntervalS>"
            u"<minHomeDiskFree unit=\"%\">0</minHomeDiskFree>"
            u"</options></configuration>"_qs.arg(m_notes, m_deviceId, other.m_deviceId, m_apiKey);
        // Replaces the config that generate wrote in the same home.
        QFile file(m_home + u"/config.xml"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config.toUtf8());
    }

    // Starts the tool with its output in log.txt, then waits, up to syncTimeout each, for the log
    // line naming the GUI port and for the REST API to report a listen address. rest() cannot
    // reach the tool until m_guiPort is set. An ASSERT here returns from start only, which is why
    // the test wraps each call in ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        m_process.setProcessEnvironment(environment());
        m_process.setStandardOutputFile(m_home + u"/log.txt"_qs);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(u"syncthing"_qs, {u"serve"_qs, u"--home="_qs + m_home, u"--no-browser"_qs,
                                          u"--no-restart"_qs, u"--no-upgrade"_qs});
        ASSERT_TRUE(m_process.waitForStarted());
        const QRegularExpression gui(u"GUI and API listening on 127\\.0\\.0\\.1:(\\d+)"_qs);
        ASSERT_EVENTUALLY_WITHIN(gui.match(log()).hasMatch(), syncTimeout) << log().toStdString();
        m_guiPort = gui.match(log()).captured(1).toUShort();
        ASSERT_EVENTUALLY_WITHIN(!listenAddress().isEmpty(), syncTimeout) << log().toStdString();
    }
    // Where the other computer reaches this one.
    QString listenAddress()
    {
        const QJsonArray addresses = rest("GET", u"/rest/system/status"_qs)
                                         .value(u"connectionServiceStatus"_qs)
                                         .toObject()
                                         .value(u"tcp://127.0.0.1:0"_qs)
                                         .toObject()
                                         .value(u"lanAddresses"_qs)
                                         .toArray();
        return addresses.isEmpty() ? QString() : addresses.first().toString();
    }
    void dial(Syncthing& other)
    {
        // Patches only the addresses of this tool's entry for the other device, leaving the rest
        // of the config that configure wrote. The test dials in both directions.
        const QJsonObject device{{u"addresses"_qs, QJsonArray{other.listenAddress()}}};
        rest("PATCH", u"/rest/config/devices/"_qs + other.m_deviceId,
             QJsonDocument(device).toJson(QJsonDocument::Compact));
    }

    // The REST API's answer, or an empty object when it does not answer.
    QJsonObject rest(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        // The path can carry its own query string, as in modifiedBy, so it is joined into the URL
        // text before the URL is parsed.
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_qs.arg(m_guiPort).arg(path)));
        request.setRawHeader("X-API-Key", m_apiKey.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // sendCustomRequest accepts any verb, which covers PATCH as well as GET.
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        // A local event loop blocks this call until the reply finishes, while Qt still delivers
        // the network events. A refused or failed request also finishes, leaving an empty body,
        // and fromJson of that gives the empty object.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // deleteLater frees the reply only on a later pass of the event loop, so reading it on the
        // next line still works.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // True only when the connections object has an entry for the other device id and that entry's
    // connected flag is set. An unanswered request reads as false.
    bool isConnectedTo(const Syncthing& other)
    {
        return rest("GET", u"/rest/system/connections"_qs)
            .value(u"connections"_qs)
            .toObject()
            .value(other.m_deviceId)
            .toObject()
            .value(u"connected"_qs)
            .toBool();
    }
    // The short device id of the computer that made the sheet's newest version.
    QString modifiedBy(const QString& name)
    {
        // The sheet name is percent-encoded because it may hold spaces or other characters a query
        // cannot carry. The global entry is the version the tools agree is newest, and its
        // modifiedBy is what the test compares with shortId().
        return rest("GET", u"/rest/db/file?folder=notes&file="_qs +
                               QString::fromUtf8(QUrl::toPercentEncoding(name)))
            .value(u"global"_qs)
            .toObject()
            .value(u"modifiedBy"_qs)
            .toString();
    }
    // The first seven characters of the device id, the form the test compares modifiedBy with.
    QString shortId() const { return m_deviceId.left(7); }
    // Stops or restarts keeping the folder in step; the computers stay connected, as two that
    // were apart and have just come together again.
    void setFolderPaused(bool paused)
    {
        // Only the paused field is patched; the rest of the folder config stays as configure wrote
        // it.
        rest("PATCH", u"/rest/config/folders/notes"_qs,
             paused ? R"({"paused": true})" : R"({"paused": false})");
    }
    bool isFolderPaused()
    {
        // Read back from the config, since the answer to the PATCH is not checked.
        return rest("GET", u"/rest/config/folders/notes"_qs).value(u"paused"_qs).toBool();
    }

private:
    // HOME points at the tool's own folder so the tool does not read the user's home. The three
    // variables turn off upgrades, the default folder and restarts, and the constructor passes
    // them to generate too.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, m_home);
        environment.insert(u"STNOUPGRADE"_qs, u"1"_qs);
        environment.insert(u"STNODEFAULTFOLDER"_qs, u"1"_qs);
        environment.insert(u"STNORESTART"_qs, u"1"_qs);
        return environment;
    }

    QString m_home;
    QString m_notes;
    // Zero until start() reads the port from the log.
    quint16 m_guiPort = 0;
    // Sent on every request in the X-API-Key header, and written into the config by configure.
    QString m_apiKey;
    QString m_deviceId;
    // The running tool, stopped by the destructor.
    QProcess m_process;
    // Shared by every rest() call.
    QNetworkAccessManager m_network;
};

// One computer's application: a test run on its notes folder, its log on standard error.
class App {
public:
    // The support folder is created now, while the export path is only named: sheets() removes it
    // and exports into it on each call.
    App(const TempDir& temp, const QString& name, QString notes)
        : m_support(temp.mkdir(name + u"-support"_qs))
        , m_notes(std::move(notes))
        , m_export(temp.filePath(name + u"-export"_qs))
    {
    }
    // Kills the application outright, where the tool is first asked to stop.
    ~App()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Points the application at this computer's support and notes folders and sends its log to
    // standard error. Restoring the key and exporting run with the same environment, so they act
    // with this computer's key on this computer's folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUENDRIL_APP_SUPPORT"_qs, m_support);
        environment.insert(u"QUENDRIL_NOTES_FOLDER"_qs, m_notes);
        environment.insert(u"QUENDRIL_LOG"_qs, u"stderr"_qs);
        return environment;
    }
    const QString& support() const { return m_support; }

    // Side by side, so that a click meant for one window never lands on the other.
    void start(int left)
    {
        m_process.setProcessEnvironment(environment());
        // Standard error is collected into m_log, which reloads() counts and failure messages
        // print.
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_log += QString::fromUtf8(m_process.readAllStandardError()); });
        // QUENDRIL_PAD_EXE is the executable's path, given when the test is built.
        m_process.start(QStringLiteral(QUENDRIL_PAD_EXE), {});
        ASSERT_TRUE(m_process.waitForStarted());
        // All conditions: either alone would find the other computer's window too.
        m_window =
            xdotool({u"search"_qs, u"--all"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--pid"_qs,
                     QString::number(m_process.processId()), u"--name"_qs, u"Quendril Pad"_qs})
                .section(u'\n', 0, 0);
        // An empty id means no window matched, and every later xdotool call here needs it.
        ASSERT_FALSE(m_window.isEmpty());
        // 760 wide at x = left; with the other application started at 800, the two windows leave a
        // 40-pixel gap.
        xdotool({u"windowsize"_qs, u"--sync"_qs, m_window, u"760"_qs, u"800"_qs});
        xdotool({u"windowmove"_qs, u"--sync"_qs, m_window, QString::number(left), u"50"_qs});
    }
    // Types at the end of the front sheet, as the user would after clicking into the window.
    void typeAtEnd(const QString& text)
    {
        // The keys go wherever the focus is, so the window must have it first.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Each try activates the window, clicks inside it at 300,300 and checks the active
            // window id. qWaitFor repeats the whole try until the ids match or its timeout ends.
            xdotool({u"windowactivate"_qs, u"--sync"_qs, m_window});
            xdotool({u"mousemove"_qs, u"--window"_qs, m_window, u"300"_qs, u"300"_qs, u"click"_qs,
                     u"1"_qs});
            return xdotool({u"getactivewindow"_qs}) == m_window;
        })) << "window "
            << m_window.toStdString() << " never got the focus";
        // ctrl+End moves the caret to the end of the whole sheet, whatever line the click left it
        // on.
        xdotool({u"key"_qs, u"ctrl+End"_qs});
        // 15 milliseconds between keys.
        xdotool({u"type"_qs, u"--delay"_qs, u"15"_qs, text});
    }
    // Counts the lines the application logs when it reloads a sheet changed from outside; the test
    // waits on this to know a synced file was taken into an open tab.
    int reloads() const { return int(m_log.count(u"outside change: reloaded"_qs)); }
    const QString& log() const { return m_log; }

    // Every sheet of the folder by name, opened with this computer's key.
    std::map<QString, QString> sheets() const
    {
        // The last export is cleared first, so a sheet that has gone since then does not linger.
        // The export runs as this computer, so each sheet is opened with this computer's key. Only
        // .txt files are read, keyed by file name, and a file that will not open is left out.
        TempDir::removeTree(m_export);
        run(QStringLiteral(QUENDRIL_PAD_EXE), {u"--export-plain"_qs, m_export}, environment());
        std::map<QString, QString> all;
        const QDir folder(m_export);
        for (const QString& name : folder.entryList({u"*.txt"_qs}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all[name] = QString::fromUtf8(file.readAll());
        }
        return all;
    }
    // The texts without their names, sorted, so checks do not depend on what the files are called.
    // For example, a sheet and its conflict copy give both texts in sorted order.
    QStringList texts() const
    {
        QStringList all;
        for (const auto& [name, text] : sheets())
            all.append(text);
        all.sort();
        return all;
    }

private:
    QString m_support;
    QString m_notes;
    QString m_export;
    QProcess m_process;
    QString m_window;
    QString m_log;
};

// The sheet files of a folder (no sync tool files), each with its bytes.
std::map<QString, QByteArray> folderBytes(const QString& folder)
{
    // Holds raw bytes, so two equal maps mean the tool copied the sealed files unchanged. Only
    // .txt files are listed; the .stfolder marker is a folder and is not.
    std::map<QString, QByteArray> all;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({u"*.txt"_qs}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all[name] = file.readAll();
    }
    return all;
}

// Lists every file, hidden ones included, with its size, so a failure message shows files
// folderBytes leaves out.
QString names(const QString& folder)
{
    QString all;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        all += file.fileName() + u" ("_qs + QString::number(file.size()) + u" bytes) "_qs;
    return all;
}

// What each tool knows of the other, when they do not come together.
std::string connectionDiagnosis(Syncthing& a, Syncthing& b)
{
    // Prints both tools' connection tables and both logs, for when the two never connect.
    const auto connections = [](Syncthing& sync) {
        return QString::fromUtf8(
            QJsonDocument(sync.rest("GET", u"/rest/system/connections"_qs)).toJson());
    };
    const QString text = u"\nA is "_qs + a.deviceId() + u", B is "_qs + b.deviceId() +
                         u"\nA's connections: "_qs + connections(a) + u"\nB's connections: "_qs +
                         connections(b) + u"\nA's tool:\n"_qs + a.log() + u"\nB's tool:\n"_qs +
                         b.log();
    return text.toStdString();
}

} // namespace

// The stages are named by SCOPED_TRACE, and each stage starts from the state the previous one
// left.
TEST(TwoComputers, TypingReachesTheOtherComputerAndTypingOnBothKeepsBothTexts)
{
    TempDir temp;
    const QString notesA = temp.mkdir(u"a-notes"_qs);
    const QString notesB = temp.mkdir(u"b-notes"_qs);
    // Both tools exist before either is configured, since each config names the other's device id.
    Syncthing syncA(temp, u"a"_qs, notesA);
    Syncthing syncB(temp, u"b"_qs, notesB);
    syncA.configure(syncB);
    syncB.configure(syncA);
    ASSERT_NO_FATAL_FAILURE(syncA.start());
    ASSERT_NO_FATAL_FAILURE(syncB.start());
    // Both tools must be started first: dial reads the other side's listen address.
    syncA.dial(syncB);
    syncB.dial(syncA);
    ASSERT_EVENTUALLY_WITHIN(syncA.isConnectedTo(syncB) && syncB.isConnectedTo(syncA), syncTimeout)
        << connectionDiagnosis(syncA, syncB);

    App appA(temp, u"a"_qs, notesA);
    App appB(temp, u"b"_qs, notesB);
    // Gathers what both applications and both tools know; it is built only when a wait fails.
    const auto diagnosis = [&] {
        const auto status = [](Syncthing& sync) {
            return QString::fromUtf8(
                QJsonDocument(sync.rest("GET", u"/rest/db/status?folder=notes"_qs)).toJson());
        };
        const QString text = u"\nA is "_qs + syncA.shortId() + u", B is "_qs + syncB.shortId() +
                             u", newest version by "_qs +
                             syncA.modifiedBy(folderBytes(notesA).begin()->first) + u"\nA: "_qs +
                             names(notesA) + u"\nB: "_qs + names(notesB) + u"\nA's log:\n"_qs +
                             appA.log() + u"\nB's log:\n"_qs + appB.log() + u"\nA's folder: "_qs +
                             status(syncA) + u"\nB's folder: "_qs + status(syncB) +
                             u"\nA's tool:\n"_qs + syncA.log() + u"\nB's tool:\n"_qs + syncB.log();
        return text.toStdString();
    };

    SCOPED_TRACE("a sheet written on A arrives on B sealed as it was");
    // A's window goes at x 0, B's later at 800.
    appA.start(0);
    appA.typeAtEnd(u"from a"_qs);
    // The first keystrokes create exactly one sheet file.
    ASSERT_EVENTUALLY_WITHIN(folderBytes(notesA).size() == 1, syncTimeout);
    const QString sheet = folderBytes(notesA).begin()->first;
    // Equal bytes in both folders, still sealed on B, show that the tool carried the sealed file
    // and nothing decrypted it on the way.
    ASSERT_EVENTUALLY_WITHIN(folderBytes(notesB) == folderBytes(notesA), syncTimeout);
    EXPECT_TRUE(SheetCipher::isEncrypted(folderBytes(notesB).begin()->second));

    SCOPED_TRACE("B takes A's key with --restore-key and opens the sheet");
    // A's key file from its support folder is piped into B's --restore-key, trimmed and ended with
    // one newline; exit code 0 means B now holds A's key.
    QFile keyFile(appA.support() + u"/dev-sheet-key.txt"_qs);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    int restored = -1;
    const QString restoreOutput =
        run(QStringLiteral(QUENDRIL_PAD_EXE), {u"--restore-key"_qs}, appB.environment(),
            keyFile.readAll().trimmed() + '\n', &restored);
    ASSERT_EQ(restored, 0) << restoreOutput.toStdString();
    // A state file with one tab on the synced sheet, saved before B starts, makes B open that
    // sheet at launch, so B has an open tab for the reload checks.
    AppState state;
    state.tabs.append(TabState{notesB + u'/' + sheet, 0, 0, false, std::nullopt});
    ASSERT_TRUE(state.save(appB.support() + u"/state.json"_qs));
    appB.start(800);
    // texts() exports with B's key, which can now open A's sheet.
    EXPECT_EQ(appB.texts(), QStringList{u"from a"_qs});

    SCOPED_TRACE("typing on A appears in B's open tab");
    appA.typeAtEnd(u", more from a"_qs);
    // B's open tab can take A's new text in only by a reload.
    ASSERT_EVENTUALLY_WITHIN(appB.reloads() >= 1, syncTimeout) << diagnosis();
    // Typed at the end of what B's tab shows: only A's text there makes this the file's text.
    appB.typeAtEnd(u", then b"_qs);
    EXPECT_EVENTUALLY_EQ(appB.texts(), QStringList{u"from a, more from a, then b"_qs});
    // The newest version is B's, so the change reached the folder through B's typing and not as a
    // copy of A's.
    EXPECT_EVENTUALLY_EQ(syncB.modifiedBy(sheet), syncB.shortId());
    // Back on A, the folder must match B's and A's tab must have reloaded at least once.
    ASSERT_EVENTUALLY_WITHIN(folderBytes(notesA) == folderBytes(notesB) && appA.reloads() >= 1,
                             syncTimeout)
        << diagnosis();

    SCOPED_TRACE("both type into the sheet while apart; both texts are kept on both sides");
    syncA.setFolderPaused(true);
    syncB.setFolderPaused(true);
    // Both must report paused before anyone types, or one edit could cross before the pause took
    // hold.
    ASSERT_EVENTUALLY_WITHIN(syncA.isFolderPaused() && syncB.isFolderPaused(), syncTimeout);
    appA.typeAtEnd(u" +A"_qs);
    appB.typeAtEnd(u" +B"_qs);
    // Each text is the agreed text plus that side's own ending.
    const QString textA = u"from a, more from a, then b +A"_qs;
    const QString textB = u"from a, more from a, then b +B"_qs;
    ASSERT_EVENTUALLY_WITHIN(appA.texts() == QStringList{textA}, syncTimeout);
    ASSERT_EVENTUALLY_WITHIN(appB.texts() == QStringList{textB}, syncTimeout);
    syncA.setFolderPaused(false);
    syncB.setFolderPaused(false);
    // At least two files after resuming: one version stays under the sheet's name and the other
    // comes as a conflict copy, and both must reach both folders.
    ASSERT_EVENTUALLY_WITHIN(
        folderBytes(notesA).size() >= 2 && folderBytes(notesA) == folderBytes(notesB), syncTimeout)
        << diagnosis();
    // No reload loop: once in step (the tabs take the last file events in within a second or
    // two), the tabs and the tool leave the files alone.
    QTest::qWait(2500);
    // Counts taken once things settle; the six-second wait that follows must add none.
    const int reloadsA = appA.reloads();
    const int reloadsB = appB.reloads();
    QTest::qWait(6000);
    EXPECT_EQ(appA.reloads(), reloadsA) << appA.log().toStdString();
    EXPECT_EQ(appB.reloads(), reloadsB) << appB.log().toStdString();
    // At most six reloads on both sides together over the whole test.
    EXPECT_LE(reloadsA + reloadsB, 6);
    EXPECT_EQ(folderBytes(notesA), folderBytes(notesB));

    // Each side must show both texts, whichever file each ended up in.
    for (App* app : {&appA, &appB}) {
        const QStringList texts = app->texts();
        EXPECT_TRUE(texts.contains(textA)) << texts.join(u" | "_qs).toStdString();
        EXPECT_TRUE(texts.contains(textB)) << texts.join(u" | "_qs).toStdString();
    }
}
