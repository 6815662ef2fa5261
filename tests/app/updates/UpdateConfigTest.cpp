/*
 * Tests UpdateConfig::load, which reads update settings from an application folder's
 * Contents/Info.plist together with an environment. infoPlist writes a plist from Keys, whose
 * defaults form a complete configuration that loads. Each case changes one field, writes the plist
 * under a temporary folder and checks whether a config comes back and what it holds. environment
 * builds an environment from nothing, so only the variables it inserts reach load. The tests show
 * that file feeds and a test certificate authority are accepted only when both test-run variables
 * are set.
 */
#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilPad/updates/UpdateConfig.h"

#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Keys {
    QString feed = QStringLiteral("https://example.org/feed.json");
    // 32 bytes give 44 Base64 characters ending in one '='. The "key not Base64" row keeps that
    // exact length, so only the alphabet differs.
    QString key = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
    QString identifier = QStringLiteral("local.quendrilpad");
    QString build = QStringLiteral("12");
    // Resetting this optional leaves the key out of the plist. Setting the other fields to a null
    // QString does the same through the lambda's check.
    std::optional<QString> shortVersion = QStringLiteral("1.2");
};

QByteArray infoPlist(const Keys& keys)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    const auto entry = [&xml](const char* key, const QString& value) {
        // A null QString writes no key at all, which models a plist that lacks it.
        if (!value.isNull())
            xml += QByteArray("<key>") + key + "</key><string>" + value.toHtmlEscaped().toUtf8() +
                   "</string>\n";
    };
    entry("QuendrilUpdateFeedURL", keys.feed);
    entry("QuendrilUpdatePublicKey", keys.key);
    entry("CFBundleIdentifier", keys.identifier);
    entry("CFBundleVersion", keys.build);
    if (keys.shortVersion)
        entry("CFBundleShortVersionString", *keys.shortVersion);
    return xml + "</dict></plist>\n";
}

QProcessEnvironment environment(bool testRun, bool bothVariables = true)
{
    // A default QProcessEnvironment is empty rather than the process's own environment, so the
    // caller's real variables never affect load.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/x"));
    if (testRun) {
        env.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), QStringLiteral("/tmp/support"));
        // With bothVariables false, the notes variable is present but empty. This is the "half a
        // test run" that the tests treat like a user's run.
        env.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"),
                   bothVariables ? QStringLiteral("/tmp/notes") : QString());
    }
    return env;
}

} // namespace

TEST(UpdateConfig, LoadsFromTheFoldersInfoPlist)
{
    TempDir temp;
    temp.write(QStringLiteral("Quendril Pad.app/Contents/Info.plist"), infoPlist({}));
    const QString app = temp.filePath(QStringLiteral("Quendril Pad.app"));
    const auto config = UpdateConfig::load(app, environment(false));
    ASSERT_TRUE(config);
    // The last field is allowFileURL, false here because this environment is not a test run. Build
    // "12" is expected as the number 12.
    EXPECT_EQ(*config, (UpdateConfig{QUrl(QStringLiteral("https://example.org/feed.json")),
                                     QByteArray(32, '\x11'), QStringLiteral("local.quendrilpad"),
                                     12, QStringLiteral("1.2"), app, false}));
    EXPECT_TRUE(UpdateConfig::load(app, environment(true))->allowFileURL);
    EXPECT_FALSE(UpdateConfig::load(app, environment(true, false))->allowFileURL);
    // A folder with no Info.plist yields no config.
    EXPECT_FALSE(UpdateConfig::load(temp.filePath(QStringLiteral("Other.app")), environment(false)))
        << "no Info.plist, no updater";
}

