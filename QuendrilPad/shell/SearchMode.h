#pragma once

#include "QuendrilPad/shell/TerminalOutput.h"

#include <QStringList>

// "--search [--paths] WORDS...": the search panel's query over every sheet, opened with the
// stored key. One line per matching sheet, newest first: its file name, its date and the first
// matching line (the match in colour on a terminal); with --paths only the paths. As grep: 0 when
// something matched, 1 when nothing did, 2 when it could not search, or not every sheet.
namespace SearchMode {

// `arguments` are those after "--search"; they are joined with spaces into one query, so a
// phrase is written in double quotes as in the panel. "--" makes the rest words only.
[[nodiscard]] int run(const QStringList& arguments, const TerminalOutput::Print& print);

} // namespace SearchMode
