#include "FuzzInput.h"

#include "QuendrilCore/updates/UpdateFeed.h"
#include "QuendrilCore/updates/UpdateVerifier.h"

#include <QJsonDocument>
#include <QJsonObject>

// The update feed as downloaded: allowing file addresses only ever admits more, a feed that
// decodes keeps its bounds and its signature's exact Base64 spelling, and no download passes
// the checks against a key nobody signed with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const Result<UpdateFeed, UpdateFeedError> strict = UpdateFeed::decode(bytes, false);
    const Result<UpdateFeed, UpdateFeedError> local = UpdateFeed::decode(bytes, true);
    if (strict) {
        FUZZ_CHECK(local && *local == *strict);
    } else if (strict.error().kind != UpdateFeedError::notHTTPS) {
        FUZZ_CHECK(!local && local.error() == strict.error());
    } else {
        FUZZ_CHECK(!local || local->url.scheme().compare(u"file", Qt::CaseInsensitive) == 0);
    }
    if (!local)
        return 0;

    const UpdateFeed& feed = *local;
    const QString scheme = feed.url.scheme().toLower();
    FUZZ_CHECK(scheme == u"file" || (scheme == u"https" && !feed.url.host().isEmpty()));
    FUZZ_CHECK(feed.size <= UpdateFeed::maxSize);
    const QJsonObject object = QJsonDocument::fromJson(bytes.toByteArray()).object();
    FUZZ_CHECK(QString::fromLatin1(feed.signature.toBase64()) ==
               object.value(QLatin1StringView("signature")).toString());

    static const QByteArray publicKey(32, '\x11');
    const QByteArray download("an update");
    FUZZ_CHECK(UpdateVerifier::checkDownload(download, feed, publicKey).has_value());
    (void)feed.runs(SystemVersion{2, 36, 0});
    return 0;
}
