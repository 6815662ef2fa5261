#include "QuendrilPad/updates/UpdateFetch.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What a LocalServer does after its answer.
enum class Then {
    close,
    // Keeps the socket topped up: on each bytesWritten it adds 64 KiB whenever less than that is
    // waiting, so pending output stays under 128 KiB.
    sendForever, // more bytes for as long as the client reads
    stayQuiet,   // nothing, with the connection open
};

// A server on 127.0.0.1 that answers every request with `head`, then `body`, then `then`.
class LocalServer {
public:
    // `head` ends with its last header line's CRLF. The blank line that separates headers from
    // body is added when answering.
    LocalServer(QByteArray head, QByteArray body, Then then = Then::close)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        // `head`, `body` and `then` are captured by copy so the handlers still hold them after the
        // constructor returns.
        QObject::connect(&m_server, &QTcpServer::newConnection, [=, this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // The socket is the context object, so this handler goes away with the socket.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                m_request += socket->readAll();
                // Request bytes accumulate until the blank line that ends the headers. The
                // "answered" property on the socket keeps any later bytes on that connection from
                // getting a second answer.
                if (!m_request.contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write(head + "\r\n" + body);
                if (then == Then::sendForever)
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                        if (socket->bytesToWrite() < 65536)
                            socket->write(QByteArray(65536, 'z'));
                    });
                else if (then == Then::close)
                    socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const
    {
        // The port is whatever listen chose, so servers in one test never clash.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort()));
    }
    const QByteArray& request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_request;
};

using FetchResult = Result<UpdateFetch::Answer, UpdateFetch::FetchError>;
using Cause = UpdateFetch::FetchError::Cause;

// Fetches on a worker thread, as the updater does, while this thread serves.
FetchResult fetchInBackground(const QUrl& url, qint64 limit,
                              const UpdateFetch::Timeouts& timeouts = {})
{
    // The result lives in a shared_ptr captured by value, while `cancelled` and the arguments are
    // captured by reference. The worker is always finished before this function returns, so those
    // references stay valid.
    auto result = std::make_shared<std::optional<FetchResult>>();
    std::atomic_bool cancelled = false;
    std::unique_ptr<QThread> worker(QThread::create([&, result] {
        *result = UpdateFetch::fetch(url, limit, QStringLiteral("1.0"), cancelled, timeouts);
    }));
    worker->start();
    QDeadlineTimer deadline(30'000);
    // Events are processed in slices of at most 10 ms so the server keeps answering. The 30-second
    // deadline bounds a fetch that never returns.
    while (!worker->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!worker->isFinished()) {
        // Raises the flag handed to fetch, then joins the worker so it never outlives the captured
        // locals.
        cancelled = true;
        worker->wait();
    }
    // An empty result becomes a `stopped` error, so callers always get a FetchResult.
    return result->value_or(unexpected(UpdateFetch::FetchError{Cause::stopped}));
}

} // namespace

namespace UpdateFetch {
void PrintTo(FetchError::Cause cause, std::ostream* out)
{
    *out << caseName(cause);
}
} // namespace UpdateFetch

TEST(UpdateFetch, AnAnswerArrivesWholeWithOurUserAgent)
{
    LocalServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n", "hello");
    const auto answer = fetchInBackground(server.url(), 100);
    ASSERT_TRUE(answer) << answer.error().text().toStdString();
    EXPECT_EQ(answer->bytes, "hello");
    EXPECT_FALSE(answer->tooLong);
    // The agent is the application name followed by the version string "1.0" that
    // fetchInBackground passes.
    EXPECT_TRUE(server.request().contains("User-Agent: Quendril Pad/1.0\r\n"))
        << server.request().constData();
}

TEST(UpdateFetch, ARedirectIsFollowedToItsAnswer)
{
    // Release files often sit behind a redirect to wherever they are stored.
    LocalServer target("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n", "hello");
    // The target server stays up across all four statuses, and each gets its own redirecting
    // server.
    for (const char* status : {"301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                               "308 Permanent Redirect"}) {
        SCOPED_TRACE(status);
        LocalServer redirect(QByteArray("HTTP/1.1 ") + status +
                                 "\r\nLocation: " + target.url().toEncoded() +
                                 "\r\nContent-Length: 5\r\nConnection: close\r\n",
                             "moved");
        const auto answer = fetchInBackground(redirect.url(), 100);
        ASSERT_TRUE(answer) << answer.error().text().toStdString();
        EXPECT_EQ(answer->bytes, "hello");
    }

    // One that leads back to itself ends as a network failure, not as the redirect's answer.
    LocalServer loop("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n", {});
    const auto answer = fetchInBackground(loop.url(), 100);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().cause, Cause::network) << answer.error().text().toStdString();
}

TEST(UpdateFetch, AnswersPastTheBoundStopThere)
{
    struct Row {
        const char* name;
        QByteArray head;
        QByteArray body;
        Then then;
    };
    // With a limit of 1000, every row must succeed with tooLong set and at most 1000 bytes kept.
    // This covers an endless stream, a declared length beyond 32 bits and a body one byte over.
    // The exact case below shows the bound is inclusive: 1000 bytes are not too long.
    const Row rows[] = {
        {"endless answer", "HTTP/1.1 200 OK\r\nConnection: close\r\n", "", Then::sendForever},
        {"declared too long", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n", "",
         Then::sendForever},
        {"one byte too many", "HTTP/1.1 200 OK\r\nConnection: close\r\n", QByteArray(1001, 'a'),
         Then::close},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocalServer server(row.head, row.body, row.then);
        const auto answer = fetchInBackground(server.url(), 1000);
        ASSERT_TRUE(answer) << answer.error().text().toStdString();
        EXPECT_TRUE(answer->tooLong);
        EXPECT_LE(answer->bytes.size(), 1000);
    }
    LocalServer exact("HTTP/1.1 200 OK\r\nConnection: close\r\n", QByteArray(1000, 'a'));
    const auto answer = fetchInBackground(exact.url(), 1000);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->tooLong);
    EXPECT_EQ(answer->bytes.size(), 1000);
}

