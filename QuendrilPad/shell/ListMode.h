#pragma once

#include "QuendrilPad/shell/TerminalOutput.h"

#include <QStringList>

// "--list [--days N] [--paths]": the sheets newest first, one line each: the file name, the date
// and the first line that is not blank ("(locked)" when the stored key does not open the sheet);
// with --days only the sheets of today and the N - 1 days before; with --paths only the paths.
namespace ListMode {

// `arguments` are those after "--list".
[[nodiscard]] int run(const QStringList& arguments, const TerminalOutput::Print& print);

} // namespace ListMode
