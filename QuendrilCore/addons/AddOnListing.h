#pragma once

#include "QuendrilCore/addons/AddOn.h"
#include "QuendrilCore/addons/AddOnFile.h"
#include "QuendrilCore/base/Result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The rules of listing the add-ons folder that need no disk: how a file's first bytes become a
// header, the log lines for skipped files, and the menu order.
namespace AddOnListing {

// Only this many bytes at the start of a file are read for its header.
inline constexpr qsizetype headerBytes = 4096;

// The header declared by a file whose first bytes (at most `headerBytes`) are `firstBytes`,
// decoded as UTF-8 with invalid sequences replaced, so a binary file simply declares nothing.
[[nodiscard]] Result<std::optional<AddOn>, AddOn::HeaderProblem>
parseHeader(QByteArrayView firstBytes);

// "Add-on <file> skipped: unknown input: <value>" or "...: show-when does not compile: <pattern>".
[[nodiscard]] QString skippedLine(QStringView fileName, const AddOn::HeaderProblem& problem);
// "Add-on <file> skipped: not executable (chmod +x)".
[[nodiscard]] QString notExecutableLine(QStringView fileName);

// Sorts by the add-ons' names in the file manager's order: case ignored, numbers by value.
void sortByName(QList<AddOnFile>& files);

} // namespace AddOnListing
