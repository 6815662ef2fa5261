/*
 * Tests SingleInstance, which lets one launch claim the role of the running instance and lets
 * later launches hand it a message, over both a session D-Bus name and a Unix socket in a private
 * runtime folder. Other launches are real processes: Launch re-runs this test binary filtered to
 * the disabled SingleInstanceChild test, which reads QUENDRIL_INSTANCE_CHILD and related variables
 * and prints one line per outcome for the parent to read back. TransportTest points
 * XDG_RUNTIME_DIR at a fresh folder and, for the socket transport, removes the bus address, so
 * each row runs on one transport. record turns callbacks into text lines, so received messages
 * compare as strings.
 */
#include "QuendrilPad/shell/SingleInstance.h"

#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilPad/shell/ActivationToken.h"
#include "QuendrilPad/shell/AppPaths.h"

#include "Eventually.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A uid that is not ours, for the places that belong to someone else.
constexpr uid_t otherUser = 65534;

// Activate and action lines end with both token fields, which are empty when absent. An action
// new-text with parameter "kept" and no tokens gives "action new-text [kept] token= startup=".
// Open lists its URIs joined with '|'.
QString describe(const InstanceMessage& message)
{
    const QString tokens =
        QStringLiteral(" token=%1 startup=%2")
            .arg(message.platformData.value(ActivationToken::activationTokenKey).toString(),
                 message.platformData.value(ActivationToken::desktopStartupIdKey).toString());
    switch (message.kind) {
    case InstanceMessage::Kind::activate:
        return u"activate" + tokens;
    case InstanceMessage::Kind::action: {
        QStringList parameters;
        for (const QVariant& parameter : message.parameters)
            parameters << parameter.toString();
        return u"action " + message.name + u" [" + parameters.join(u'|') + u']' + tokens;
    }
    case InstanceMessage::Kind::open:
        return u"open " + message.uris.join(u'|');
    }
    return {};
}

QString deliveryName(SingleInstance::Delivery delivery)
{
    switch (delivery) {
    case SingleInstance::Delivery::delivered:
        return QStringLiteral("delivered");
    case SingleInstance::Delivery::noneRunning:
        return QStringLiteral("none running");
    case SingleInstance::Delivery::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// Records every message an instance receives, described as text; actions get `answer`.
void record(SingleInstance& instance, QStringList& received,
            SingleInstance::Answer answer = SingleInstance::Answer::taken)
{
    // The callbacks hold received by reference, so the list must outlive every call the instance
    // makes.
    instance.onActivate = [&](const QVariantMap& data) {
        InstanceMessage message;
        message.platformData = data;
        received << describe(message);
    };
    // answer is captured by value and returned for every action, which lets a test make the
    // instance refuse.
    instance.onAction = [&received, answer](const QString& name, const QVariantList& parameters,
                                            const QVariantMap& data) {
        InstanceMessage message;
        message.kind = InstanceMessage::Kind::action;
        message.name = name;
        message.parameters = parameters;
        message.platformData = data;
        received << describe(message);
        return answer;
    };
    instance.onOpen = [&](const QStringList& uris) {
        received << describe(InstanceMessage::open(uris));
    };
}

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The message a child sends, named by QUENDRIL_CHILD_MESSAGE.
InstanceMessage childMessage()
{
    // "action" sends new-text with the decoded QUENDRIL_CHILD_TEXT, and "open" sends two fixed
    // URIs. Any other value, including an unset variable, sends an Activate.
    const QString kind = qEnvironmentVariable("QUENDRIL_CHILD_MESSAGE");
    // Percent-encoded UTF-8, since the environment cannot hold a NUL.
    if (kind == u"action")
        return InstanceMessage::action(
            QStringLiteral("new-text"),
            {QString::fromUtf8(QByteArray::fromPercentEncoding(
                qEnvironmentVariable("QUENDRIL_CHILD_TEXT").toUtf8()))});
    if (kind == u"open")
        return InstanceMessage::open({QStringLiteral("file:///a.txt"), QStringLiteral("b")});
    return InstanceMessage::activate();
}

// Another launch of the application, as a process of its own: this test binary running only the
// child's body below.
class Launch {
public:
    // Starts this same executable with a GoogleTest filter, plus the flag that runs disabled
    // tests, so only the child body runs. Its stderr is forwarded to this test's stderr. withBus
    // false removes the bus address, so the child can only use the socket.
    explicit Launch(const QString& mode, const std::map<QString, QString>& variables = {},
                    bool withBus = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUENDRIL_INSTANCE_CHILD"), mode);
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        if (!withBus)
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=SingleInstanceChild.DISABLED_Run")});
    }
    // Kills a child that is still running, so a failed assertion in the parent doesn't leave a
    // launch behind.
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    [[nodiscard]] bool hasFinished() const { return m_process.state() == QProcess::NotRunning; }
    // The child's own lines, without GoogleTest's.
    [[nodiscard]] QStringList lines()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList lines;
        for (const QString& line : m_output.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(u'[') && !line.startsWith(u"Note:") &&
                !line.startsWith(u"Running main"))
                lines << line;
        }
        return lines;
    }
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QString m_output;
};

