/*
 * Wraps OpenSSL's EVP calls for random bytes, HMAC-SHA256, AES-256-GCM boxes, SHA-256 and Ed25519,
 * reporting failure as an empty optional, an empty array or false. Sealing lays out nonce,
 * ciphertext and tag in one array, and both opening paths parse that layout through openInto,
 * either into a new array or over the ciphertext itself. Algorithms are fetched once into function
 * statics. A per-thread cipher context is reset and reused by every seal and open on that thread.
 * Sizes passed to OpenSSL as int are first checked by fitsInt.
 */
#include "QuendrilCore/encryption/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace {

// Only reinterprets the pointer for OpenSSL's unsigned char parameters; nothing is copied.
const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// These deleters let unique_ptr release each OpenSSL object with its own free function.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// Fetching once avoids OpenSSL 3's implicit fetch on every initialisation.
const EVP_CIPHER* aes256gcm()
{
    // A function static is initialised once, thread-safely, on the first call. A null result from
    // a failed fetch is returned on every later call, and seal and open check for it.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

const EVP_MD* sha256()
{
    static EVP_MD* digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return digest;
}

// One reusable context per thread: sheets are sealed and opened in bursts.
EVP_CIPHER_CTX* cipherContext()
{
    // Created on a thread's first call and freed when that thread ends. It is null if allocation
    // failed, which both callers check.
    thread_local std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    // Reset on every call, so no key, nonce or GCM state from the previous seal or open on this
    // thread reaches the next one.
    if (context)
        EVP_CIPHER_CTX_reset(context.get());
    return context.get();
}

bool fitsInt(qsizetype size)
{
    // Leaves 64 bytes below INT32_MAX, so a size that passes still fits an int after the 28 bytes
    // of nonce and tag are added, as sealWithNonce's box size does.
    return size >= 0 && size <= qsizetype(INT32_MAX - 64);
}

} // namespace

namespace Crypto {

std::optional<QByteArray> randomBytes(qsizetype count)
{
    // Negative or oversized counts are refused before the int cast below could truncate them.
    if (!fitsInt(count))
        return std::nullopt;
    QByteArray result(count, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success; any other value discards the buffer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.data()), int(count)) != 1)
        return std::nullopt;
    return result;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView message)
{
    // The buffer is sized for SHA-256's 32-byte output, and HMAC writes straight into it.
    QByteArray result(32, Qt::Uninitialized);
    unsigned int length = 0;
    // A null return or a reported length other than 32 yields an empty array, which callers must
    // treat as failure.
    if (!HMAC(sha256(), key.data(), int(key.size()), bytes(message), size_t(message.size()),
              reinterpret_cast<unsigned char*>(result.data()), &length) ||
        length != 32)
        return {};
    return result;
}

