/*
 * Fetches one URL whole into memory without ever keeping more than a bound: a local file is read
 * from disk, and anything else is a GET through a fresh QNetworkAccessManager that ReplyWait waits
 * on in a nested event loop. ReplyWait wires the reply's signals and three timers (idle, whole
 * answer, cancel poll); any of them may call stop, which aborts the reply and quits the loop, and
 * outcome then ranks what happened: bad status, then over-length, cancellation, time-out, network
 * error, and last the bytes still unread. FetchError turns a failure into plain words for the user
 * through reason and plainWords, and into a log line through text and caseName.
 */
#include "QuendrilPad/updates/UpdateFetch.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

namespace UpdateFetch {

// Example: " Host not found. " becomes "host not found"; a string of only dots and spaces becomes
// empty.
QString plainWords(const QString& description)
{
    qsizetype begin = 0;
    qsizetype end = description.size();
    // Only full stops and spaces are trimmed; tabs, newlines and other punctuation stay.
    const auto trimmed = [](QChar c) { return c == u'.' || c == u' '; };
    while (begin < end && trimmed(description[begin]))
        ++begin;
    while (end > begin && trimmed(description[end - 1]))
        --end;
    QString words = description.mid(begin, end - begin);
    // The guard keeps an empty result from being indexed.
    if (!words.isEmpty())
        words[0] = words[0].toLower();
    return words;
}

const char* caseName(FetchError::Cause cause)
{
    switch (cause) {
    case FetchError::Cause::cannotReadFile:
        return "cannotReadFile";
    case FetchError::Cause::serverStatus:
        return "serverStatus";
    case FetchError::Cause::noByteWithin:
        return "noByteWithin";
    case FetchError::Cause::notDoneWithin:
        return "notDoneWithin";
    case FetchError::Cause::stopped:
        return "stopped";
    case FetchError::Cause::network:
        return "network";
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer.
    return "unknown";
}

// Both time-outs share one wording. File and network failures fall through to the description, so
// an empty detail gives an empty reason.
QString FetchError::reason() const
{
    switch (cause) {
    case Cause::serverStatus:
        // Example: number 404 gives "the server answered 404".
        return QString(u"the server answered " + QString::number(number));
    case Cause::noByteWithin:
    case Cause::notDoneWithin:
        return QStringLiteral("the request timed out");
    case Cause::stopped:
        return QStringLiteral("the check was stopped");
    case Cause::cannotReadFile:
    case Cause::network:
        break;
    }
    return plainWords(detail);
}

// Example: an idle time-out of 30000 ms gives "noByteWithin <address> (30000 ms)"; status 503
// gives "serverStatus <address> 503".
QString FetchError::text() const
{
    QString line = QLatin1StringView(caseName(cause)) + u' ' + url.toDisplayString();
    if (cause == Cause::serverStatus)
        line += u' ' + QString::number(number);
    if (cause == Cause::noByteWithin || cause == Cause::notDoneWithin)
        line += u" (" + QString::number(number) + u" ms)";
    if (!detail.isEmpty())
        line += u": " + detail;
    return line;
}

namespace {

// The status or bound and the description default to empty, so a cancellation needs only its cause
// and address.
Unexpected<FetchError> failure(FetchError::Cause cause, const QUrl& url, qint64 number = 0,
                               QString detail = {})
{
    return unexpected(FetchError{cause, url, number, std::move(detail)});
}

// Keeps at most `limit` bytes and marks an answer that had more.
void cutAt(Answer& answer, qint64 limit)
{
    // Readers ask for one byte past the bound so that byte shows there was more: with limit 10 and
    // 11 bytes read, the answer keeps 10 and is marked tooLong.
    if (answer.bytes.size() > limit) {
        answer.bytes.truncate(limit);
        answer.tooLong = true;
    }
}

Result<Answer, FetchError> readFile(const QUrl& url, qint64 limit)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return failure(FetchError::Cause::cannotReadFile, url, 0, file.errorString());
    Answer answer;
    // Reading limit + 1 bytes, never the whole file, keeps a huge file out of memory while still
    // telling that it is too long.
    answer.bytes = file.read(limit + 1);
    // A short read without an error is just a small file; only a reported error fails.
    if (file.error() != QFileDevice::NoError)
        return failure(FetchError::Cause::cannotReadFile, url, 0, file.errorString());
    cutAt(answer, limit);
    return answer;
}

QNetworkRequest requestFor(const QUrl& url, const QString& version,
                           const QList<QSslCertificate>& extraRoots)
{
    QNetworkRequest request(url);
    // The default TLS configuration is copied and extended only when extra roots are given, so
    // other runs use it unchanged.
    if (!extraRoots.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraRoots);
        request.setSslConfiguration(tls);
    }
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(u"Quendril Pad/" + version));
    // Caching is off in both directions, so each check asks the server and leaves nothing stored.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt follows redirects itself but refuses one to a less safe scheme, such as https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// Receives one reply in a local event loop until it ends, goes past the bound, runs out of
// time or is cancelled.
class ReplyWait {
public:
    // The reply and the cancel flag are held by reference and must outlive run; fetch keeps both
    // in scope around it.
    ReplyWait(QNetworkReply& reply, qint64 limit, const std::atomic_bool& cancelled,
              const Timeouts& timeouts)
        : m_reply(reply)
        , m_limit(limit)
        , m_cancelled(cancelled)
        , m_timeouts(timeouts)
    {
    }

    Result<Answer, FetchError> run()
    {
        // Signals are connected before the finished test; a reply already finished would emit
        // nothing more, so the loop is entered only while it still runs.
        connectReply();
        connectTimers();
        if (!m_reply.isFinished())
            m_loop.exec();
        return outcome();
    }

private:
    // A redirect's own answer arrives first, headers and all, before Qt follows it (or refuses
    // to, which ends the reply with an error); the answer that counts is the one it leads to.
    bool isRedirect() const
    {
        const int status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return (status == 301 || status == 302 || status == 303 || status == 307 ||
                status == 308) &&
               m_reply.hasRawHeader("Location");
    }

