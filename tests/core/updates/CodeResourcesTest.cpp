/*
 * Checks CodeResources, which signs a folder by writing a manifest of its folders and files signed
 * with an Ed25519 private key, and later validates the folder against that manifest with the
 * public key. SignedFolder builds and signs a small folder, and each test then alters the folder,
 * the manifest or the key. The tests expect validate() to fail with a specific Error kind and the
 * relative path of the offending entry, or with an empty path for manifest and signature errors.
 * POSIX calls make the changes: removing files, adding links, changing modes and truncating.
 */
#include "QuendrilCore/updates/CodeResources.h"
#include "QuendrilCore/encryption/Crypto.h"

#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Error = CodeResources::Error;

// Members are initialised in declaration order, so temp exists before app is built from it, and
// the key exists before the constructor signs.
struct SignedFolder {
    TempDir temp;
    QString app = temp.filePath(QStringLiteral("Quendril Pad.app"));
    Crypto::Ed25519KeyPair key = *Crypto::generateEd25519();

    SignedFolder()
    {
        temp.write(QStringLiteral("Quendril Pad.app/Contents/Info.plist"), "<plist/>");
        const QString exe = temp.write(QStringLiteral("Quendril Pad.app/Contents/bin/quendril-pad"),
                                       "#!/bin/sh\necho 1\n");
        ::chmod(QFile::encodeName(exe).constData(), 0755);
        // The space in the name checks that the manifest keeps such names whole on one line.
        temp.write(QStringLiteral("Quendril Pad.app/Contents/lib/libone space.so"), "lib");
        // The empty folder has no files, so only its own manifest entry covers it.
        temp.mkdir(QStringLiteral("Quendril Pad.app/Contents/share/empty"));
        // Each test starts from a folder that this call has just signed.
        EXPECT_TRUE(CodeResources::sign(app, key.privateKey));
    }
    QString path(const char* relative) const { return app + u'/' + QLatin1StringView(relative); }
    // Gives the path in the file system's byte encoding for the POSIX calls.
    QByteArray native(const char* relative) const { return QFile::encodeName(path(relative)); }
};

// Turns the result of validate() into an optional Error, so a test can compare it directly with
// std::nullopt or an expected Error.
std::optional<Error> validationError(const SignedFolder& folder, QByteArrayView publicKey)
{
    const auto result = CodeResources::validate(folder.app, publicKey);
    if (result)
        return std::nullopt;
    return result.error();
}

} // namespace

TEST(CodeResources, ASignedFolderValidatesAndResigningReplacesTheManifest)
{
    SignedFolder folder;
    EXPECT_EQ(validationError(folder, folder.key.publicKey), std::nullopt);
    EXPECT_TRUE(CodeResources::sign(folder.app, folder.key.privateKey));
    EXPECT_EQ(validationError(folder, folder.key.publicKey), std::nullopt);

    QFile manifest(folder.path(CodeResources::relativePath));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QByteArray text = manifest.readAll();
    // The manifest opens with a header line and then one line per entry, with the Contents folder
    // listed first as "dir 0755".
    EXPECT_TRUE(text.startsWith("QuendrilCodeResources 1\ndir 0755 Contents\n"))
        << text.constData();
    EXPECT_TRUE(text.contains(" Contents/lib/libone space.so\n"));
    // 17 is the byte size of the script written at Contents/bin/quendril-pad, listed after its
    // kind and mode.
    EXPECT_TRUE(text.contains("file 0755 17 "));
}

