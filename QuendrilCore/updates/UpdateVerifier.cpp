/*
 * Implements the verifier's checks as functions that return the first problem found, or none.
 * checkDownload compares the size, then the digest, then the Ed25519 signature, so a size mismatch
 * returns before the bytes are hashed. checkSystem relies on runs for the minimum-version
 * comparison.
 */
#include "QuendrilCore/updates/UpdateVerifier.h"

#include "QuendrilCore/encryption/Crypto.h"

namespace UpdateVerifier {

std::optional<UpdateProblem> checkDownload(QByteArrayView bytes, const UpdateFeed& feed,
                                           QByteArrayView publicKey)
{
    if (bytes.size() != feed.size)
        return UpdateProblem::wrongSize;
    // sha256Hex yields lower case, so the feed's digest is lowercased to accept one written in
    // upper case.
    if (sha256Hex(bytes) != feed.sha256.toLower())
        return UpdateProblem::wrongHash;
    if (!Crypto::isValidEd25519PublicKey(publicKey))
        return UpdateProblem::badSignature;
    if (!Crypto::ed25519Verify(publicKey, feed.signature, bytes))
        return UpdateProblem::badSignature;
    return std::nullopt;
}

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(Crypto::Sha256::hash(bytes).toHex());
}

std::optional<UpdateProblem> checkBundle(const std::optional<QString>& newBundleID,
                                         std::optional<qint64> newBuild,
                                         const QString& runningBundleID, qint64 runningBuild,
                                         std::optional<qint64> feedBuild)
{
    if (!newBundleID || *newBundleID != runningBundleID)
        return UpdateProblem::wrongBundleID;
    // A missing feed build skips the match; with feed build 42 and bundle build 41 the result is
    // wrongBuild.
    if (!newBuild || (feedBuild && *newBuild != *feedBuild))
        return UpdateProblem::wrongBuild;
    // Equal builds fall through to notNewer, so reinstalling the running build is refused.
    if (runningBuild < *newBuild)
        return std::nullopt;
    return UpdateProblem::notNewer;
}

std::optional<UpdateProblem> checkSystem(const std::optional<QString>& minimumVersion,
                                         const SystemVersion& system)
{
    if (!minimumVersion || runs(*minimumVersion, system))
        return std::nullopt;
    return UpdateProblem::needsNewerMacOS;
}

bool runs(QStringView minimumVersion, const SystemVersion& system)
{
    return system >= SystemVersion::parse(minimumVersion);
}

} // namespace UpdateVerifier
