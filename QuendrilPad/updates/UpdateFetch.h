#pragma once

#include "QuendrilCore/base/Result.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <atomic>

// Fetching of the update feed and archive, whole into memory and never past a bound. Runs on a
// worker thread: it waits for the answer in its own event loop.
namespace UpdateFetch {

struct Answer {
    QByteArray bytes;
    bool tooLong = false; // the answer went past the bound and was cut off there
};

struct Timeouts {
    int requestMs = 30'000;   // without a byte arriving
    int resourceMs = 300'000; // for the whole answer
};

// Why a fetch failed, with the address and the status or bound concerned.
struct FetchError {
    enum class Cause {
        cannotReadFile, // a file URL; `detail` is the system's description
        serverStatus,   // `number` is the HTTP status other than 200
        noByteWithin,   // `number` is the request time-out in milliseconds
        notDoneWithin,  // `number` is the resource time-out in milliseconds
        stopped,        // the caller cancelled
        network,        // `detail` is the network's description
    };
    Cause cause = Cause::network;
    QUrl url;
    qint64 number = 0;
    QString detail;

    // The reason in plain words, to follow "Can't check for updates: ": "the server answered
    // 404", "the request timed out", "the check was stopped" or the description.
    [[nodiscard]] QString reason() const;
    // One line for the log: the cause's name, the address, the status or bound, the description.
    [[nodiscard]] QString text() const;
    bool operator==(const FetchError&) const = default;
};

[[nodiscard]] const char* caseName(FetchError::Cause cause);

// A file URL is read from disk; anything else goes through a fresh QNetworkAccessManager with no
// cache, cookies or stored credentials and the User-Agent "Quendril Pad/<version>". A status other
// than 200 is `serverStatus`; an answer past `limit` is cut there and marked `tooLong`.
// `extraRoots` are trusted for https besides the system's certificate authorities.
[[nodiscard]] Result<Answer, FetchError>
fetch(const QUrl& url, qint64 limit, const QString& version, const std::atomic_bool& cancelled,
      const Timeouts& timeouts = {}, const QList<QSslCertificate>& extraRoots = {});

// An error description made to follow "Can't check for updates: ": full stops and spaces trimmed
// from both ends, the first letter lowercased.
[[nodiscard]] QString plainWords(const QString& description);

} // namespace UpdateFetch