std::optional<QByteArray> sealWithNonce(QByteArrayView key, QByteArrayView nonce,
                                        QByteArrayView plaintext, QByteArrayView additionalData)
{
    // Every size is checked up front, so the int casts to OpenSSL below cannot overflow.
    if (key.size() != keySize || nonce.size() != nonceSize || !fitsInt(plaintext.size()) ||
        !fitsInt(additionalData.size()))
        return std::nullopt;
    EVP_CIPHER_CTX* context = cipherContext();
    if (!context || !aes256gcm())
        return std::nullopt;

    // Example: 5 plaintext bytes give a 33-byte box, with the nonce at 0–11, the ciphertext at
    // 12–16 and the tag at 17–32.
    QByteArray box(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // The nonce is copied to the front of the box, so open can find it without being given it
    // separately.
    std::memcpy(out, nonce.data(), nonceSize);
    int length = 0;
    if (EVP_EncryptInit_ex2(context, aes256gcm(), bytes(key), bytes(nonce), nullptr) != 1)
        return std::nullopt;
    // Additional data goes in with a null output, so it is authenticated but not encrypted. Empty
    // data is skipped.
    if (!additionalData.isEmpty() &&
        EVP_EncryptUpdate(context, nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return std::nullopt;
    if (EVP_EncryptUpdate(context, out + nonceSize, &length, bytes(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    int finalLength = 0;
    // GCM emits no bytes on the final call, so the total written must equal the plaintext size for
    // the tag to land at the offset computed below.
    if (EVP_EncryptFinal_ex(context, out + nonceSize + length, &finalLength) != 1 ||
        length + finalLength != plaintext.size())
        return std::nullopt;
    // The tag exists only after the final call and is written straight after the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, int(tagSize),
                            out + nonceSize + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plaintext,
                               QByteArrayView additionalData)
{
    // A fresh random nonce for every seal. If the random source fails, nothing is sealed.
    const std::optional<QByteArray> nonce = randomBytes(nonceSize);
    if (!nonce)
        return std::nullopt;
    return sealWithNonce(key, *nonce, plaintext, additionalData);
}

namespace {

// Opens the box's ciphertext into `out`, which may be the ciphertext itself (OpenSSL allows
// exactly that overlap). Whatever was written is wiped when the tag does not match.
bool openInto(QByteArrayView key, const unsigned char* nonce, const unsigned char* ciphertext,
              qsizetype cipherLength, const unsigned char* tag, QByteArrayView additionalData,
              unsigned char* out)
{
    EVP_CIPHER_CTX* context = cipherContext();
    if (!context || !aes256gcm())
        return false;
    int length = 0;
    // The nonce is read from the box and must be the one the box was sealed with.
    if (EVP_DecryptInit_ex2(context, aes256gcm(), bytes(key), nonce, nullptr) != 1)
        return false;
    // The additional data must match the data given at sealing, byte for byte, or the final tag
    // check fails.
    if (!additionalData.isEmpty() &&
        EVP_DecryptUpdate(context, nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return false;
    if (EVP_DecryptUpdate(context, out, &length, ciphertext, int(cipherLength)) != 1) {
        // Every failure path clears all cipherLength bytes of `out`. In place, that is the whole
        // ciphertext region.
        wipe(out, size_t(cipherLength));
        return false;
    }
    // The expected tag is set before the final call, which is where GCM compares it.
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(tagSize),
                            const_cast<unsigned char*>(tag)) != 1) {
        wipe(out, size_t(cipherLength));
        return false;
    }
    int finalLength = 0;
    // This call fails on any tag mismatch, and the plaintext already written is then wiped.
    if (EVP_DecryptFinal_ex(context, out + length, &finalLength) != 1) {
        wipe(out, size_t(cipherLength));
        return false;
    }
    return true;
}

bool canOpen(QByteArrayView key, qsizetype combinedSize, QByteArrayView additionalData)
{
    // A box needs at least 28 bytes. Exactly 28 opens to empty plaintext; 27 is refused.
    return key.size() == keySize && combinedSize >= nonceSize + tagSize &&
           fitsInt(combinedSize) && fitsInt(additionalData.size());
}

} // namespace

std::optional<QByteArray> open(QByteArrayView key, QByteArrayView combined,
                               QByteArrayView additionalData)
{
    if (!canOpen(key, combined.size(), additionalData))
        return std::nullopt;
    // Example: a 33-byte box gives 5 ciphertext bytes at 12–16 and the tag at 17–32.
    const qsizetype cipherLength = combined.size() - nonceSize - tagSize;
    const unsigned char* in = bytes(combined);
    QByteArray plaintext(cipherLength, Qt::Uninitialized);
    if (!openInto(key, in, in + nonceSize, cipherLength, in + nonceSize + cipherLength,
                  additionalData, reinterpret_cast<unsigned char*>(plaintext.data())))
        return std::nullopt;
    return plaintext;
}

bool openInPlace(QByteArrayView key, char* combined, qsizetype size, QByteArrayView additionalData)
{
    if (!canOpen(key, size, additionalData))
        return false;
    const qsizetype cipherLength = size - nonceSize - tagSize;
    auto* box = reinterpret_cast<unsigned char*>(combined);
    // The output pointer equals the ciphertext pointer, so the plaintext replaces the ciphertext
    // and begins nonceSize bytes into `combined`.
    return openInto(key, box, box + nonceSize, cipherLength, box + nonceSize + cipherLength,
                    additionalData, box + nonceSize);
}

// Holds the OpenSSL digest context behind a pointer, so the header needs no OpenSSL types. `ok`
// latches the first failure.
struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context{EVP_MD_CTX_new()};
    bool ok = false;
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    // `ok` starts false if allocation or initialisation failed, which turns every later update and
    // finalize into a no-op or an empty result.
    m_context->ok = m_context->context &&
                    EVP_DigestInit_ex2(m_context->context.get(), sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(QByteArrayView part)
{
    // Once a call fails, `ok` stays false and later parts are ignored.
    if (m_context->ok)
        m_context->ok = EVP_DigestUpdate(m_context->context.get(), part.data(), size_t(part.size())) == 1;
}

QByteArray Sha256::finalize()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    // Any earlier failure, or a length other than 32, yields an empty digest.
    if (!m_context->ok ||
        EVP_DigestFinal_ex(m_context->context.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &length) != 1 ||
        length != 32)
        digest.clear();
    // The object is spent either way, so a second finalize returns empty.
    m_context->ok = false;
    return digest;
}

QByteArray Sha256::hash(QByteArrayView part)
{
    // One-shot form of the same sequence; it returns empty on failure.
    Sha256 digest;
    digest.update(part);
    return digest.finalize();
}

namespace {
PKey publicEd25519(QByteArrayView publicKey)
{
    // Raw Ed25519 keys are exactly 32 bytes. Other sizes are refused before OpenSSL sees them.
    if (publicKey.size() != 32)
        return nullptr;
    // Null when OpenSSL rejects the bytes.
    return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), 32));
}

PKey privateEd25519(QByteArrayView privateKey)
{
    if (privateKey.size() != 32)
        return nullptr;
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(privateKey), 32));
}

std::optional<QByteArray> rawPublicKey(EVP_PKEY* key)
{
    QByteArray result(32, Qt::Uninitialized);
    // `length` carries the buffer's capacity in and the written size out.
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(result.data()), &length) != 1 ||
        length != 32)
        return std::nullopt;
    return result;
}
} // namespace

