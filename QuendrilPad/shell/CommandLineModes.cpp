/*
 * Implements the terminal modes. `run` picks a mode from the arguments. Each mode builds its own
 * key store through `AppPaths::keyStore` and prints the key source's refusal message when there is
 * none. Reading modes open the notes folder through a `SheetStore` with the stored key, or locked
 * without one. `restoreKey` writes into the real key store, and `keychainCheck` works only on a
 * separate test item. Library messages are silenced before any mode runs, and every result goes to
 * standard output through `printLine`.
 */
#include "QuendrilPad/shell/CommandLineModes.h"

#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/encryption/SheetKeys.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/history/VersionLabel.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/encryption/KeychainKeyStore.h"
#include "QuendrilPad/shell/AppPaths.h"
#include "QuendrilPad/shell/ListMode.h"
#include "QuendrilPad/shell/NewSheetMode.h"
#include "QuendrilPad/shell/SearchMode.h"
#include "QuendrilPad/shell/TerminalOutput.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#pragma push_macro("signals")
#undef signals
#include <glib.h>
#pragma pop_macro("signals")

#include <bsd/readpassphrase.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace CommandLineModes {

namespace {

void printLine(const QString& line)
{
    // Each line is converted to the locale's encoding and flushed at once, so output reaches a
    // pipe line by line before the process ends.
    const QByteArray bytes = QString(line + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Libraries warn on standard error (GLib when there is no session bus, Qt about the runtime
// folder); a mode's only voice is standard output.
void silenceLibraryMessages()
{
    // The default GLib handler and the structured-log writer are both replaced by ones that drop
    // everything. Qt messages get a handler that does the same.
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    // GLib allows the writer to be set once per process.
    static const bool writerSet = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
            nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(writerSet);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// The file is read from `appSupport()`, so the override folder counts here, unlike in
// `AppPaths::realNotesFolders`. A file that cannot be read or decoded gives the default settings.
Settings currentSettings()
{
    const Result<QByteArray, int> bytes = FileSystem::readAtMost(
        QFile::encodeName(QString(AppPaths::appSupport() + u"/settings.json")),
        Settings::maximumFileSize);
    if (!bytes)
        return {};
    return Settings::decode(*bytes).value_or(Settings{});
}

QString absoluteFolder(const QString& path)
{
    QString absolute = QDir::current().absoluteFilePath(path);
    // Trailing slashes are dropped but a lone "/" is kept: "out/" under /tmp becomes "/tmp/out".
    while (absolute.size() > 1 && absolute.endsWith(u'/'))
        absolute.chop(1);
    return absolute;
}

// One line from the terminal with echo off, or from standard input when that is not a
// terminal; the buffer is wiped before it goes.
std::optional<QString> readRecoveryKey()
{
    char buffer[512] = {};
    // With a terminal, the key must come from it with echo off. Otherwise it is read from standard
    // input.
    const int flags = ::isatty(STDIN_FILENO) ? RPP_REQUIRE_TTY : RPP_STDIN;
    const char* read = ::readpassphrase("Recovery key: ", buffer, sizeof buffer, flags);
    std::optional<QString> typed;
    if (read)
        typed = QString::fromUtf8(buffer, static_cast<qsizetype>(qstrnlen(buffer, sizeof buffer)));
    Crypto::wipe(buffer, sizeof buffer);
    return typed;
}

} // namespace

QString expandedTilde(const QString& path)
{
    if (!path.startsWith(u'~'))
        return path;
    // Traces: "~bob/notes" gives user "bob" and rest "/notes". "~" and "~/x" give an empty user
    // and resolve to the home folder. "~nobody/x" with no such user comes back unchanged.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QString(QDir::homePath() + rest);
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
    if (!entry || !entry->pw_dir)
        return path;
    return QString(QString::fromLocal8Bit(entry->pw_dir) + rest);
}

QString notesFolder()
{
    return AppPaths::notesFolder(currentSettings());
}

SheetEncryption storedKeyEncryption(SheetKeyStore& keys)
{
    // `loadKey` gives a result holding an optional key. A load error, an empty store and text that
    // is not a recovery key all end in `locked`.
    if (const auto stored = keys.loadKey(); stored && stored->has_value()) {
        if (auto cipher = SheetCipher::fromRecoveryKey(**stored))
            return SheetEncryption::on(std::move(*cipher));
    }
    return SheetEncryption::locked();
}

Result<std::unique_ptr<SheetStore>, QString> readingStore()
{
    const std::unique_ptr<SheetKeyStore> keys = AppPaths::keyStore();
    // `keyStore` gives none only when the key source is refused, so the source is asked again here
    // for its message.
    if (!keys)
        return unexpected(AppPaths::keySource().message);
    return std::make_unique<SheetStore>(notesFolder(), QTimeZone::systemTimeZone(),
                                        storedKeyEncryption(*keys));
}

std::optional<int> run(const QStringList& arguments)
{
    // After "--" every argument is a word (`--search -- --export-plain`), never a mode.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    // Mode flags are searched only in `options`, the part before "--". A mode's own arguments,
    // though, come from the full list: "--search -- --export-plain" hands SearchMode "--" and
    // "--export-plain".
    const QStringList options = end < 0 ? arguments : arguments.first(end);
    const qsizetype exportAt = options.indexOf(QStringLiteral("--export-plain"));
    const qsizetype historyAt = options.indexOf(QStringLiteral("--history"));
    const bool restore = options.contains(QStringLiteral("--restore-key"));
    const bool check = options.contains(QStringLiteral("--keychain-check"));
    if (exportAt < 0 && historyAt < 0 && !restore && !check) {
        // The executable's own path is never a mode, whatever it is called.
        for (qsizetype i = 1; i < options.size(); ++i) {
            const QString& argument = arguments[i];
            // Trace: with "app --paths --search x", the loop reaches "--search" at i = 2. `before`
            // is "--paths" and the rest is "x", so SearchMode gets "--paths", "x". Only each
            // mode's one flag is carried over; other earlier arguments are dropped.
            const QStringList before = arguments.mid(1, i - 1);
            // A mode's own flag may come before it ("--paths --search x").
            const auto withFlag = [&](const QString& flag) {
                QStringList rest = arguments.mid(i + 1);
                if (before.contains(flag))
                    rest.prepend(flag);
                return rest;
            };
            if (argument == u"--new") {
                silenceLibraryMessages();
                return NewSheetMode::run(withFlag(QStringLiteral("--quick-note")), STDIN_FILENO,
                                         TerminalOutput::standardOutput());
            }
            if (argument == u"--search") {
                silenceLibraryMessages();
                return SearchMode::run(withFlag(QStringLiteral("--paths")),
                                       TerminalOutput::standardOutput());
            }
            if (argument == u"--list") {
                silenceLibraryMessages();
                return ListMode::run(withFlag(QStringLiteral("--paths")),
                                     TerminalOutput::standardOutput());
            }
        }
        return std::nullopt;
    }

    silenceLibraryMessages();
    if (exportAt >= 0) {
        // The folder is the argument right after the flag. Without one, the usage line is printed
        // with status 2.
        if (exportAt + 1 >= arguments.size()) {
            printLine(QStringLiteral("Usage: QuendrilPad --export-plain <folder>"));
            return 2;
        }
        return exportPlain(expandedTilde(arguments[exportAt + 1]));
    }
    if (historyAt >= 0) {
        if (historyAt + 1 >= arguments.size()) {
            printLine(QStringLiteral("Usage: QuendrilPad --history <sheet file> [<number>]"));
            return 2;
        }
        const std::optional<QString> number = historyAt + 2 < arguments.size()
                                                  ? std::optional(arguments[historyAt + 2])
                                                  : std::nullopt;
        // The path is made absolute here, and the history lookup cleans it. So "./a.txt" and
        // "sub/../a.txt" given from the same folder name the same sheet.
        return history(QDir::current().absoluteFilePath(expandedTilde(arguments[historyAt + 1])),
                       number);
    }
    if (restore)
        return restoreKey();
    return keychainCheck();
}

int exportPlain(const QString& destination)
{
    const auto keys = AppPaths::keyStore();
    if (!keys) {
        printLine(AppPaths::keySource().message);
        return 2;
    }
    SheetEncryption encryption = storedKeyEncryption(*keys);
    // Without a key the export still runs, with the store locked.
    if (!encryption.isOn())
        printLine(QStringLiteral("No key found. Only plain sheets can be copied."));

    const SheetStore store(notesFolder(), QTimeZone::systemTimeZone(), std::move(encryption));
    const QString folder = absoluteFolder(destination);
    const Result<SheetStore::ExportResult, SheetStoreError> exported = store.exportPlain(folder);
    // Only a failure to read the notes folder stops the export. Its error code becomes text
    // through strerror, and the status is 2.
    if (!exported) {
        printLine(
            QStringLiteral("The notes folder %1 cannot be read: %2.")
                .arg(store.folder(), QString::fromLocal8Bit(std::strerror(exported.error().code))));
        return 2;
    }
    const SheetStore::ExportResult& result = *exported;
    printLine(QStringLiteral("Wrote %1 sheets to %2").arg(result.written).arg(folder));
    // Status 0 means every sheet was written. Otherwise the status is 1 and the names of the
    // sheets that did not open are listed.
    if (result.failed.isEmpty())
        return 0;
    printLine(QStringLiteral("These %1 sheets did not open:").arg(result.failed.size()));
    for (const QString& name : result.failed)
        printLine(QString(u"  " + name));
    return 1;
}

int history(const QString& sheet, const std::optional<QString>& number)
{
    const auto keys = AppPaths::keyStore();
    if (!keys) {
        printLine(AppPaths::keySource().message);
        return 2;
    }
    SheetEncryption encryption = SheetEncryption::locked();
    if (const auto stored = keys->loadKey(); stored && stored->has_value()) {
        if (auto cipher = SheetCipher::fromRecoveryKey(**stored))
            encryption = SheetEncryption::on(std::move(*cipher));
    }
    const QTimeZone calendar = QTimeZone::systemTimeZone();
    // Only read here, so the budget does not matter.
    const HistoryStore store(QString(AppPaths::appSupport() + u"/History"), calendar,
                             std::move(encryption), 1);
    const QList<HistoryVersion> versions = store.versions(QDir::cleanPath(sheet));

    if (!number) {
        if (!store.encryption().isOn())
            printLine(QStringLiteral("No key found. Only plain versions are listed."));
        if (versions.isEmpty()) {
            printLine(QStringLiteral("No earlier versions of %1").arg(sheet));
            return 0;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Lines are numbered from 1, right-aligned in three characters, so the first starts "  1
        // ". The time and size labels follow, with the time given relative to now.
        for (qsizetype i = 0; i < versions.size(); ++i)
            printLine(QStringLiteral("%1  %2  %3")
                          .arg(i + 1, 3)
                          .arg(VersionLabel::time(versions[i].time, now, calendar),
                               VersionLabel::size(versions[i].size)));
        return 0;
    }

    bool isNumber = false;
    const qsizetype n = number->toLongLong(&isNumber);
    // `versions` is 0-based and the user's number 1-based. With three versions only "1" to "3"
    // pass; "0", "4" or "two" print the message with status 2.
    if (!isNumber || n < 1 || n > versions.size()) {
        printLine(QStringLiteral("No version %1 of %2. --history <sheet file> lists them.")
                      .arg(*number, sheet));
        return 2;
    }
    const Result<QString, HistoryError> text = store.read(versions[n - 1]);
    if (!text) {
        printLine(QStringLiteral("Version %1 did not open.").arg(n));
        return 1;
    }
    // The text exactly as it was, with no line added.
    const QByteArray bytes = text->toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

int restoreKey()
{
    const auto keys = AppPaths::keyStore();
    if (!keys) {
        printLine(AppPaths::keySource().message);
        return 2;
    }
    std::optional<QString> typed = readRecoveryKey();
    if (!typed) {
        printLine(QStringLiteral("No key read."));
        return 2;
    }

    const QString folder = notesFolder();
    // The store is opened with encryption off and given to `SheetKeys::restore` with the typed key
    // and the key store, which decide whether the key is saved.
    const SheetStore store(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    const auto restored = SheetKeys::restore(*typed, *keys, store);
    // The typed text is overwritten with zero characters once it has been used, whatever the
    // outcome.
    typed->fill(QChar(0));
    if (restored) {
        printLine(QStringLiteral("Done. The key opens %1 sheets in %2. Start Quendril Pad.")
                      .arg(*restored)
                      .arg(folder));
        return 0;
    }
    switch (restored.error()) {
    case SheetKeysError::notAKey:
        printLine(
            QStringLiteral("That is not a recovery key. It is 44 characters and ends with =."));
        break;
    case SheetKeysError::keyAlreadyStored:
        printLine(QStringLiteral("A key is in the keyring already. Nothing changed."));
        break;
    case SheetKeysError::opensNoSheet:
        printLine(QStringLiteral("That key opens no sheet in %1. Nothing changed.").arg(folder));
        break;
    case SheetKeysError::saveFailed:
        printLine(QStringLiteral("The key could not be saved in the keyring."));
        break;
    }
    return 1;
}

int keychainCheck()
{
    // A service name of its own keeps the real "local.quendrilpad" item untouched.
    KeychainKeyStore item(QStringLiteral("local.quendrilpad.check"), QStringLiteral("sheet-key"));
    (void)item.deleteKey(); // a test item left over by an earlier run

    bool roundTrip = false;
    const auto key = SheetCipher::makeKey();
    if (!key) {
        printLine(QStringLiteral("FAIL keychain check: no random key"));
    } else {
        const QString text = SheetCipher(*key).recoveryKey();
        if (const auto saved = item.saveKey(text); !saved) {
            printLine(QString(u"FAIL keychain check: " + saved.error().description()));
        } else if (const auto loaded = item.loadKey(); !loaded) {
            printLine(QString(u"FAIL keychain check: " + loaded.error().description()));
        } else {
            // The round trip counts only when the read gives back exactly the saved text; an empty
            // store fails it.
            roundTrip = loaded->has_value() && **loaded == text;
        }
    }

    // Clean-up runs even when no key could be made or saved. A load error afterwards counts as the
    // item being gone.
    const bool deleted = item.deleteKey().has_value();
    const auto after = item.loadKey();
    const bool stillThere = after && after->has_value();
    const bool gone = deleted && !stillThere;
    // The round trip and the deletion must both succeed. The failure line reports each of them.
    if (!roundTrip || !gone) {
        printLine(QStringLiteral("FAIL keychain check: saved and read %1, deleted %2")
                      .arg(roundTrip ? u"true" : u"false", gone ? u"true" : u"false"));
        return 1;
    }
    printLine(QStringLiteral("PASS keychain check"));
    return 0;
}

} // namespace CommandLineModes
