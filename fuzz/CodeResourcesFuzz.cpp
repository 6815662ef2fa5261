#include "FuzzFolder.h"
#include "FuzzInput.h"

#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilCore/updates/CodeResources.h"

#include <QDir>
#include <QFile>

namespace {

const QByteArray privateKey(32, '\x42');

struct Fixture {
    FuzzFolder folder;
    QString app = folder.path() + u"/Quendril Pad";
    QString manifest = app + u'/' + QLatin1StringView(CodeResources::relativePath);
    QByteArray publicKey = Crypto::ed25519PublicKey(privateKey).value();
    QByteArray genuineBody; // the signed part of the manifest that `sign` writes

    Fixture()
    {
        FUZZ_CHECK(QDir().mkpath(app + u"/Contents/bin"));
        write(app + u"/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
        write(app + u"/Contents/bin/quendril pad", "#!/bin/sh\n");
        FUZZ_CHECK(CodeResources::sign(app, privateKey).has_value());
        FUZZ_CHECK(CodeResources::validate(app, publicKey).has_value());
        QFile file(manifest);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        const QByteArray signedManifest = file.readAll();
        genuineBody = signedManifest.first(signedManifest.lastIndexOf("\nsignature ") + 1);
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
};

} // namespace

// The signed manifest read when an update is checked. The first byte chooses whether the rest is
// the signed part (signed here with the key validation expects, so the fuzzer reaches the
// listing) or the whole manifest. Validation of this fixed folder never touches it, fails only
// as a manifest can fail, and passes only for a listing of the folder's own entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture fixture;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray manifest = rest;
    if (data[0] % 2 == 0)
        manifest += "signature " + Crypto::ed25519Sign(privateKey, rest).value().toBase64() + '\n';
    Fixture::write(fixture.manifest, manifest);

    const Result<void, CodeResources::Error> valid =
        CodeResources::validate(fixture.app, fixture.publicKey);
    if (valid) {
        FUZZ_CHECK(data[0] % 2 == 0 || manifest.startsWith(fixture.genuineBody));
        FUZZ_CHECK(rest.count('\n') == fixture.genuineBody.count('\n'));
        FUZZ_CHECK(rest.startsWith("QuendrilCodeResources 1\n"));
        return 0;
    }
    using Kind = CodeResources::Error::Kind;
    const Kind kind = valid.error().kind;
    FUZZ_CHECK(kind == Kind::badManifest || kind == Kind::badSignature ||
               kind == Kind::missingFile || kind == Kind::extraFile || kind == Kind::changedFile);
    FUZZ_CHECK(data[0] % 2 == 1 || kind != Kind::badSignature);
    (void)valid.error().text();
    return 0;
}