bool waitForAll(std::initializer_list<Launch*> launches)
{
    // qWaitFor keeps processing this process's events while it polls for up to 20 s. That lets an
    // instance claimed here answer the children it is waiting for.
    return QTest::qWaitFor(
        [&] {
            return std::all_of(launches.begin(), launches.end(),
                               [](Launch* launch) { return launch->hasFinished(); });
        },
        20000);
}

// Leaves a socket file behind with nobody listening, as a crashed instance does.
void makeStaleSocket(const QString& path)
{
    // bind creates the socket file. Closing without unlinking leaves the file with nobody
    // listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // Copies the path without its terminator into the zeroed address. The path must be shorter
    // than sun_path.
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

uid_t ownerOf(const QString& path)
{
    struct stat info {};
    // lstat, so a link is reported by its own owner. A missing path gives uid_t(-1).
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

enum class Transport { bus, socket };

// Puts the test on one transport: the private session bus, or no bus and a runtime folder of
// the test's own for the socket.
class TransportTest : public TempDirTest {
protected:
    void use(Transport transport)
    {
        m_transport = transport;
        const QString runtime = temp.mkdir(QStringLiteral("run"));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        environment.set("XDG_RUNTIME_DIR", runtime);
        if (transport == Transport::socket)
            environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    }
    [[nodiscard]] bool withBus() const { return m_transport == Transport::bus; }

    ScopedEnvironment environment;

private:
    Transport m_transport = Transport::bus;
};

struct TransportRow {
    const char* name;
    Transport transport;
};
// Every test that loops over transports runs its whole body once per row, bus first.
constexpr TransportRow transports[] = {{"session bus", Transport::bus},
                                       {"local socket without a bus", Transport::socket}};

} // namespace

// The body of another launch, run in a child process by `Launch` (QUENDRIL_INSTANCE_CHILD):
// "claim" claims as a launch does and then either waits for one message or hands over an
// Activate; "send" sends the message named by QUENDRIL_CHILD_MESSAGE. It prints what happened,
// one line each.
TEST(SingleInstanceChild, DISABLED_Run)
{
    const QString mode = qEnvironmentVariable("QUENDRIL_INSTANCE_CHILD");
    // The test is disabled, so a normal run never reaches it. If it is run explicitly without the
    // variable, it skips.
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child of the single-instance tests";
    if (mode == u"claim") {
        SingleInstance instance;
        QStringList received;
        record(instance, received);
        // Holds the delivery of the most recent send, which the losing launch prints. It stays
        // noneRunning if no send happens.
        auto last = SingleInstance::Delivery::noneRunning;
        // Claims, or hands an Activate to the running instance by sending it with a 10 s timeout.
        const auto start = instance.claimOrHandOver(
            InstanceMessage::activate(), [&](const InstanceMessage& message) {
                return last = SingleInstance::send(message, 10s);
            });
        if (start == SingleInstance::Start::first) {
            say(QStringLiteral("won"));
            // The winner waits up to 15 s for the other launch's message, then prints each
            // received line after "won".
            ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 15000));
            say(received.join(u'\n'));
        } else {
            say(u"lost " + deliveryName(last));
        }
        return;
    }
    // "send" mode prints only the delivery: delivered, none running or failed.
    say(deliveryName(SingleInstance::send(childMessage(), 10s)));
}