bool isValidEd25519PublicKey(QByteArrayView publicKey)
{
    // True exactly when OpenSSL builds a key from the bytes.
    return publicEd25519(publicKey) != nullptr;
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message)
{
    // Ed25519 signatures are exactly 64 bytes.
    if (signature.size() != 64)
        return false;
    const PKey key = publicEd25519(publicKey);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 hashes the message itself, and it must be verified in one
    // shot, as the call below does.
    if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr,
                                            key.get(), nullptr) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytes(signature), 64, bytes(message),
                            size_t(message.size())) == 1;
}

std::optional<Ed25519KeyPair> generateEd25519()
{
    // The 32 random bytes serve directly as the private seed, and the public key is derived from
    // them.
    const std::optional<QByteArray> seed = randomBytes(32);
    if (!seed)
        return std::nullopt;
    const std::optional<QByteArray> publicKey = ed25519PublicKey(*seed);
    if (!publicKey)
        return std::nullopt;
    return Ed25519KeyPair{*seed, *publicKey};
}

std::optional<QByteArray> ed25519PublicKey(QByteArrayView privateKey)
{
    const PKey key = privateEd25519(privateKey);
    if (!key)
        return std::nullopt;
    return rawPublicKey(key.get());
}

std::optional<QByteArray> ed25519Sign(QByteArrayView privateKey, QByteArrayView message)
{
    const PKey key = privateEd25519(privateKey);
    if (!key)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 again takes no separate digest and signs in one shot.
    if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr,
                                          key.get(), nullptr) != 1)
        return std::nullopt;
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    // A reported length other than 64 is treated as failure.
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytes(message), size_t(message.size())) != 1 ||
        length != 64)
        return std::nullopt;
    return signature;
}

void wipe(void* data, size_t size)
{
    // Null or zero-size input is skipped. OPENSSL_cleanse writes in a way that is not optimised
    // away.
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void wipe(QByteArray& bytes)
{
    // An empty array has no bytes to clear.
    if (!bytes.isEmpty())
        wipe(bytes.data(), size_t(bytes.size()));
}

} // namespace Crypto
