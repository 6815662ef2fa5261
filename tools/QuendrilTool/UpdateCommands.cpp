// Release tools for updates: the update key, the signed application folder and the feed.
#include "ToolCommand.h"

#include "QuendrilCore/updates/CodeResources.h"
#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilCore/updates/UpdateVerifier.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every failure in this file ends here, usage errors included: a prefixed message on standard
// error and exit 1.
int fail(const QString& message)
{
    std::fprintf(stderr, "quendril-tool: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The private key file holds the 32-byte Ed25519 seed in Base64 on one line.
std::optional<QByteArray> readPrivateKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 4096 bytes are read, and surrounding whitespace, such as the newline keygen writes,
    // is trimmed before decoding.
    QByteArray text = file.read(4096).trimmed();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // The Base64 text is wiped once decoded, since it holds the same secret in another form.
    Crypto::wipe(text);
    // Text that is not strict Base64, or that does not decode to exactly 32 bytes, is refused.
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

int keygen(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return fail(QStringLiteral("usage: update-keygen <private key file>"));
    std::optional<Crypto::Ed25519KeyPair> pair = Crypto::generateEd25519();
    if (!pair)
        return fail(QStringLiteral("could not make a key pair"));
    // Never replaces a key: losing the old one would strand every installed copy.
    const QByteArray path = QFile::encodeName(arguments[0]);
    // O_EXCL makes the open fail when the path already exists. Mode 0600 limits the new file to
    // its owner, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QString(arguments[0] + u": " + QString::fromLocal8Bit(::strerror(errno))));
    QByteArray line = pair->privateKey.toBase64() + '\n';
    // A single write call must write the whole line; a short write counts as a failure.
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    // Both copies of the secret are wiped before the outcome is checked, so they are cleared on
    // the failure path too.
    Crypto::wipe(line);
    Crypto::wipe(pair->privateKey);
    // Close is checked as well as the write, so an error reported at close still fails. The public
    // key is printed only after the private key is on disk.
    if (::close(fd) != 0 || !written)
        return fail(QString(arguments[0] + u": could not be written"));
    ToolCommand::writeStandardOutput(pair->publicKey.toBase64() + '\n');
    return 0;
}

int publicKey(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return fail(QStringLiteral("usage: update-public-key <private key file>"));
    std::optional<QByteArray> key = readPrivateKey(arguments[0]);
    if (!key)
        return fail(QString(arguments[0] + u": not a private update key"));
    // The public key is derived from the seed, so for a file made by update-keygen it repeats the
    // key that command printed.
    const std::optional<QByteArray> publicKey = Crypto::ed25519PublicKey(*key);
    Crypto::wipe(*key);
    if (!publicKey)
        return fail(QStringLiteral("not a usable key"));
    ToolCommand::writeStandardOutput(publicKey->toBase64() + '\n');
    return 0;
}

int signApp(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return fail(
            QStringLiteral("usage: update-sign-app <application folder> <private key file>"));
    std::optional<QByteArray> key = readPrivateKey(arguments[1]);
    if (!key)
        return fail(QString(arguments[1] + u": not a private update key"));
    // The key is wiped straight after signing, before the outcome is checked, so it is cleared
    // whether or not signing worked.
    const auto signedFolder = CodeResources::sign(arguments[0], *key);
    Crypto::wipe(*key);
    if (!signedFolder)
        return fail(QString(arguments[0] + u": " + signedFolder.error().text()));
    return 0;
}

int verifyApp(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return fail(QStringLiteral("usage: update-verify-app <application folder> <public key>"));
    // Unlike readPrivateKey, this decoding skips characters that are not Base64 instead of
    // rejecting them, and validate receives whatever bytes result.
    const QByteArray publicKey = QByteArray::fromBase64(arguments[1].toLatin1());
    const auto valid = CodeResources::validate(arguments[0], publicKey);
    if (!valid)
        return fail(QString(arguments[0] + u": " + valid.error().text()));
    // Success gives both exit 0 and a "valid" line for scripts that read the output.
    std::printf("valid\n");
    return 0;
}

int feed(const QStringList& arguments)
{
    if (arguments.size() != 6)
        return fail(QStringLiteral("usage: update-feed <archive> <url> <version> <build> "
                                   "<minimum glibc> <private key file>"));
    QFile archive(arguments[0]);
    if (!archive.open(QIODevice::ReadOnly))
        return fail(QString(arguments[0] + u": " + archive.errorString()));
    // The whole archive is held in memory. Size, sha256 and signature are all computed from this
    // one buffer, so all three describe the same bytes.
    const QByteArray bytes = archive.readAll();
    bool buildOK = false;
    // The build must parse as a whole number. "abc" or an empty argument gives exit 1 before the
    // key file is read.
    const qint64 build = arguments[3].toLongLong(&buildOK);
    if (!buildOK)
        return fail(QStringLiteral("the build must be a whole number"));
    std::optional<QByteArray> key = readPrivateKey(arguments[5]);
    if (!key)
        return fail(QString(arguments[5] + u": not a private update key"));
    const std::optional<QByteArray> signature = Crypto::ed25519Sign(*key, bytes);
    Crypto::wipe(*key);
    if (!signature)
        return fail(QStringLiteral("could not sign the archive"));
    // QJsonObject keeps its keys sorted, so the printed feed lists them alphabetically whatever
    // order they are written in here. The signature is the Base64 Ed25519 signature over the
    // archive bytes.
    const QJsonObject object{
        {"version", arguments[2]},
        {"build", build},
        {"minimum_macos", arguments[4]},
        {"url", arguments[1]},
        {"size", bytes.size()},
        {"sha256", UpdateVerifier::sha256Hex(bytes)},
        {"signature", QString::fromLatin1(signature->toBase64())},
    };
    ToolCommand::writeStandardOutput(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return 0;
}

// Each command is a registration object in this anonymous namespace that pairs the command name
// and usage text with one of the functions above.
const ToolCommand::Registration keygenCommand{
    "update-keygen", "<private key file>: new update key pair, prints the public key", keygen};
const ToolCommand::Registration publicKeyCommand{
    "update-public-key", "<private key file>: prints its public key", publicKey};
const ToolCommand::Registration signAppCommand{
    "update-sign-app", "<app folder> <private key file>: writes the signed manifest", signApp};
const ToolCommand::Registration verifyAppCommand{
    "update-verify-app", "<app folder> <public key>: checks the signed manifest", verifyApp};
const ToolCommand::Registration feedCommand{
    "update-feed", "<zip> <url> <version> <build> <min glibc> <key file>: prints the feed", feed};

} // namespace
