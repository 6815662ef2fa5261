#pragma once

#include "QuendrilPad/shell/TerminalOutput.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// "--new [--quick-note] [FILE]": standard input (or FILE; "-" is standard input) becomes a new
// sheet. A running instance that takes the text opens it in front, as a tab or in the quick note;
// otherwise the sheet is written into the notes folder by the store's rules: named after this
// moment, never over another file, sealed with the key resolved as at launch. Prints the sheet's
// path; 2 when nothing was read or the key is locked (and then nothing is written).
namespace NewSheetMode {

enum class Place { tab, quickNote };

struct Request {
    QString text;
    Place place = Place::tab;

    bool operator==(const Request&) const = default;
};

// A running instance's answer when it took the text: the sheet's file when it tells it.
struct Taken {
    std::optional<QString> path;

    bool operator==(const Taken&) const = default;
};

// Offers the text to a running instance: none when there is none or it did not take the text,
// and the mode then writes the sheet itself. Without a hand-off the sheet is always written here.
using HandOff = std::function<std::optional<Taken>(const Request& request)>;

// Set by the entry before the modes run; an empty function removes it.
void setHandOff(HandOff handOff);

// Piped bytes as a sheet's text: strict UTF-8, else ISO 8859-1 byte for byte, as the store
// reads sheets; NUL bytes and line ends are kept as they are.
[[nodiscard]] QString decoded(QByteArrayView bytes);

// `arguments` are those after "--new"; `input` is read to its end when no FILE is named.
[[nodiscard]] int run(const QStringList& arguments, int input, const TerminalOutput::Print& print);

} // namespace NewSheetMode