TEST(CodeResources, AnyChangeToTheFolderFailsValidation)
{
    struct Row {
        const char* name;
        std::function<void(const SignedFolder&)> change;
        Error expected;
    };
    // Truncate makes the new bytes the whole file, so a same-size write changes content without
    // changing size.
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const Row rows[] = {
        {"changed byte, same size",
         [&](const SignedFolder& f) { writeFile(f.path("Contents/Info.plist"), "<plist!>"); },
         {Error::changedFile, "Contents/Info.plist"}},
        {"longer file",
         [&](const SignedFolder& f) { writeFile(f.path("Contents/Info.plist"), "<plist/> "); },
         {Error::changedFile, "Contents/Info.plist"}},
        {"missing file",
         [](const SignedFolder& f) { ::unlink(f.native("Contents/lib/libone space.so")); },
         {Error::missingFile, "Contents/lib/libone space.so"}},
        {"missing folder",
         [](const SignedFolder& f) { ::rmdir(f.native("Contents/share/empty")); },
         {Error::missingFile, "Contents/share/empty"}},
        {"extra file",
         [&](const SignedFolder& f) { writeFile(f.path("Contents/bin/helper"), "x"); },
         {Error::extraFile, "Contents/bin/helper"}},
        {"extra empty folder",
         [](const SignedFolder& f) { ::mkdir(f.native("Contents/plugins"), 0755); },
         {Error::extraFile, "Contents/plugins"}},
        {"extra file beside the manifest",
         [&](const SignedFolder& f) { writeFile(f.path("Contents/_CodeSignature/more"), "x"); },
         {Error::extraFile, "Contents/_CodeSignature/more"}},
        {"executable bit lost",
         [](const SignedFolder& f) { ::chmod(f.native("Contents/bin/quendril-pad"), 0644); },
         {Error::changedFile, "Contents/bin/quendril-pad"}},
        {"file replaced by a link",
         [](const SignedFolder& f) {
             ::unlink(f.native("Contents/Info.plist"));
             ::symlink("/etc/hostname", f.native("Contents/Info.plist"));
         },
         {Error::unsafeFile, "Contents/Info.plist"}},
        {"manifest removed",
         [](const SignedFolder& f) { ::unlink(f.native(CodeResources::relativePath)); },
         {Error::noManifest, {}}},
        {"manifest edited",
         [](const SignedFolder& f) {
             QFile manifest(f.path(CodeResources::relativePath));
             // The replacement is the same length, so writing from offset 0 overwrites the
             // manifest in place without leaving stale bytes at its end.
             ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
             QByteArray text = manifest.readAll();
             text.replace("file 0755", "file 0644");
             manifest.seek(0);
             manifest.write(text);
         },
         {Error::badSignature, {}}},
        {"manifest cut short",
         [](const SignedFolder& f) { ::truncate(f.native(CodeResources::relativePath), 30); },
         {Error::badManifest, {}}},
    };
    // Each row gets a fresh signed folder, so changes from one row never reach the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SignedFolder folder;
        row.change(folder);
        EXPECT_EQ(validationError(folder, folder.key.publicKey), row.expected);
    }
}

TEST(CodeResources, OnlyTheSigningKeyValidates)
{
    SignedFolder folder;
    const Crypto::Ed25519KeyPair other = *Crypto::generateEd25519();
    // A folder signed with one key fails against another key's public half.
    EXPECT_EQ(validationError(folder, other.publicKey), (Error{Error::badSignature, {}}));
    // A public key cut to 31 bytes is reported as badSignature, not as some other error kind.
    EXPECT_EQ(validationError(folder, folder.key.publicKey.left(31)),
              (Error{Error::badSignature, {}}));

    // Signed again with another key: the folder is whole but no longer ours.
    ASSERT_TRUE(CodeResources::sign(folder.app, other.privateKey));
    // After re-signing with other, only other's public key validates the manifest.
    EXPECT_EQ(validationError(folder, folder.key.publicKey), (Error{Error::badSignature, {}}));
    EXPECT_EQ(validationError(folder, other.publicKey), std::nullopt);
}

TEST(CodeResources, SigningRefusesLinksAndSetIdFiles)
{
    SignedFolder folder;
    ::symlink("quendril-pad", folder.native("Contents/bin/link"));
    // A symbolic link inside the folder makes signing fail, and the error names it by relative
    // path.
    const auto linked = CodeResources::sign(folder.app, folder.key.privateKey);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), (Error{Error::unsafeFile, "Contents/bin/link"}));
    ::unlink(folder.native("Contents/bin/link"));

    ::chmod(folder.native("Contents/bin/quendril-pad"), 04755);
    EXPECT_FALSE(CodeResources::sign(folder.app, folder.key.privateKey));
    EXPECT_FALSE(CodeResources::validate(folder.app, folder.key.publicKey));
    EXPECT_FALSE(
        CodeResources::validate(folder.app + QStringLiteral("-absent"), folder.key.publicKey));
}