class SingleInstanceTest : public TransportTest {};

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheFirstInstancesCallbacks)
{
    struct Row {
        const char* name;
        const char* message;
        std::map<QString, QString> variables;
        QString expected;
    };
    const Row rows[] = {
        {"activate with both tokens",
         "activate",
         {{"XDG_ACTIVATION_TOKEN", "wayland-7"}, {"DESKTOP_STARTUP_ID", "x11_TIME42"}},
         "activate token=wayland-7 startup=x11_TIME42"},
        {"activate with no tokens", "activate", {}, "activate token= startup="},
        {"an action with its parameter",
         "action",
         {{"QUENDRIL_CHILD_TEXT", "first line\nsecond"}, {"XDG_ACTIVATION_TOKEN", "t"}},
         "action new-text [first line\nsecond] token=t startup="},
        {"open", "open", {}, "open file:///a.txt|b"},
    };
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        SingleInstance first;
        QStringList received;
        record(first, received);
        // Claims in this process. The children's messages reach first's callbacks while waitForAll
        // processes events.
        ASSERT_TRUE(first.claim()) << first.problem().toStdString();
        ASSERT_TRUE(first.isServing());
        SingleInstance second;
        // A second claimant in the same process must lose while first is held.
        EXPECT_FALSE(second.claim()) << "a second claimant must lose while the first lives";
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            received.clear();
            auto variables = row.variables;
            // Copies the row's variables so the row can stay const, then adds the message kind.
            variables[QStringLiteral("QUENDRIL_CHILD_MESSAGE")] = QString::fromLatin1(row.message);
            Launch launch(QStringLiteral("send"), variables, withBus());
            ASSERT_TRUE(waitForAll({&launch}));
            EXPECT_EQ(launch.lines(), QStringList{QStringLiteral("delivered")});
            EXPECT_EQ(received, QStringList{row.expected});
        }
    }
}

// An instance that will not take an action (text that its quit might lose) says so, on either
// transport: the sender sees a failure and keeps what it sent, and the instance keeps its claim.
TEST_F(SingleInstanceTest, ARefusedActionFailsForItsSender)
{
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        SingleInstance first;
        QStringList received;
        record(first, received, SingleInstance::Answer::refused);
        ASSERT_TRUE(first.claim()) << first.problem().toStdString();
        Launch refused(QStringLiteral("send"),
                       {{"QUENDRIL_CHILD_MESSAGE", "action"}, {"QUENDRIL_CHILD_TEXT", "kept"}},
                       withBus());
        ASSERT_TRUE(waitForAll({&refused}));
        // The refusal shows as failed to the sender, but the action itself did reach the
        // callbacks.
        EXPECT_EQ(refused.lines(), QStringList{QStringLiteral("failed")});
        EXPECT_EQ(received, QStringList{QStringLiteral("action new-text [kept] token= startup=")});
        // A refusal keeps the claim. The Activate after it must still be delivered.
        EXPECT_TRUE(first.isServing());

        Launch activate(QStringLiteral("send"), {}, withBus());
        ASSERT_TRUE(waitForAll({&activate}));
        EXPECT_EQ(activate.lines(), QStringList{QStringLiteral("delivered")});
    }
}