TEST(UpdateConfig, AnIncompleteConfigurationMeansNoUpdater)
{
    struct Row {
        const char* name;
        std::function<void(Keys&)> change;
        bool testRun;
        bool loads;
    };
    // Taken together, the rows require an https feed, with the scheme matched in any case, or a
    // file feed only in a test run. The key must decode to exactly 32 bytes. The build must parse
    // whole as a number: "-3" loads but "12b" does not.
    const Row rows[] = {
        {"no feed", [](Keys& k) { k.feed = QString(); }, false, false},
        {"feed not a URL", [](Keys& k) { k.feed = QStringLiteral("https://exa mple/%zz"); }, false,
         false},
        {"plain http feed", [](Keys& k) { k.feed = QStringLiteral("http://example.org/f"); }, false,
         false},
        {"feed without scheme", [](Keys& k) { k.feed = QStringLiteral("example.org/f"); }, false,
         false},
        {"file feed outside a test run",
         [](Keys& k) { k.feed = QStringLiteral("file:///tmp/f.json"); }, false, false},
        {"file feed in a test run", [](Keys& k) { k.feed = QStringLiteral("file:///tmp/f.json"); },
         true, true},
        {"upper-case https", [](Keys& k) { k.feed = QStringLiteral("HTTPS://example.org/f"); },
         false, true},
        {"key of 31 bytes",
         [](Keys& k) { k.key = QString::fromLatin1(QByteArray(31, '\x11').toBase64()); }, false,
         false},
        {"key of 33 bytes",
         [](Keys& k) { k.key = QString::fromLatin1(QByteArray(33, '\x11').toBase64()); }, false,
         false},
        {"key not Base64", [](Keys& k) { k.key = QString(43, u'*') + u'='; }, false, false},
        {"no key", [](Keys& k) { k.key = QString(); }, false, false},
        {"no identifier", [](Keys& k) { k.identifier = QString(); }, false, false},
        {"build not a number", [](Keys& k) { k.build = QStringLiteral("12b"); }, false, false},
        {"build with a sign", [](Keys& k) { k.build = QStringLiteral("-3"); }, false, true},
        {"no build", [](Keys& k) { k.build = QString(); }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Keys keys;
        // Every row starts from the complete defaults and changes one field, so a refusal can only
        // come from that field.
        row.change(keys);
        TempDir temp;
        temp.write(QStringLiteral("A.app/Contents/Info.plist"), infoPlist(keys));
        EXPECT_EQ(
            UpdateConfig::load(temp.filePath(QStringLiteral("A.app")), environment(row.testRun))
                .has_value(),
            row.loads);
    }
}

TEST(UpdateConfig, TheVersionFallsBackToTheBuild)
{
    Keys keys;
    keys.shortVersion.reset();
    TempDir temp;
    temp.write(QStringLiteral("A.app/Contents/Info.plist"), infoPlist(keys));
    // Without CFBundleShortVersionString, version takes the build string "12".
    EXPECT_EQ(
        UpdateConfig::load(temp.filePath(QStringLiteral("A.app")), environment(false))->version,
        "12");
}

TEST(UpdateConfig, OnlyATestRunTrustsItsOwnCertificateAuthority)
{
    TempDir temp;
    temp.write(QStringLiteral("Quendril Pad.app/Contents/Info.plist"), infoPlist({}));
    const QString app = temp.filePath(QStringLiteral("Quendril Pad.app"));
    const QString authority = temp.filePath(QStringLiteral("ca.pem"));
    // Creates a self-signed certificate in ca.pem for QUENDRIL_TEST_CA_FILE to point at.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), temp.filePath(QStringLiteral("ca.key")),
                   QStringLiteral("-out"), authority});
    ASSERT_TRUE(openssl.waitForFinished(30'000));
    ASSERT_EQ(openssl.exitCode(), 0);

    struct Row {
        const char* name;
        QProcessEnvironment environment;
        qsizetype certificates;
    };
    // Non-const because each row's environment gets the certificate variable added below.
    Row rows[] = {
        {"a test run", environment(true), 1},
        {"a user's run", environment(false), 0},
        {"half a test run", environment(true, false), 0},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row names the same certificate file, so the expected count can only come from
        // whether the run counts as a test run.
        row.environment.insert(QStringLiteral("QUENDRIL_TEST_CA_FILE"), authority);
        const auto config = UpdateConfig::load(app, row.environment);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->testRootCertificates.size(), row.certificates);
    }
}
