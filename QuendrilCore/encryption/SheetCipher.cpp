/*
 * Turns sheet text into the on-disk encrypted form and back. The form is a 38-byte prefix (header,
 * version byte, key identifier) followed by a Crypto box sealed with that prefix as additional
 * data. Opening first refuses files that are malformed or name a different key identifier, without
 * decrypting. It then opens the box in place and accepts the plaintext only if
 * SheetText::strictUTF8 does.
 */
#include "QuendrilCore/encryption/SheetCipher.h"

#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilCore/sheets/SheetText.h"

namespace {

constexpr char formatVersion = 1;

QByteArray computeKeyID(const QByteArray& key)
{
    // The key identifier is an HMAC of a fixed 15-byte label under the key, cut to 8 bytes. It
    // tells keys apart without revealing them.
    return Crypto::hmacSha256(key, QByteArrayView("quendril key id", 15))
        .left(SheetCipher::keyIDLength);
}

bool isBase64Letter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

// Standard alphabet, length a multiple of four, "=" only as the last one or two characters.
bool isStrictBase64(QStringView text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    qsizetype letters = text.size();
    // Strips at most two trailing "=". Example: "Q===" drops two, leaving "Q=", and the inner "="
    // then fails the letter check.
    while (letters > 0 && text[letters - 1] == u'=' && text.size() - letters < 2)
        --letters;
    for (qsizetype i = 0; i < letters; ++i) {
        if (!isBase64Letter(text[i].unicode()))
            return false;
    }
    return true;
}

} // namespace

SheetCipher::SheetCipher(QByteArray key)
    : m_key(std::move(key))
    , m_keyID(computeKeyID(m_key))
{
}

std::optional<SheetCipher> SheetCipher::fromRecoveryKey(QStringView recoveryKey)
{
    const QStringView text = recoveryKey.trimmed();
    if (!isStrictBase64(text))
        return std::nullopt;
    // toLatin1 loses nothing here, since every character has just been checked to be ASCII Base64.
    const QByteArray key = QByteArray::fromBase64(text.toLatin1());
    // Valid Base64 of another length, for example 16 bytes, is still refused.
    if (key.size() != Crypto::keySize)
        return std::nullopt;
    return SheetCipher(key);
}

std::optional<QByteArray> SheetCipher::makeKey()
{
    return Crypto::randomBytes(Crypto::keySize);
}

QString SheetCipher::recoveryKey() const
{
    return QString::fromLatin1(m_key.toBase64());
}

bool SheetCipher::isEncrypted(QByteArrayView data)
{
    return data.size() >= header.size() && data.first(header.size()) == header;
}

std::optional<QByteArray> SheetCipher::keyIDOf(QByteArrayView data)
{
    // The prefix-length check guarantees the 8 bytes after the version byte exist.
    if (!isEncrypted(data) || data.size() < prefixLength)
        return std::nullopt;
    return data.sliced(versionOffset + 1, keyIDLength).toByteArray();
}

Result<SheetCipher::Parts, SheetCipherError> SheetCipher::encryptedParts(QStringView text) const
{
    Parts parts;
    parts.prefix.reserve(prefixLength);
    parts.prefix.append(header.data(), header.size());
    parts.prefix.append(formatVersion);
    parts.prefix.append(m_keyID);
    // The prefix falls short of 38 only if the key identifier is not 8 bytes long, for example
    // when HMAC failed.
    if (parts.prefix.size() != prefixLength)
        return unexpected(SheetCipherError::damaged);
    QByteArray plain = text.toUtf8();
    // The prefix is sealed as additional data, so a changed header, version or identifier makes
    // opening fail.
    std::optional<QByteArray> box = Crypto::seal(m_key, plain, parts.prefix);
    // The UTF-8 copy of the text is cleared as soon as it has been sealed.
    Crypto::wipe(plain);
    if (!box)
        return unexpected(SheetCipherError::damaged);
    parts.box = std::move(*box);
    return parts;
}

Result<QByteArray, SheetCipherError> SheetCipher::encrypt(QStringView text) const
{
    Result<Parts, SheetCipherError> parts = encryptedParts(text);
    if (!parts)
        return unexpected(parts.error());
    return QByteArray(parts->prefix + parts->box);
}

std::optional<SheetCipherError> SheetCipher::refusal(QByteArrayView data) const
{
    // Format problems are checked before the key identifier, so a malformed file is reported as
    // damaged, never as wrongKey.
    if (!isEncrypted(data) || data.size() < minimumLength || data[versionOffset] != formatVersion)
        return SheetCipherError::damaged;
    if (m_keyID.size() != keyIDLength || data.sliced(versionOffset + 1, keyIDLength) != m_keyID)
        return SheetCipherError::wrongKey;
    return std::nullopt;
}

Result<QString, SheetCipherError> SheetCipher::decrypt(QByteArrayView data) const
{
    // Refused before the copy, so that a sheet that is not ours costs nothing.
    if (const std::optional<SheetCipherError> error = refusal(data))
        return unexpected(*error);
    // The rvalue overload does the opening on this single copy.
    return decrypt(data.toByteArray());
}

Result<QString, SheetCipherError> SheetCipher::decrypt(QByteArray&& file) const
{
    if (const std::optional<SheetCipherError> error = refusal(file))
        return unexpected(*error);
    char* const box = file.data() + prefixLength;
    const qsizetype boxSize = file.size() - prefixLength;
    // The additional data is the prefix in the same buffer, just before the box, so opening in
    // place does not overwrite it.
    if (!Crypto::openInPlace(m_key, box, boxSize, QByteArrayView(file.constData(), prefixLength)))
        return unexpected(SheetCipherError::damaged);
    std::optional<QString> text = SheetText::strictUTF8(
        QByteArrayView(box + Crypto::nonceSize, boxSize - Crypto::nonceSize - Crypto::tagSize));
    if (!text)
        return unexpected(SheetCipherError::damaged);
    return std::move(*text);
}
