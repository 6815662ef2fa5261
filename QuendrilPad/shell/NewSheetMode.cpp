/*
 * Implements the --new mode: it parses the arguments after --new, reads all of a named file or of
 * the given input descriptor, and decodes the bytes into text. It first offers the text to the
 * hand-off, if one is set. Only when no hand-off is set, or the hand-off returns nothing, does
 * writeSheet resolve the key, ensure the notes folder and create the sheet through SheetStore. The
 * hand-off lives in a function-local static that setHandOff replaces, so it must be set before run
 * is called. Exit codes are 0 when the text was taken or written, 1 when the folder or the sheet
 * could not be written, and 2 for usage, reading, empty input or key problems.
 */
#include "QuendrilPad/shell/NewSheetMode.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/encryption/SheetKeys.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/shell/AppPaths.h"
#include "QuendrilPad/shell/CommandLineModes.h"

#include <QDateTime>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace NewSheetMode {

namespace {

// A function-local static, so the slot exists on first use; run reads it and setHandOff overwrites
// it.
HandOff& handOffSlot()
{
    static HandOff slot;
    return slot;
}

// Reads until read() returns 0, appending chunks of up to 64 KiB. A read interrupted by a signal
// (EINTR) is retried; any other failure returns its errno and drops the bytes read so far.
Result<QByteArray, int> readToEnd(int descriptor)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(errno);
        }
        bytes.append(buffer, qsizetype(n));
    }
}

Result<QByteArray, int> readFile(const QString& path)
{
    // The path is opened as file-system bytes, read-only and close-on-exec. A read failure is
    // returned only after the descriptor is closed.
    const int descriptor = ::open(FilePath::toBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return unexpected(errno);
    Result<QByteArray, int> bytes = readToEnd(descriptor);
    ::close(descriptor);
    return bytes;
}

QByteArray systemMessage(int errorNumber)
{
    return QByteArray(std::strerror(errorNumber));
}

// The key as the application resolves it at launch, so that a first run makes the key the
// application will use, and sheets sealed with a key that is gone are never joined by others.
std::optional<SheetEncryption> resolvedEncryption(const QString& folder,
                                                  const TerminalOutput::Print& print)
{
    // Without a key store the key source's own message says why, and the mode stops before
    // touching the folder.
    const std::unique_ptr<SheetKeyStore> keys = AppPaths::keyStore();
    if (!keys) {
        print(QString(AppPaths::keySource().message + u" Nothing was written.").toUtf8());
        return std::nullopt;
    }
    // The folder is scanned for encrypted sheets, with encryption off, only if resolve calls this
    // callback.
    const SheetKeys::Resolution resolution = SheetKeys::resolve(*keys, [&] {
        return SheetStore(folder, QTimeZone::systemTimeZone(), SheetEncryption::off())
            .hasEncryptedSheet();
    });
    // Encryption off means no usable key. trimmed() drops the leading space when there is no
    // problem text.
    if (!resolution.encryption.isOn()) {
        print(QString(resolution.problem.value_or(QString()) + u" Nothing was written.")
                  .trimmed()
                  .toUtf8());
        return std::nullopt;
    }
    if (resolution.created)
        Log::write(LogCategory::app, QStringLiteral("key: created by --new"));
    return resolution.encryption;
}

int writeSheet(const QString& text, const TerminalOutput::Print& print)
{
    const QString folder = CommandLineModes::notesFolder();
    // The key comes first, so a key problem returns 2 before any folder is made.
    std::optional<SheetEncryption> encryption = resolvedEncryption(folder, print);
    if (!encryption)
        return 2;
    SheetStore store(folder, QTimeZone::systemTimeZone(), std::move(*encryption));
    // Leftover saves reported by ensureFolder are logged, not printed, so standard output stays
    // the sheet's path alone.
    if (const auto ensured = store.ensureFolder(); !ensured) {
        print("The notes folder " + FilePath::toBytes(folder) +
              " cannot be made: " + systemMessage(ensured.error().code) + ". Nothing was written.");
        return 1;
    } else {
        for (const SheetStore::LeftoverSave& leftover : *ensured)
            Log::write(LogCategory::app,
                       QString(u"interrupted save moved to the Trash: " + leftover.path));
    }
    const auto created = store.create(text, QDateTime::currentDateTime());
    if (!created) {
        print("The sheet could not be written to " + FilePath::toBytes(folder) + ": " +
              systemMessage(created.error().code) + ".");
        return 1;
    }
    Log::write(LogCategory::app, QString(u"new sheet from the command line: " + created->url));
    // Standard output holds only the path, so a script can capture it.
    print(FilePath::toBytes(created->url));
    return 0;
}

} // namespace

void setHandOff(HandOff handOff)
{
    handOffSlot() = std::move(handOff);
}

QString decoded(QByteArrayView bytes)
{
    // Strict UTF-8 first. Any invalid sequence makes the whole input Latin-1, one character per
    // byte, so no byte is dropped.
    if (std::optional<QString> text = SheetText::strictUTF8(bytes))
        return *std::move(text);
    return QString::fromLatin1(bytes);
}

int run(const QStringList& arguments, int input, const TerminalOutput::Print& print)
{
    // --quick-note may appear anywhere, the first other argument is FILE, and a second one is a
    // usage error. Example: "--quick-note a.txt" gives quickNote and a.txt, while "a b" prints
    // usage and returns 2.
    Place place = Place::tab;
    std::optional<QString> file;
    for (const QString& argument : arguments) {
        if (argument == u"--quick-note") {
            place = Place::quickNote;
        } else if (!file) {
            file = argument;
        } else {
            print("Usage: quendril-pad --new [--quick-note] [FILE]");
            return 2;
        }
    }

    const bool fromInput = !file || *file == u"-";
    const Result<QByteArray, int> bytes = fromInput ? readToEnd(input) : readFile(*file);
    if (!bytes) {
        print("Cannot read " +
              (fromInput ? QByteArray("standard input") : FilePath::toBytes(*file)) + ": " +
              systemMessage(bytes.error()) + ".");
        return 2;
    }
    // Empty input is refused before the hand-off, so neither a running instance nor the store gets
    // an empty sheet.
    if (bytes->isEmpty()) {
        print("Nothing to save: the input is empty.");
        return 2;
    }
    const Request request{decoded(*bytes), place};
    // An empty std::function tests false, so with no hand-off this falls through to writing the
    // sheet here.
    if (const HandOff& handOff = handOffSlot()) {
        if (const std::optional<Taken> taken = handOff(request)) {
            print(taken->path ? FilePath::toBytes(*taken->path)
                              : QByteArray(place == Place::quickNote
                                               ? "Opened in the quick note of Quendril Pad."
                                               : "Opened as a new tab of Quendril Pad."));
            return 0;
        }
    }
    // The text was not taken, so this process writes the same decoded text itself.
    return writeSheet(request.text, print);
}

} // namespace NewSheetMode
