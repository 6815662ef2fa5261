#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on Linux are bytes, and not every name is UTF-8: files made under a Latin-1 locale
// keep names like "caf\xE9.txt". Paths travel through the program as QString, so each byte that
// is not part of valid UTF-8 is kept as the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), which
// valid UTF-8 never decodes to. Every path read from the system goes through `fromBytes` and
// every path given to it through `toBytes`; then any name opens, saves and moves byte for byte.
//
//   FilePath::fromBytes("caf\xE9.txt")  // u"caf\xDCE9.txt"
//   FilePath::toBytes(u"caf\xDCE9.txt") // "caf\xE9.txt"
namespace FilePath {

// The path's text: valid UTF-8 decoded, every other byte kept as U+DC00 + byte.
[[nodiscard]] QString fromBytes(QByteArrayView bytes);

// The bytes `fromBytes` came from; for any other text its UTF-8 (a lone surrogate outside
// U+DC80..U+DCFF becomes U+FFFD).
[[nodiscard]] QByteArray toBytes(QStringView path);

} // namespace FilePath
