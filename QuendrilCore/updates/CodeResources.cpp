/*
 * Signs and checks an application folder's manifest. sign walks the folder with scan, hashing
 * every regular file into a path-ordered Listing, renders it with body and appends an Ed25519
 * signature line. validate splits the manifest at its last signature line and verifies the
 * signature over the bytes before it. It then parses those bytes back into a Listing, rescans the
 * folder without hashing and compares the two, hashing only listed files whose kind, mode and size
 * already match. body and parse must agree on the line format, since the signature covers body's
 * exact bytes.
 */
#include "QuendrilCore/updates/CodeResources.h"

#include "QuendrilCore/base/DirectoryLister.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/encryption/Crypto.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CodeResources::Error;

// Exactly the first line of body's output; parse refuses any text that does not begin with it, so
// the format number is part of what is signed.
const QByteArrayView header = "QuendrilCodeResources 1\n";
const QByteArrayView signatureMark = "signature ";
// The largest manifest validate accepts: 64 MiB, or 67,108,864 bytes. A larger file is refused
// before it is read.
constexpr qsizetype maxManifestSize = 64 * 1024 * 1024;
// scan skips only this full relative path, so the manifest never lists itself, while a file of the
// same name anywhere else is still listed.
const QByteArrayView manifestPath = CodeResources::relativePath;
// scan descends into this folder but leaves the folder's own entry out of the listing; files
// inside it other than the manifest are still listed.
const QByteArrayView signatureFolder = "Contents/_CodeSignature";

// One manifest line. A folder keeps only its mode; a file also keeps its byte size and digest.
struct Entry {
    bool isFolder = false;
    // Permission bits st_mode & 07777, written as four octal digits, for example 0644.
    unsigned mode = 0;
    qint64 size = 0;
    QByteArray sha256; // lower-case hex, files only
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<QByteArray, Entry>;

// Converts the byte path to text as UTF-8. An empty path leaves Error::path empty, so text()
// prints the kind alone.
Error error(Error::Kind kind, const QByteArray& path = {}, int code = 0)
{
    return Error{kind, QString::fromUtf8(path), code};
}

// Digest of one file opened relative to `folder`; with AT_FDCWD, `name` is a full path. O_NOFOLLOW
// makes a final symbolic link fail to open instead of being hashed through, and `path` is used
// only in errors.
Result<QByteArray, Error> hashFile(int folder, const char* name, const QByteArray& path)
{
    const FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return unexpected(error(Error::unreadable, path, errno));
    Crypto::Sha256 digest;
    // A 64 KiB buffer. The loop retries reads interrupted by a signal and stops at end of file,
    // when count is 0.
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return unexpected(error(Error::unreadable, path, errno));
        if (count == 0)
            break;
        digest.update(QByteArrayView(buffer, count));
    }
    // Lower-case hex of 64 characters: the form parse checks the length of and validate compares.
    return digest.finalize().toHex();
}