TEST(UpdateFetch, FailuresReadAsTheEndOfASentence)
{
    struct Row {
        const char* name;
        FetchResult result;
        Cause cause;
        qint64 number; // the status or the time-out concerned
        QString reason;
    };
    // The row array below calls fetchInBackground as each row is built, so the servers must
    // already be listening.
    LocalServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n",
                        "no!");
    LocalServer broken("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n", "");
    // Headers that promise a body which never comes.
    LocalServer silent("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "", Then::stayQuiet);
    // Listening and then closing yields a port with nothing behind it, so the connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TempDir temp;

    const Row rows[] = {
        {"not found", fetchInBackground(missing.url(), 100), Cause::serverStatus, 404,
         "the server answered 404"},
        {"server error", fetchInBackground(broken.url(), 100), Cause::serverStatus, 500,
         "the server answered 500"},
        {"refused", fetchInBackground(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 100),
         Cause::network, 0, "connection refused"},
        {"missing file",
         fetchInBackground(QUrl::fromLocalFile(temp.filePath(QStringLiteral("none"))), 4),
         Cause::cannotReadFile, 0, "no such file or directory"},
        {"no byte in time", fetchInBackground(silent.url(), 100, {300, 60'000}),
         Cause::noByteWithin, 300, "the request timed out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.result);
        EXPECT_EQ(row.result.error().cause, row.cause) << row.result.error().text().toStdString();
        EXPECT_EQ(row.result.error().number, row.number);
        // Reasons come lower-cased and without a final period so they can end a sentence.
        EXPECT_EQ(row.result.error().reason(), row.reason);
    }

    const QString file = temp.write(QStringLiteral("feed.json"), "12345");
    // A file obeys the same inclusive bound: 5 bytes fit a limit of 5, and a limit of 4 marks them
    // too long.
    EXPECT_EQ(fetchInBackground(QUrl::fromLocalFile(file), 5)->bytes, "12345");
    EXPECT_TRUE(fetchInBackground(QUrl::fromLocalFile(file), 4)->tooLong);

    // Spaces and dots are trimmed from both ends and the first letter is lowered. A string of dots
    // alone becomes empty.
    EXPECT_EQ(UpdateFetch::plainWords(QStringLiteral(" . Host example.org not found. ")),
              "host example.org not found");
    EXPECT_EQ(UpdateFetch::plainWords(QStringLiteral("...")), "");
}
