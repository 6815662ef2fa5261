/*
 * Provides sheet-write, sheet-create and sheet-read, each running through a SheetStore opened on
 * the sheet's folder with encryption taken from the environment. Each command first checks for
 * exactly one argument (exit 2). withStore then builds the encryption and the store and runs the
 * command body. Store errors are reported by fail with exit 1.
 */
#include "ToolCommand.h"

#include "QuendrilCore/sheets/SheetStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

// Sheet files from the command line, through the same store the application uses. The key, when
// the sheets are encrypted, comes as a recovery key text in QUENDRIL_SHEET_KEY.

namespace {

// An unset or empty variable means plain sheets. A set value that SheetCipher rejects gives
// nullopt, so the caller refuses to go on rather than treating the sheets as unencrypted.
std::optional<SheetEncryption> encryptionFromEnvironment()
{
    const QString recoveryKey = qEnvironmentVariable("QUENDRIL_SHEET_KEY");
    if (recoveryKey.isEmpty())
        return SheetEncryption::off();
    std::optional<SheetCipher> cipher = SheetCipher::fromRecoveryKey(recoveryKey);
    if (!cipher)
        return std::nullopt;
    return SheetEncryption::on(std::move(*cipher));
}

int fail(const char* what, const SheetStoreError& error)
{
    // The error kind is printed as its integer value, and its code is labelled errno.
    std::fprintf(stderr, "%s failed: kind %d, errno %d\n", what, int(error.kind), error.code);
    return 1;
}

int withStore(const QString& folder, const std::function<int(SheetStore&)>& body)
{
    // A bad key stops before any store exists, with exit 2 as for a usage error.
    const std::optional<SheetEncryption> encryption = encryptionFromEnvironment();
    if (!encryption) {
        std::fprintf(stderr, "QUENDRIL_SHEET_KEY is not a recovery key\n");
        return 2;
    }
    SheetStore store(QFileInfo(folder).absoluteFilePath(), QTimeZone::systemTimeZone(),
                     *encryption);
    return body(store);
}

const ToolCommand::Registration write{
    "sheet-write", "<file>: replace a sheet with standard input", [](const QStringList& arguments) {
        if (arguments.size() != 1)
            return 2;
        // The path is made absolute first, so the parent folder used as the store's root is a full
        // path even for a bare name such as notes.txt.
        const QString url = QFileInfo(arguments[0]).absoluteFilePath();
        return withStore(QFileInfo(url).absolutePath(), [&](SheetStore& store) {
            const Result<void, SheetStoreError> written =
                store.write(QString::fromUtf8(ToolCommand::readStandardInput()), url);
            return written ? 0 : fail("write", written.error());
        });
    }};

const ToolCommand::Registration create{
    "sheet-create", "<folder>: a new sheet named after now, from standard input",
    [](const QStringList& arguments) {
        if (arguments.size() != 1)
            return 2;
        return withStore(arguments[0], [&](SheetStore& store) {
            const Result<SheetFile, SheetStoreError> made =
                store.create(QString::fromUtf8(ToolCommand::readStandardInput()),
                             QDateTime::currentDateTimeUtc());
            if (!made)
                return fail("create", made.error());
            // The new sheet's path is printed so that a script can pick it up.
            std::printf("%s\n", made->url.toUtf8().constData());
            return 0;
        });
    }};

const ToolCommand::Registration read{
    "sheet-read", "<file>: print a sheet's text", [](const QStringList& arguments) {
        if (arguments.size() != 1)
            return 2;
        const QString url = QFileInfo(arguments[0]).absoluteFilePath();
        return withStore(QFileInfo(url).absolutePath(), [&](SheetStore& store) {
            const Result<SheetText, SheetStoreError> text = store.read(url);
            if (!text)
                return fail("read", text.error());
            ToolCommand::writeStandardOutput(text->text.toUtf8());
            return 0;
        });
    }};

} // namespace