// Lists everything under `folder` without following links; with `hash`, files get their digest.
Result<void, Error> scan(int folder, const QByteArray& prefix, bool hash, Listing& listing)
{
    // The listing gets a descriptor of its own: the stream closes it.
    FileDescriptor listed(::dup(folder));
    if (!listed.isValid())
        return unexpected(error(Error::unreadable, prefix, errno));
    // Only entry names come back. Each is then examined relative to the open `folder` descriptor
    // rather than by re-resolving a path from the root.
    const Result<std::vector<QByteArray>, int> names = DirectoryLister::names(std::move(listed));
    if (!names)
        return unexpected(error(Error::unreadable, prefix, names.error()));

    // The order of names does not matter: Listing is a std::map, so body always writes lines in
    // byte order of the path.
    for (const QByteArray& name : *names) {
        // Paths join with '/'. For example, prefix "Contents" and name "bin" give "Contents/bin";
        // at the root the name alone is the path.
        const QByteArray path = prefix.isEmpty() ? name : QByteArray(prefix + '/' + name);
        if (path == manifestPath)
            continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target, so a symbolic link
        // reaches the final else branch and fails the scan.
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return unexpected(error(Error::unreadable, path, errno));
        // A line break would split one entry over two lines of the format. Set-user-ID and
        // set-group-ID bits are refused outright.
        if (name.contains('\n') || (info.st_mode & (S_ISUID | S_ISGID)) != 0)
            return unexpected(error(Error::unsafeFile, path));
        Entry entry;
        entry.mode = unsigned(info.st_mode & 07777);
        if (S_ISDIR(info.st_mode)) {
            entry.isFolder = true;
            // The subfolder is opened relative to its parent with O_NOFOLLOW and O_DIRECTORY, so
            // the recursion continues from descriptors and not from paths.
            const FileDescriptor child(::openat(folder, name.constData(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0)
                return unexpected(error(Error::unreadable, path, errno));
            // The first failure anywhere in the subtree stops the whole scan and is passed up
            // unchanged.
            if (auto scanned = scan(child.get(), path, hash, listing); !scanned)
                return scanned;
        } else if (S_ISREG(info.st_mode)) {
            // The size is recorded even without hashing, so validate can report a resized file
            // before reading it.
            entry.size = qint64(info.st_size);
            if (hash) {
                auto digest = hashFile(folder, name.constData(), path);
                if (!digest)
                    return unexpected(digest.error());
                entry.sha256 = *digest;
            }
        } else {
            // Anything that is neither a folder nor a regular file, such as a symbolic link,
            // device, pipe or socket, makes the scan fail.
            return unexpected(error(Error::unsafeFile, path));
        }
        // The signature's own folder belongs to the signature, not to the signed contents.
        if (path != signatureFolder)
            listing.emplace(path, entry);
    }
    return {};
}

// Opens the root with O_NOFOLLOW. ELOOP (the root is a symbolic link) or ENOTDIR becomes
// unsafeFile and any other failure unreadable, both with an empty path.
Result<void, Error> scanFolder(const QString& appFolder, bool hash, Listing& listing)
{
    const QByteArray root = QFile::encodeName(appFolder);
    const FileDescriptor folder(
        ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return unexpected(error(
            errno == ELOOP || errno == ENOTDIR ? Error::unsafeFile : Error::unreadable, {}, errno));
    return scan(folder.get(), {}, hash, listing);
}

// Renders the signed text: the header, then one line per entry in map order, for example "dir 0755
// Contents" or "file 0644 812 <hex> Contents/Info.plist".
QByteArray body(const Listing& listing)
{
    QByteArray text(header.toByteArray());
    for (const auto& [path, entry] : listing) {
        // The octal mode padded to four digits: mode 0755 gives "0755" and 0 gives "0000". parse
        // insists on exactly four.
        const QByteArray mode = QByteArray::number(entry.mode, 8).rightJustified(4, '0');
        if (entry.isFolder)
            text += "dir " + mode + ' ' + path + '\n';
        else
            text += "file " + mode + ' ' + QByteArray::number(entry.size) + ' ' + entry.sha256 +
                    ' ' + path + '\n';
    }
    return text;
}

// Refuses empty paths, absolute paths, paths ending in '/' and any empty, "." or ".." piece. For
// example, "a//b", "./a" and "a/../b" are all refused.
bool safeRelativePath(QByteArrayView path)
{
    if (path.isEmpty() || path.startsWith('/') || path.endsWith('/'))
        return false;
    for (const QByteArray& piece : path.toByteArray().split('/')) {
        if (piece.isEmpty() || piece == "." || piece == "..")
            return false;
    }
    return true;
}

// The inverse of body, and all-or-nothing. An unknown line kind, too few fields, a mode that is
// not four octal digits, a negative or non-numeric size, a digest not 64 characters long, an
// unsafe or repeated path, or a last line without a newline makes the whole text invalid.
std::optional<Listing> parse(QByteArrayView text)
{
    if (!text.startsWith(header))
        return std::nullopt;
    Listing listing;
    QByteArrayView rest = text.sliced(header.size());
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        // Splitting on single spaces breaks a path holding spaces into several fields, which are
        // joined again below.
        const QList<QByteArray> fields = rest.first(end).toByteArray().split(' ');
        rest = rest.sliced(end + 1);
        Entry entry;
        qsizetype pathField = 0;
        bool ok = false;
        if (fields.size() >= 3 && fields[0] == "dir") {
            entry.isFolder = true;
            pathField = 2;
        } else if (fields.size() >= 5 && fields[0] == "file") {
            entry.size = fields[2].toLongLong(&ok);
            if (!ok || entry.size < 0 || fields[3].size() != 64)
                return std::nullopt;
            entry.sha256 = fields[3];
            pathField = 4;
        } else {
            return std::nullopt;
        }
        if (fields[1].size() != 4)
            return std::nullopt;
        // Base 8: "0755" reads as 493, and a digit 8 or 9 fails.
        entry.mode = fields[1].toUInt(&ok, 8);
        if (!ok)
            return std::nullopt;
        // Names may hold spaces: the path is the rest of the line.
        QByteArray path = fields.sliced(pathField).join(' ');
        if (!safeRelativePath(path) || listing.contains(path))
            return std::nullopt;
        listing.emplace(std::move(path), entry);
    }
    return listing;
}

} // namespace

namespace CodeResources {

// Kinds without a path give fixed text. Path kinds append the relative path after one space, and
// unreadable also adds the system's text for `code`.
QString Error::text() const
{
    const auto withPath = [this](const char* what) {
        return path.isEmpty() ? QString::fromLatin1(what)
                              : QString(QLatin1StringView(what) + u' ' + path);
    };
    switch (kind) {
    case noManifest:
        return QStringLiteral("no signed manifest");
    case badManifest:
        return QStringLiteral("the manifest is not valid");
    case badSignature:
        return QStringLiteral("the manifest's signature is not valid");
    case missingFile:
        return withPath("missing file");
    case extraFile:
        return withPath("extra file");
    case changedFile:
        return withPath("changed file");
    case unsafeFile:
        return withPath("unsafe file");
    case unreadable:
        return QString(withPath("cannot read") + u": " + QString::fromLocal8Bit(::strerror(code)));
    }
    // Reached only for a kind value outside the enumeration.
    return QStringLiteral("the manifest is not valid");
}

// Hashes the whole folder first, so a folder with an unsafe or unreadable entry gets no manifest
// at all. An older manifest is skipped by scan, so it does not change the listing.
Result<void, Error> sign(const QString& appFolder, QByteArrayView privateKey)
{
    Listing listing;
    if (auto scanned = scanFolder(appFolder, true, listing); !scanned)
        return scanned;
    const QByteArray signedPart = body(listing);
    // An empty result from signing is reported as badSignature.
    const std::optional<QByteArray> signature = Crypto::ed25519Sign(privateKey, signedPart);
    if (!signature)
        return unexpected(error(Error::badSignature));

    const QString folder = appFolder + u'/' + QLatin1StringView(signatureFolder);
    // Creates the signature folder when it is absent; one that already exists is accepted.
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
        return unexpected(error(Error::unreadable, signatureFolder.toByteArray(), errno));
    // QSaveFile writes a temporary file and replaces the manifest only on commit, so the old
    // manifest stays whole until the new one is complete.
    QSaveFile file(appFolder + u'/' + QLatin1StringView(relativePath));
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(error(Error::unreadable, manifestPath.toByteArray(), EACCES));
    // The signed bytes, then "signature ", the Base64 signature and a newline: exactly the split
    // validate makes.
    file.write(signedPart + signatureMark.toByteArray() + signature->toBase64() + '\n');
    if (!file.commit())
        return unexpected(error(Error::unreadable, manifestPath.toByteArray(), EIO));
    return {};
}

Result<void, Error> validate(const QString& appFolder, QByteArrayView publicKey)
{
    const QByteArray manifestFile =
        QFile::encodeName(appFolder + u'/' + QLatin1StringView(relativePath));
    struct stat info {};
    // lstat examines the path itself, so a symbolic link in place of the manifest counts as no
    // manifest.
    if (::lstat(manifestFile.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return unexpected(error(Error::noManifest));
    if (info.st_size > maxManifestSize)
        return unexpected(error(Error::badManifest));
    QFile file(QFile::decodeName(manifestFile));
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(error(Error::noManifest));
    // Reads at most one byte past the limit; the size check above has already refused larger
    // files.
    const QByteArray text = file.read(maxManifestSize + 1);

    // The signature is the last line; everything before it is what was signed.
    const qsizetype mark = text.lastIndexOf(QByteArray("\n" + signatureMark.toByteArray()));
    if (mark < 0 || !text.endsWith('\n'))
        return unexpected(error(Error::badManifest));
    // For example, with text "H\nsignature QQ==\n" the mark is 1, the signed part is "H\n", and
    // the signature text after the 10-byte mark is "QQ==" once its final newline is chopped.
    const QByteArrayView signedPart = QByteArrayView(text).first(mark + 1);
    const QByteArray signatureText = text.sliced(mark + 1 + signatureMark.size()).chopped(1);
    auto signature =
        QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    if (!signature)
        return unexpected(error(Error::badManifest));
    // The signature is checked before parse, so parse only ever runs on bytes that verified
    // against the key.
    if (!Crypto::ed25519Verify(publicKey, signature.decoded, signedPart))
        return unexpected(error(Error::badSignature));
    const std::optional<Listing> listed = parse(signedPart);
    if (!listed)
        return unexpected(error(Error::badManifest));

    // Rescans without hashing. First every present path must be listed, then every listed path
    // must be present and match.
    Listing present;
    if (auto scanned = scanFolder(appFolder, false, present); !scanned)
        return scanned;
    for (const auto& [path, entry] : present) {
        if (!listed->contains(path))
            return unexpected(error(Error::extraFile, path));
    }
    const QByteArray root = QFile::encodeName(appFolder);
    for (const auto& [path, entry] : *listed) {
        const auto found = present.find(path);
        if (found == present.end())
            return unexpected(error(Error::missingFile, path));
        const Entry& actual = found->second;
        // Kind, mode and size are compared before any hashing, so a resized file is reported
        // without being read.
        if (actual.isFolder != entry.isFolder || actual.mode != entry.mode ||
            actual.size != entry.size)
            return unexpected(error(Error::changedFile, path));
        if (entry.isFolder)
            continue;
        // Opened by full path from the current directory, using the listed relative path joined to
        // the root.
        auto digest = hashFile(AT_FDCWD, QByteArray(root + '/' + path).constData(), path);
        if (!digest)
            return unexpected(digest.error());
        if (*digest != entry.sha256)
            return unexpected(error(Error::changedFile, path));
    }
    return {};
}

} // namespace CodeResources