// Text piped to `--new` may hold NULs, which a D-Bus string cannot carry.
TEST_F(SingleInstanceTest, TextWithNULsArrivesExactly)
{
    struct Row {
        const char* name;
        QByteArray text;
    };
    // Explicit lengths keep the embedded NULs in each QByteArray. Percent-encoding carries them
    // through the child's environment.
    const Row rows[] = {
        {"one inside", QByteArray("a\0b", 3)},
        {"alone", QByteArray(1, '\0')},
        {"two in a row", QByteArray("x\0\0y", 4)},
        {"beside other text", QByteArray("\0caf\xc3\xa9\n\0", 8)},
    };
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        SingleInstance first;
        QVariantList received;
        first.onAction = [&](const QString&, const QVariantList& parameters, const QVariantMap&) {
            received = parameters;
            return SingleInstance::Answer::taken;
        };
        ASSERT_TRUE(first.claim()) << first.problem().toStdString();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            received.clear();
            Launch launch(QStringLiteral("send"),
                          {{"QUENDRIL_CHILD_MESSAGE", "action"},
                           {"QUENDRIL_CHILD_TEXT", QString::fromLatin1(row.text.toPercentEncoding())}},
                          withBus());
            ASSERT_TRUE(waitForAll({&launch}));
            EXPECT_EQ(launch.lines(), QStringList{QStringLiteral("delivered")});
            ASSERT_EQ(received.size(), 1);
            // The parameter must arrive as a QString, not as bytes, with every NUL and the
            // multibyte UTF-8 sequence intact.
            EXPECT_EQ(received.value(0).metaType(), QMetaType::fromType<QString>());
            EXPECT_EQ(received.value(0).toString(), QString::fromUtf8(row.text));
        }
    }
}

TEST_F(SingleInstanceTest, OfTwoLaunchesAtOnceExactlyOneWinsAndHearsTheOther)
{
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        // Four rounds per transport give the race between the two launches several chances to go
        // either way.
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            Launch a(QStringLiteral("claim"), {{"XDG_ACTIVATION_TOKEN", "from-a"}}, withBus());
            Launch b(QStringLiteral("claim"), {{"XDG_ACTIVATION_TOKEN", "from-b"}}, withBus());
            ASSERT_TRUE(waitForAll({&a, &b}));
            // Each child's lines are joined with '/', then sorted. "lost ..." sorts before "won
            // ...", so index 0 is the loser whichever process won.
            QStringList outputs{a.lines().join(u'/'), b.lines().join(u'/')};
            outputs.sort();
            EXPECT_EQ(outputs.value(0), QStringLiteral("lost delivered"));
            // The winner hears the loser's token.
            const QString loser = outputs.value(1).contains(u"from-a") ? QStringLiteral("from-a")
                                                                       : QStringLiteral("from-b");
            EXPECT_EQ(outputs.value(1), u"won/activate token=" + loser + u" startup=");
            EXPECT_EQ(a.exitCode(), 0);
            EXPECT_EQ(b.exitCode(), 0);
        }
    }
}

