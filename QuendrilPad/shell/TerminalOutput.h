#pragma once

#include "QuendrilCore/sheets/ScannedSheet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <functional>

// How the terminal modes print: whole lines on standard output (never standard error), paths
// byte for byte, and a sheet's name and text made safe to show on one line of a terminal.
namespace TerminalOutput {

// Prints one line; the newline is added.
using Print = std::function<void(const QByteArray& line)>;

// Buffered writes to standard output; the entry flushes it before the process exits.
[[nodiscard]] Print standardOutput();

// Whether a match may be shown in colour: standard output is a terminal that is not "dumb" and
// NO_COLOR is not set.
[[nodiscard]] bool colourWanted();

// `text` as UTF-8 with control characters (tabs and escapes included) shown as spaces, so that a
// sheet's line stays one field of one line and cannot drive the terminal.
[[nodiscard]] QByteArray printable(QStringView text);

// The file name, a tab and the sheet's date as "Tue 5 Mar 2024  14:03" in `calendar`: the
// columns every sheet line starts with. The name shows its valid UTF-8 as it is and every
// control (C0, DEL, C1) and every byte outside valid UTF-8 as "?", one "?" per character or byte.
[[nodiscard]] QByteArray sheetColumns(const ScannedSheet& sheet, const QTimeZone& calendar);

} // namespace TerminalOutput
