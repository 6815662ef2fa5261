/*
 * Checks AES-GCM sealing and opening and HMAC-SHA256 against published test vectors read from
 * files at run time. parseRecords turns a vector file into records of name/value pairs, each
 * carrying the section header values above it. Each test filters the records, rebuilds the box
 * layout of nonce, ciphertext and tag, and counts the cases it checked, so a misread file fails
 * instead of passing empty.
 */
#include "QuendrilCore/encryption/Crypto.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

// Known answers from suites written elsewhere: NIST's CAVP AES-GCM vectors and RFC 4231's
// HMAC-SHA256 cases, as shipped by Debian's python3-cryptography-vectors, read at test time.

namespace {

// Folder where the python3-cryptography-vectors package installs its files; these tests need it.
const QString vectors = u"/usr/lib/python3/dist-packages/cryptography_vectors"_qs;

// One "Name = value" record; a bare word line (FAIL) is kept as a key with an empty value. The
// bracketed section headers ("[Taglen = 128]") are folded into every record below them.
using Record = QMap<QByteArray, QByteArray>;

// A failed open is reported but not fatal, so the list comes back empty and the callers' count
// checks fail as well.
QList<Record> parseRecords(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly))
        << path.toStdString() << " (install python3-cryptography-vectors)";
    QList<Record> records;
    Record section;
    Record current;
    // Ends the current record, starting from the section values and letting its own values
    // override them. An empty record is dropped, so runs of blank lines add nothing.
    auto flush = [&] {
        if (!current.isEmpty()) {
            Record merged = section;
            for (auto it = current.cbegin(); it != current.cend(); ++it)
                merged[it.key()] = it.value();
            records.append(merged);
        }
        current.clear();
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('#'))
            continue;
        if (line.isEmpty()) {
            flush();
            continue;
        }
        // A header such as "[Taglen = 128]" ends the record before it and sets one section value,
        // replacing any earlier value under that name.
        if (line.startsWith('[') && line.endsWith(']')) {
            flush();
            const QByteArray inner = line.mid(1, line.size() - 2);
            const qsizetype equals = inner.indexOf('=');
            // equals must be past position 0, so a header with nothing before "=" is ignored.
            if (equals > 0)
                section[inner.left(equals).trimmed()] = inner.mid(equals + 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line without "=" becomes a key with an empty value, so contains("FAIL") can test for
        // it.
        if (equals < 0)
            current[line] = QByteArray();
        else
            current[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    // The last record may not be followed by a blank line, so it is flushed here.
    flush();
    return records;
}

// A missing name reads as empty bytes.
QByteArray hex(const Record& record, const char* name)
{
    return QByteArray::fromHex(record.value(name));
}

} // namespace

TEST(CryptoKnownAnswers, AesGcmEncryptWithNinetySixBitNonces)
{
    int checked = 0;
    for (const Record& record :
         parseRecords(vectors + u"/ciphers/AES/GCM/gcmEncryptExtIV256.rsp")) {
        // Only records with 96-bit nonces and a Key are used; the box's leading nonceSize bytes
        // must then equal the IV.
        if (record.value("IVlen") != "96" || !record.contains("Key"))
            continue;
        SCOPED_TRACE(record.value("Count").toStdString() + " of Taglen " +
                     record.value("Taglen").toStdString() + ", PTlen " +
                     record.value("PTlen").toStdString() + ", AADlen " +
                     record.value("AADlen").toStdString());
        const QByteArray iv = hex(record, "IV");
        const QByteArray ct = hex(record, "CT");
        const QByteArray tag = hex(record, "Tag");
        const std::optional<QByteArray> box =
            Crypto::sealWithNonce(hex(record, "Key"), iv, hex(record, "PT"), hex(record, "AAD"));
        ASSERT_TRUE(box);
        // The box is nonce, then ciphertext, then the full tag.
        ASSERT_EQ(box->size(), Crypto::nonceSize + ct.size() + Crypto::tagSize);
        EXPECT_EQ(box->left(Crypto::nonceSize), iv);
        EXPECT_EQ(box->mid(Crypto::nonceSize, ct.size()).toHex(), ct.toHex());
        // Shorter tags are the full tag cut short.
        EXPECT_EQ(box->right(Crypto::tagSize).left(tag.size()).toHex(), tag.toHex());
        ++checked;
    }
    // Fails if the filter or parser skips nearly every record.
    EXPECT_GT(checked, 500);
}

TEST(CryptoKnownAnswers, AesGcmDecryptWithNinetySixBitNoncesAndFullTags)
{
    int opened = 0;
    int refused = 0;
    for (const Record& record : parseRecords(vectors + u"/ciphers/AES/GCM/gcmDecrypt256.rsp")) {
        if (record.value("IVlen") != "96" || record.value("Taglen") != "128" ||
            !record.contains("Key"))
            continue;
        SCOPED_TRACE(record.value("Count").toStdString() + ", PTlen " +
                     record.value("PTlen").toStdString() + ", AADlen " +
                     record.value("AADlen").toStdString());
        // The record's parts are joined in the same box layout that open expects.
        const QByteArray combined = hex(record, "IV") + hex(record, "CT") + hex(record, "Tag");
        const std::optional<QByteArray> plain =
            Crypto::open(hex(record, "Key"), combined, hex(record, "AAD"));
        // A record with a bare FAIL line must be refused; any other must open to its plaintext.
        if (record.contains("FAIL")) {
            EXPECT_FALSE(plain);
            ++refused;
        } else {
            ASSERT_TRUE(plain);
            EXPECT_EQ(plain->toHex(), hex(record, "PT").toHex());
            ++opened;
        }
    }
    EXPECT_GT(opened, 50);
    EXPECT_GT(refused, 20);
}

TEST(CryptoKnownAnswers, HmacSha256FromRfc4231)
{
    int checked = 0;
    for (const Record& record : parseRecords(vectors + u"/HMAC/rfc-4231-sha256.txt")) {
        if (!record.contains("MD"))
            continue;
        SCOPED_TRACE(record.value("Key").left(16).toStdString());
        // MD is compared as text, against the lowercase hex that toHex writes.
        EXPECT_EQ(Crypto::hmacSha256(hex(record, "Key"), hex(record, "Msg")).toHex(),
                  record.value("MD"));
        ++checked;
    }
    // An exact count, so a record lost by the parser fails the test.
    EXPECT_EQ(checked, 6);
}