// A launch while the running instance quits: the message it sent is not delivered, and the
// launch becomes the instance itself instead of ending with nothing started.
TEST_F(SingleInstanceTest, AHandOverThatIsNotDeliveredClaimsAgainAFewTimes)
{
    using Delivery = SingleInstance::Delivery;
    using Start = SingleInstance::Start;
    struct Row {
        const char* name;
        Delivery answer;
        bool runningOneQuits;
        Start expected;
        int sends;
    };
    const Row rows[] = {
        {"delivered", Delivery::delivered, false, Start::handedOver, 1},
        {"the running one quits while the message waits", Delivery::failed, true, Start::first, 1},
        {"the running one quit between the claim and the send", Delivery::noneRunning, true,
         Start::first, 1},
        // What timed out may still have arrived: sent again, it would open twice.
        {"the running one holds on and never answers", Delivery::failed, false, Start::failed, 1},
        {"the running one is not found yet holds its claim", Delivery::noneRunning, false,
         Start::failed, 3},
    };
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SingleInstance running;
            ASSERT_TRUE(running.claim());
            SingleInstance launch;
            int sends = 0;
            // The lambda stands in for the transport: it counts sends, can release the running
            // claim to act out a quit, and returns the row's delivery. Per the rows, delivered
            // hands over after one send. A failed or noneRunning answer after a quit lets the
            // launch claim again and start first. noneRunning while the claim is held gives three
            // sends and then failed.
            const Start start =
                launch.claimOrHandOver(InstanceMessage::activate(), [&](const InstanceMessage&) {
                    ++sends;
                    if (row.runningOneQuits)
                        running.release();
                    return row.answer;
                });
            EXPECT_EQ(start, row.expected);
            EXPECT_EQ(sends, row.sends);
            // The launch serves exactly when it became the instance itself.
            EXPECT_EQ(launch.isServing(), row.expected == Start::first);
        }
    }
}

// The same through the real transports: the running instance is busy quitting when the message
// comes, and gives up its claim before it answers.
TEST_F(SingleInstanceTest, ALaunchWhileTheInstanceQuitsStartsAnInstanceOfItsOwn)
{
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        SingleInstance quitting;
        ASSERT_TRUE(quitting.claim());
        Launch launch(QStringLiteral("claim"), {}, withBus());
        // No event loop here, as while the last saves run: the launch's message waits.
        QThread::msleep(1500);
        // Released while the child's send is still waiting, so that send fails and the child
        // claims the name for itself.
        quitting.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !launch.lines().isEmpty(); }, 15000));
        ASSERT_EQ(launch.lines(), QStringList{QStringLiteral("won")});
        // The child now serves. This process's Activate reaches the child's callbacks and shows up
        // as its second line.
        EXPECT_EQ(SingleInstance::send(InstanceMessage::activate(), 10s),
                  SingleInstance::Delivery::delivered);
        ASSERT_TRUE(waitForAll({&launch}));
        EXPECT_EQ(launch.lines(),
                  (QStringList{QStringLiteral("won"), QStringLiteral("activate token= startup=")}));
    }
}

// A launch from a shell that has no session bus, or another one, must still find the instance
// that owns the bus name rather than become a second one beside it.
TEST_F(SingleInstanceTest, ALaunchThatCannotReachTheBusFindsTheInstanceOnItsSocket)
{
    const struct {
        const char* name;
        // nullopt starts the later launch with no bus address at all. A value starts it with that
        // address instead of the session bus's.
        std::optional<QString> busAddress; // of the later launch
    } rows[] = {
        {"no session bus", std::nullopt},
        {"a session bus that is gone", QStringLiteral("unix:path=/nonexistent/quendril-bus")},
    };
    use(Transport::bus);
    SingleInstance first;
    QStringList received;
    record(first, received);
    ASSERT_TRUE(first.claim()) << first.problem().toStdString();
    const QString sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        received.clear();
        {
            ScopedEnvironment elsewhere;
            elsewhere.set("DBUS_SESSION_BUS_ADDRESS", row.busAddress);
            SingleInstance second;
            // Even a claimant that cannot use the bus must lose while first holds its claim.
            EXPECT_FALSE(second.claim()) << "a second instance beside the first";
        }
        std::map<QString, QString> variables{{QStringLiteral("QUENDRIL_CHILD_MESSAGE"),
                                              QStringLiteral("activate")}};
        if (row.busAddress)
            variables[QStringLiteral("DBUS_SESSION_BUS_ADDRESS")] = *row.busAddress;
        // With an address, the child keeps the variable, set to the unreachable bus. Without one,
        // the variable is removed.
        Launch launch(QStringLiteral("send"), variables, row.busAddress.has_value());
        ASSERT_TRUE(waitForAll({&launch}));
        EXPECT_EQ(launch.lines(), QStringList{QStringLiteral("delivered")});
        EXPECT_EQ(received, QStringList{QStringLiteral("activate token= startup=")});
        EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    }
}

