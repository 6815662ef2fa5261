#pragma once

#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/encryption/SheetEncryption.h"
#include "QuendrilCore/encryption/SheetKeyStore.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The modes that run from a terminal before any window exists. Each prints plain lines to
// standard output, nothing to standard error, and ends the process with 0 (done), 1 (partly
// failed) or 2 (could not start). None of them but "--new" writes into the notes folder.
namespace CommandLineModes {

// Offers the whole argument list (the executable's path first) to the modes; no status when
// none of them matched and the application should start. "--export-plain <folder>" wins over
// "--history <sheet> [<n>]", then "--restore-key", which wins over "--keychain-check"; then the
// first of "--new", "--search" and "--list" runs with the arguments that follow it.
[[nodiscard]] std::optional<int> run(const QStringList& arguments);

// Writes a plain copy of every sheet the key (if any) opens into `destination`, and lists the
// sheets that did not open.
[[nodiscard]] int exportPlain(const QString& destination);

// Lists the earlier versions of the sheet file at `sheet`, newest first and numbered from 1
// ("  1  Today 14:05  1.2 KB"), or with `number` prints that version's text as it is. Sealed
// versions open with the key as `exportPlain` finds it; without one only plain versions show.
// 0 done (an empty history included), 1 the version did not open, 2 no such version or no key
// source.
[[nodiscard]] int history(const QString& sheet, const std::optional<QString>& number);

// Reads a recovery key (without echo from a terminal, else one line of standard input) and puts
// it into an empty key store once it opens a sheet of the notes folder.
[[nodiscard]] int restoreKey();

// Saves, reads back and deletes a throwaway keyring item, never the real one.
[[nodiscard]] int keychainCheck();

// A leading "~" of a command-line path expanded as a shell does: "~" and "~/..." to the home
// folder, "~name/..." to that user's home when there is such a user.
[[nodiscard]] QString expandedTilde(const QString& path);

// The notes folder of the settings file in the application-support folder; the default
// settings when that file cannot be read or decoded.
[[nodiscard]] QString notesFolder();

// `on` with the key in `keys` when it loads and is a recovery key, else `locked`; never makes a
// key.
[[nodiscard]] SheetEncryption storedKeyEncryption(SheetKeyStore& keys);

// A store on the notes folder that reads with the stored key, in the system's time zone; the
// key source's refusal message when it is refused.
[[nodiscard]] Result<std::unique_ptr<SheetStore>, QString> readingStore();

} // namespace CommandLineModes