    // An invalid status (none received yet, or no HTTP at all) counts as fine, so such failures
    // come through the reply's error instead.
    bool statusIsNotOK() const
    {
        const QVariant status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && status.toInt() != 200;
    }

    void stop()
    {
        // Aborting a running reply ends it; quitting the loop directly also covers a reply that
        // has already stopped running.
        if (m_reply.isRunning())
            m_reply.abort();
        m_loop.quit();
    }

    void connectReply()
    {
        QObject::connect(&m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this] {
            if (isRedirect())
                return;
            // There is no return after stop, so the length test below may still mark tooLong;
            // outcome tests the status first, so serverStatus wins.
            if (statusIsNotOK())
                stop();
            // A declared length past the bound need not be received to be refused.
            const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
            // Example: limit 1000000 and a declared length of 2000000 stop the reply before any of
            // the body is read.
            if (length.isValid() && length.toLongLong() > m_limit) {
                m_answer.tooLong = true;
                stop();
            }
        });
        QObject::connect(&m_reply, &QNetworkReply::readyRead, &m_loop, [this] {
            // Restarted on every chunk, redirects included, so the idle timer measures the time
            // since the last byte arrived.
            m_idle.start(m_timeouts.requestMs);
            if (isRedirect())
                return;
            if (statusIsNotOK())
                return stop();
            // Asks only for what the bound still allows: with limit 100 and 60 bytes held, at most
            // 41 more are read and the rest stays in the reply.
            m_answer.bytes += m_reply.read(m_limit + 1 - m_answer.bytes.size());
            cutAt(m_answer, m_limit);
            if (m_answer.tooLong)
                stop();
        });
        QObject::connect(&m_reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
    }

    void connectTimers()
    {
        // The two time-outs fire once; the poll repeats, since the atomic flag set from another
        // thread raises no signal here.
        m_idle.setSingleShot(true);
        m_whole.setSingleShot(true);
        QObject::connect(&m_idle, &QTimer::timeout, &m_loop, [this] {
            // Recording which time-out fired lets outcome report it with its own bound.
            m_timedOut = FetchError::Cause::noByteWithin;
            stop();
        });
        QObject::connect(&m_whole, &QTimer::timeout, &m_loop, [this] {
            m_timedOut = FetchError::Cause::notDoneWithin;
            stop();
        });
        QObject::connect(&m_poll, &QTimer::timeout, &m_loop, [this] {
            if (m_cancelled.load())
                stop();
        });
        m_idle.start(m_timeouts.requestMs);
        m_whole.start(m_timeouts.resourceMs);
        // A set cancel flag is seen within about 100 ms.
        m_poll.start(100);
    }

    Result<Answer, FetchError> outcome()
    {
        // The request's address is the one first asked for, not a redirect's target.
        const QUrl url = m_reply.request().url();
        // A redirect refused (to a less safe scheme, or too many) ends with the network's error.
        const bool refusedRedirect = isRedirect() && m_reply.error() != QNetworkReply::NoError &&
                                     m_reply.error() != QNetworkReply::OperationCanceledError;
        if (statusIsNotOK() && !refusedRedirect) {
            const int status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return failure(FetchError::Cause::serverStatus, url, status);
        }
        // An over-long answer is a success carrying the cut bytes; each caller decides what that
        // means.
        if (m_answer.tooLong)
            return m_answer;
        // Tested before the time-outs and the network error, because stop's abort leaves an error
        // on the reply that would hide the cancellation.
        if (m_cancelled.load())
            return failure(FetchError::Cause::stopped, url);
        if (m_timedOut)
            return failure(*m_timedOut, url,
                           *m_timedOut == FetchError::Cause::noByteWithin ? m_timeouts.requestMs
                                                                          : m_timeouts.resourceMs);
        if (m_reply.error() != QNetworkReply::NoError)
            return failure(FetchError::Cause::network, url, 0, m_reply.errorString());
        // Collects bytes that arrived after the last readyRead, still within the bound.
        m_answer.bytes += m_reply.read(m_limit + 1 - m_answer.bytes.size());
        cutAt(m_answer, m_limit);
        return m_answer;
    }

    QNetworkReply& m_reply;
    qint64 m_limit;
    const std::atomic_bool& m_cancelled;
    Timeouts m_timeouts;
    QEventLoop m_loop;
    QTimer m_idle;
    QTimer m_whole;
    QTimer m_poll;
    // Empty unless a time-out timer fired.
    std::optional<FetchError::Cause> m_timedOut;
    Answer m_answer;
};

} // namespace

Result<Answer, FetchError> fetch(const QUrl& url, qint64 limit, const QString& version,
                                 const std::atomic_bool& cancelled, const Timeouts& timeouts,
                                 const QList<QSslCertificate>& extraRoots)
{
    // A local file skips the network, so cancellation and the time-outs do not apply to it.
    if (url.isLocalFile())
        return readFile(url, limit);

    // A manager of its own per fetch: nothing learnt here (cookies, credentials, connections)
    // outlives the check, and nothing is cached on disk.
    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    // No Strict Transport Security policy is learnt or applied.
    manager.setStrictTransportSecurityEnabled(false);
    // Declared after the manager, the reply is destroyed first, while its manager still exists.
    const std::unique_ptr<QNetworkReply> reply(manager.get(requestFor(url, version, extraRoots)));
    return ReplyWait(*reply, limit, cancelled, timeouts).run();
}

} // namespace UpdateFetch
