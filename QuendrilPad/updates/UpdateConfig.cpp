/*
 * Reads the update settings from the application folder's Info.plist and the environment,
 * returning none when any required key is missing or malformed. load checks, in order, the feed
 * URL, a 44-character base64 key that decodes to 32 bytes, the bundle identifier and a decimal
 * build, then limits the feed's scheme. loadForRunningApp first finds the folder around the
 * running executable. A test run, marked by two environment variables, may also use a file feed
 * and extra root certificates.
 */
#include "QuendrilPad/updates/UpdateConfig.h"

#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilCore/updates/PropertyList.h"

#include <QCoreApplication>

std::optional<UpdateConfig> UpdateConfig::load(const QString& appURL,
                                               const QProcessEnvironment& environment)
{
    const std::optional<QVariant> plist =
        PropertyList::read(appURL + u'/' + QLatin1StringView(AppFolder::infoPlist));
    // A plist that is unreadable or not a dictionary becomes an empty map, so every lookup yields
    // none and load stops at the feed.
    const QVariantMap info =
        plist && plist->typeId() == QMetaType::QVariantMap ? plist->toMap() : QVariantMap{};
    const auto text = [&info](const char* key) -> std::optional<QString> {
        const QVariant value = info.value(QLatin1StringView(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };

    UpdateConfig config;
    // Both variables must be non-empty; either one alone leaves file feeds and the test
    // certificates off.
    config.allowFileURL = !environment.value(QStringLiteral("QUENDRIL_APP_SUPPORT")).isEmpty() &&
                          !environment.value(QStringLiteral("QUENDRIL_NOTES_FOLDER")).isEmpty();

    const std::optional<QString> feed = text("QuendrilUpdateFeedURL");
    if (!feed)
        return std::nullopt;
    config.feedURL = QUrl(*feed, QUrl::StrictMode);
    if (!config.feedURL.isValid())
        return std::nullopt;

    const std::optional<QString> key = text("QuendrilUpdatePublicKey");
    // 32 bytes take 43 base64 characters plus one '=' of padding, so 44. The size check after
    // decoding still rejects other lengths.
    if (!key || key->size() != 44)
        return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(key->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    config.publicKey = decoded.decoded;

    const std::optional<QString> identifier = text("CFBundleIdentifier");
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    config.bundleID = *identifier;

    const std::optional<QString> buildText = text("CFBundleVersion");
    const std::optional<qint64> build =
        buildText ? PropertyList::decimalInteger(*buildText) : std::nullopt;
    if (!build)
        return std::nullopt;
    config.build = *build;

    const QString scheme = config.feedURL.scheme().toLower();
    if (!(scheme == u"https" || (scheme == u"file" && config.allowFileURL)))
        return std::nullopt;

    // Only a test run may widen whom https trusts; the feed's signature is checked either way.
    if (config.allowFileURL) {
        const QString authority = environment.value(QStringLiteral("QUENDRIL_TEST_CA_FILE"));
        if (!authority.isEmpty())
            config.testRootCertificates = QSslCertificate::fromPath(authority);
    }
    // Without a display version the build stands in, so build 7 gives "7".
    config.version = text("CFBundleShortVersionString").value_or(QString::number(config.build));
    config.appURL = appURL;
    return config;
}

std::optional<UpdateConfig> UpdateConfig::loadForRunningApp(const QProcessEnvironment& environment)
{
    const std::optional<QString> folder =
        AppFolder::containing(QCoreApplication::applicationFilePath());
    if (!folder)
        return std::nullopt;
    return load(*folder, environment);
}