TEST_F(SingleInstanceTest, WithNobodyRunningASendSaysSo)
{
    for (const TransportRow& transport : transports) {
        SCOPED_TRACE(transport.name);
        use(transport.transport);
        // Before any claim, send reports none running rather than a failure.
        EXPECT_EQ(SingleInstance::send(InstanceMessage::activate(), 2s),
                  SingleInstance::Delivery::noneRunning);
        {
            // The instance is claimed and destroyed at the end of this block, before the second
            // send.
            SingleInstance gone;
            ASSERT_TRUE(gone.claim());
        }
        EXPECT_EQ(SingleInstance::send(InstanceMessage::activate(), 2s),
                  SingleInstance::Delivery::noneRunning)
            << "an instance that quit leaves nothing behind that answers";
    }
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced)
{
    use(Transport::socket);
    const SingleInstance::Endpoint endpoint = SingleInstance::Endpoint::current();
    ASSERT_FALSE(endpoint.socketPath.isEmpty()) << endpoint.problem.toStdString();
    // Leaves a socket file at the expected path that nobody answers, which send reports as none
    // running.
    makeStaleSocket(endpoint.socketPath);
    EXPECT_EQ(SingleInstance::send(InstanceMessage::activate(), 2s),
              SingleInstance::Delivery::noneRunning);

    SingleInstance instance;
    QStringList received;
    record(instance, received);
    // Claiming over the stale file must give a working socket, which a child without a bus then
    // reaches.
    ASSERT_TRUE(instance.claim());
    EXPECT_TRUE(instance.isServing()) << instance.problem().toStdString();
    Launch launch(QStringLiteral("send"), {}, false);
    ASSERT_TRUE(waitForAll({&launch}));
    EXPECT_EQ(launch.lines(), QStringList{QStringLiteral("delivered")});
    EXPECT_EQ(received, QStringList{QStringLiteral("activate token= startup=")});
}

TEST_F(SingleInstanceTest, ASocketOfSomeoneElseIsNeitherReplacedNorUsed)
{
    use(Transport::socket);
    const SingleInstance::Endpoint endpoint = SingleInstance::Endpoint::current();
    makeStaleSocket(endpoint.socketPath);
    // lchown changes the socket file itself. Without the privilege to do so, the test is skipped.
    if (::lchown(QFile::encodeName(endpoint.socketPath).constData(), otherUser, otherUser) != 0)
        GTEST_SKIP() << "giving a file to another user needs root";

    SingleInstance instance;
    // Claim still returns true so the application starts, but it does not serve, reports a
    // problem, leaves the file's owner as it was, and send reports failed instead of none running.
    EXPECT_TRUE(instance.claim()) << "the application still starts";
    EXPECT_FALSE(instance.isServing());
    EXPECT_FALSE(instance.problem().isEmpty());
    EXPECT_EQ(ownerOf(endpoint.socketPath), otherUser) << "left as it was";
    EXPECT_EQ(SingleInstance::send(InstanceMessage::activate(), 1s),
              SingleInstance::Delivery::failed);
}

