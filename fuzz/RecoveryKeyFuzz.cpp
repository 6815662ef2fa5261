#include "FuzzFolder.h"
#include "FuzzInput.h"

#include "QuendrilCore/encryption/FileKeyStore.h"
#include "QuendrilCore/encryption/SheetCipher.h"

#include <QFile>

namespace {

// The recovery key rule spelled out plainly: blanks trimmed, then 43 characters of the standard
// alphabet and one "=". (The bits the last character carries past the 32 bytes are ignored, as
// Base64 decoders do; only a key with none of them set is written back the same.)
bool isRecoveryKey(QStringView text)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    text = text.trimmed();
    if (text.size() != 44 || text[43] != u'=')
        return false;
    for (qsizetype i = 0; i < 43; ++i) {
        if (!alphabet.contains(text[i]))
            return false;
    }
    return true;
}

bool hasNoSpareBits(QStringView key)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return alphabet.indexOf(key.trimmed()[42]) % 4 == 0;
}

} // namespace

// The recovery key as typed and as a test run's key file holds it: the key is taken exactly when
// the plain rule says so, the file reads back as the text trimmed, and a key saved to the file
// reads back as the same key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzFolder folder;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString typed = QString::fromUtf8(bytes);
    const std::optional<SheetCipher> cipher = SheetCipher::fromRecoveryKey(typed);
    FUZZ_CHECK(cipher.has_value() == isRecoveryKey(typed));
    if (cipher) {
        FUZZ_CHECK(cipher->key().size() == 32);
        FUZZ_CHECK((cipher->recoveryKey() == typed.trimmed()) == hasNoSpareBits(typed));
        FUZZ_CHECK(SheetCipher::fromRecoveryKey(cipher->recoveryKey()) == cipher);
    }

    FileKeyStore store(folder.path() + u"/keys/key");
    QFile file(store.url());
    if (!file.exists())
        FUZZ_CHECK(store.saveKey(QString()).has_value());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();
    const auto loaded = store.loadKey();
    FUZZ_CHECK(loaded && loaded->has_value());
    FUZZ_CHECK(**loaded == typed.trimmed());
    FUZZ_CHECK(SheetCipher::fromRecoveryKey(**loaded) == cipher);
    if (cipher) {
        FUZZ_CHECK(store.saveKey(cipher->recoveryKey()).has_value());
        const auto saved = store.loadKey();
        FUZZ_CHECK(saved && *saved == cipher->recoveryKey());
    }
    return 0;
}
