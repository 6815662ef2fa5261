#include "FuzzFolder.h"
#include "FuzzInput.h"

#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilCore/sheets/SheetText.h"

#include <QFile>

namespace {

bool isContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// Strict UTF-8 spelled out from the table of well-formed sequences (no overlong forms, no
// surrogates, nothing past U+10FFFF); a leading byte-order mark stays a character.
std::optional<QString> plainUTF8(QByteArrayView bytes)
{
    QString text;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uint8_t lead = b[i];
        int length = 0;
        uint8_t low = 0x80, high = 0xBF; // the bounds of the second byte
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        else
            return std::nullopt;
        if (i + length > n)
            return std::nullopt;
        if (length > 1 && (b[i + 1] < low || b[i + 1] > high))
            return std::nullopt;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if (!isContinuation(b[i + k]))
                return std::nullopt;
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        // Appended unit by unit: QString::fromUcs4 would take a leading U+FEFF for a mark.
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
        i += length;
    }
    return text;
}

struct Fixture {
    FuzzFolder folder;
    SheetCipher cipher{QByteArray(32, '\x5a')};
    SheetStore store{folder.path(), QTimeZone::utc(), SheetEncryption::on(cipher)};
    QString url = folder.path() + u"/2024-03-01 10-00-00.txt";
};

} // namespace

// A sheet file as read from the notes folder, decoded by the plain rule: the encrypted format
// when the header is there, else strict UTF-8, else ISO 8859-1. The first byte chooses whether
// the rest goes to the file as it is, behind the encrypted header, or sealed with the key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture fixture;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray bytes = rest;
    if (data[0] % 3 == 1)
        bytes.prepend(SheetCipher::header.toByteArray());
    else if (data[0] % 3 == 2)
        bytes = fixture.cipher.encrypt(QString::fromUtf8(rest)).value();
    QFile file(fixture.url);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();

    const Result<SheetText, SheetStoreError> read = fixture.store.read(fixture.url);
    const std::optional<QString> utf8 = plainUTF8(bytes);
    FUZZ_CHECK(SheetText::strictUTF8(bytes) == utf8);
    if (SheetCipher::isEncrypted(bytes)) {
        const Result<QString, SheetCipherError> opened = fixture.cipher.decrypt(bytes);
        FUZZ_CHECK(read.has_value() == opened.has_value());
        if (read)
            FUZZ_CHECK(read->wasEncrypted && read->wasUTF8 && read->text == *opened);
        else
            FUZZ_CHECK(read.error().kind == SheetStoreError::Kind::wrongKey ||
                       read.error().kind == SheetStoreError::Kind::damaged);
        if (data[0] % 3 == 2)
            FUZZ_CHECK(read && read->text == QString::fromUtf8(rest));
        return 0;
    }
    FUZZ_CHECK(read.has_value());
    const SheetText expected =
        utf8 ? SheetText{*utf8, true, false} : SheetText{QString::fromLatin1(bytes), false, false};
    FUZZ_CHECK(*read == expected);
    return 0;
}