TEST_F(SingleInstanceTest, TheSocketFolderMustBeAPrivateFolderOfOurs)
{
    struct Row {
        const char* name;
        std::function<bool(const QString& folder)> prepare; // false: cannot be set up here
        bool accepted;
    };
    const Row rows[] = {
        {"made afresh", [](const QString&) { return true; }, true},
        {"ours with mode 0700",
         [](const QString& folder) {
             return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0;
         },
         true},
        {"ours but open to others",
         [](const QString& folder) {
             return QDir().mkdir(folder) &&
                    ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
         },
         false},
        {"another user's",
         [](const QString& folder) {
             return QDir().mkdir(folder) &&
                    ::chown(QFile::encodeName(folder).constData(), otherUser, otherUser) == 0;
         },
         false},
        {"a link to a private folder of ours",
         [this](const QString& folder) {
             const QString target = temp.mkdir(QStringLiteral("target"));
             return ::chmod(QFile::encodeName(target).constData(), 0700) == 0 &&
                    QFile::link(target, folder);
         },
         false},
        {"a file",
         [](const QString& folder) {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
        TempDir root;
        const QString folder = root.filePath(QStringLiteral("quendril-pad-%1").arg(::geteuid()));
        if (!row.prepare(folder)) {
            // Only root may give a folder away.
            EXPECT_NE(::geteuid(), 0u) << "could not set up";
            continue;
        }
        const auto endpoint = SingleInstance::Endpoint::current(root.path());
        if (row.accepted) {
            // An accepted folder holds the socket under the default bus name, and it must be
            // readable neither by its group nor by others.
            EXPECT_EQ(endpoint.socketPath, folder + u"/local.quendrilpad");
            EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                      QFile::Permissions());
        } else {
            // A rejected folder gives no socket path and a problem text. The link row is rejected
            // even though its target is private.
            EXPECT_EQ(endpoint.socketPath, QString());
            EXPECT_FALSE(endpoint.problem.isEmpty());
        }
    }
}

TEST_F(SingleInstanceTest, ATestRunHasNamesOfItsOwn)
{
    const QString support = temp.mkdir(QStringLiteral("support"));
    const QString link = temp.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(support, link));
    // ".run_" plus the first 16 hex digits of the SHA-256 of the normalised support path. The link
    // row expects the same suffix, so the name follows the normalised path, not the way it is
    // spelled.
    const QString suffix =
        u".run_" +
        QString::fromLatin1(QCryptographicHash::hash(AppPaths::normalised(support).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16));
    struct Row {
        const char* name;
        std::optional<QString> appSupport;
        std::optional<QString> notes;
        QString busName;
    };
    // Both overrides are needed for a test run's own name. With only QUENDRIL_APP_SUPPORT set, the
    // default name is kept.
    const Row rows[] = {
        {"no test run", std::nullopt, std::nullopt, QStringLiteral("local.quendrilpad")},
        {"a test run", support, temp.filePath(QStringLiteral("notes")),
         u"local.quendrilpad" + suffix},
        {"the same folder through a link", link, temp.filePath(QStringLiteral("notes")),
         u"local.quendrilpad" + suffix},
        {"only one override is no test run", support, std::nullopt,
         QStringLiteral("local.quendrilpad")},
    };
    use(Transport::bus);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        environment.set("QUENDRIL_APP_SUPPORT", row.appSupport);
        environment.set("QUENDRIL_NOTES_FOLDER", row.notes);
        const auto endpoint = SingleInstance::Endpoint::current();
        EXPECT_EQ(endpoint.busName, row.busName);
        // The socket file is named after the bus name, so the two transports never mix a test
        // run's name with the user's.
        EXPECT_TRUE(endpoint.socketPath.endsWith(u'/' + row.busName))
            << endpoint.socketPath.toStdString();
    }

    // The user's instance and a test run's both win their claims.
    environment.set("QUENDRIL_APP_SUPPORT", std::nullopt);
    SingleInstance real;
    ASSERT_TRUE(real.claim());
    environment.set("QUENDRIL_APP_SUPPORT", support);
    environment.set("QUENDRIL_NOTES_FOLDER", temp.filePath(QStringLiteral("notes")));
    SingleInstance testRun;
    // The two claims use different names, so both win and both serve.
    EXPECT_TRUE(testRun.claim());
    EXPECT_TRUE(testRun.isServing());
}
