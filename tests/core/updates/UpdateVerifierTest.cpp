/*
 * Checks UpdateVerifier. checkDownload tests an archive against its feed in a fixed order, size
 * then SHA-256 digest then Ed25519 signature, and reports the first problem. checkBundle compares
 * the new bundle's identifier and build with the running app and the feed. runs and checkSystem
 * compare a minimum version string with a SystemVersion. A freshly generated key pair signs the
 * test archive, so no stored key is involved.
 */
#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilCore/updates/UpdateVerifier.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// An archive, the key that signed it, and a feed whose size, digest and signature all describe
// exactly those bytes.
struct SignedArchive {
    Crypto::Ed25519KeyPair key;
    QByteArray bytes;
    UpdateFeed feed;
};

SignedArchive signedArchive()
{
    SignedArchive archive;
    archive.key = *Crypto::generateEd25519();
    archive.bytes = QByteArray("PK\x03\x04 an archive of sorts", 25);
    archive.feed.build = 2;
    archive.feed.size = archive.bytes.size();
    // The feed's digest comes from the same helper the verifier hashes with, so a good archive
    // matches it exactly.
    archive.feed.sha256 = UpdateVerifier::sha256Hex(archive.bytes);
    archive.feed.signature = *Crypto::ed25519Sign(archive.key.privateKey, archive.bytes);
    return archive;
}

} // namespace

TEST(UpdateVerifier, DownloadsAreCheckedBySizeThenDigestThenSignature)
{
    const SignedArchive good = signedArchive();
    const Crypto::Ed25519KeyPair otherKey = *Crypto::generateEd25519();
    // Copies the good feed and applies one change, so each row differs from it in a single field.
    const auto withFeed = [&](auto change) {
        UpdateFeed feed = good.feed;
        change(feed);
        return feed;
    };
    QByteArray changedByte = good.bytes;
    // Flips the lowest bit of one byte. The size still matches, so the digest is what refuses it.
    changedByte[5] = char(changedByte[5] ^ 1);

    struct Row {
        const char* name;
        QByteArray bytes;
        UpdateFeed feed;
        QByteArray publicKey;
        std::optional<UpdateProblem> problem;
    };
    // An upper-case digest is accepted, so hex is compared without case, but a trailing space is
    // not trimmed. A 31-byte public key and a 63-byte signature both fail as badSignature rather
    // than with a problem of their own.
    const Row rows[] = {
        {"good", good.bytes, good.feed, good.key.publicKey, std::nullopt},
        {"digest in upper case", good.bytes,
         withFeed([](UpdateFeed& f) { f.sha256 = f.sha256.toUpper(); }), good.key.publicKey,
         std::nullopt},
        // A byte too many is refused on its size, even though the digest would not match either.
        {"one byte longer", good.bytes + 'x', good.feed, good.key.publicKey,
         UpdateProblem::wrongSize},
        {"one byte shorter", good.bytes.chopped(1), good.feed, good.key.publicKey,
         UpdateProblem::wrongSize},
        {"one changed byte", changedByte, good.feed, good.key.publicKey, UpdateProblem::wrongHash},
        {"digest with a space", good.bytes, withFeed([](UpdateFeed& f) { f.sha256 += u' '; }),
         good.key.publicKey, UpdateProblem::wrongHash},
        {"signed with another key", good.bytes, good.feed, otherKey.publicKey,
         UpdateProblem::badSignature},
        {"short public key", good.bytes, good.feed, good.key.publicKey.left(31),
         UpdateProblem::badSignature},
        {"signature of other bytes", good.bytes, withFeed([&](UpdateFeed& f) {
             f.signature = *Crypto::ed25519Sign(good.key.privateKey, "x");
         }),
         good.key.publicKey, UpdateProblem::badSignature},
        {"short signature", good.bytes, withFeed([](UpdateFeed& f) { f.signature.chop(1); }),
         good.key.publicKey, UpdateProblem::badSignature},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateVerifier::checkDownload(row.bytes, row.feed, row.publicKey), row.problem);
    }
}

TEST(UpdateVerifier, Sha256HexIsLowerCaseHex)
{
    // The SHA-256 of no bytes, in lower-case hex.
    EXPECT_EQ(UpdateVerifier::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(UpdateVerifier, BundlesMustMatchTheIdentifierTheFeedAndBeNewer)
{
    const QString id = QStringLiteral("local.quendrilpad");
    struct Row {
        const char* name;
        std::optional<QString> newID;
        std::optional<qint64> newBuild;
        qint64 running;
        std::optional<qint64> feedBuild;
        std::optional<UpdateProblem> problem;
    };
    // A missing or different identifier gives wrongBundleID. A missing build, or one that differs
    // from the feed's build, gives wrongBuild, even when the feed has no build. A build not above
    // the running one gives notNewer.
    const Row rows[] = {
        {"newer", id, 2, 1, 2, std::nullopt},
        {"newer, no feed build", id, 2, 1, std::nullopt, std::nullopt},
        {"same build", id, 1, 1, 1, UpdateProblem::notNewer},
        {"older build", id, 1, 2, std::nullopt, UpdateProblem::notNewer},
        {"not the feed's build", id, 3, 1, 2, UpdateProblem::wrongBuild},
        {"no build", id, std::nullopt, 1, 2, UpdateProblem::wrongBuild},
        {"no build, no feed build", id, std::nullopt, 1, std::nullopt, UpdateProblem::wrongBuild},
        {"other identifier", QStringLiteral("local.other"), 2, 1, 2, UpdateProblem::wrongBundleID},
        {"no identifier", std::nullopt, 2, 1, 2, UpdateProblem::wrongBundleID},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            UpdateVerifier::checkBundle(row.newID, row.newBuild, id, row.running, row.feedBuild),
            row.problem);
    }
}

TEST(UpdateVerifier, MinimumVersionsCompareNumberByNumber)
{
    struct Row {
        const char* minimum;
        SystemVersion system;
        bool runs;
    };
    const Row rows[] = {
        {"14", {14, 0, 0}, true},       {"14.1", {14, 0, 5}, false}, {"13.5.2", {14, 0, 0}, true},
        {"", {1, 0, 0}, true},          {"2.36", {2, 36, 0}, true},  {"2.37", {2, 36, 9}, false},
        {"2.36.1.9", {2, 36, 1}, true}, {"2..36", {2, 36, 0}, true}, {"2.x.1", {2, 0, 1}, true},
        {"3", {2, 99, 99}, false},      {"2.10", {2, 9, 0}, false},  {".2", {2, 0, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minimum);
        EXPECT_EQ(UpdateVerifier::runs(QString::fromLatin1(row.minimum), row.system), row.runs);
        EXPECT_EQ(UpdateVerifier::checkSystem(QString::fromLatin1(row.minimum), row.system),
                  row.runs ? std::nullopt : std::optional(UpdateProblem::needsNewerMacOS));
    }
    // With no minimum there is nothing to check, even on a 0.0.0 system.
    EXPECT_EQ(UpdateVerifier::checkSystem(std::nullopt, {0, 0, 0}), std::nullopt);
    EXPECT_EQ(SystemVersion::parse(u"2.36"), (SystemVersion{2, 36, 0}));
    // Per its failure message, the running version here comes from glibc, so its major is at least
    // 2.
    EXPECT_GE(SystemVersion::running().major, 2) << "glibc 2 or later";
}
