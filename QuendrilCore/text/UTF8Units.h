#pragma once

#include <QtGlobal>

// UTF-16 positions within UTF-8 bytes, for one line of the editor's document at a time. A lead
// byte (anything but 10xxxxxx) starts a character of one UTF-16 unit, or two when it is 0xF0 or
// above; continuation bytes add nothing and belong to the character before them. Bytes that are
// not UTF-8 are counted by the same rule, so every byte string has positions.
//
//   UTF8Units::unitsIn("a\xF0\x9F\x98\x80", 5)          // 3: "a" and a surrogate pair
//   UTF8Units::byteOffset("a\xF0\x9F\x98\x80", 5, 2)    // 1: inside the pair, its start
namespace UTF8Units {

// The number of UTF-16 units the first `length` bytes encode.
[[nodiscard]] qsizetype unitsIn(const char* bytes, qsizetype length);

// The byte offset that `units` UTF-16 units into the bytes reach, clamped to [0, length]; a
// count that ends between the two halves of a pair gives the start of its character. The way
// back from unitsIn: an offset between characters comes back as it is, one inside a character as
// that character's end (unitsIn counts a character from its lead byte), and one inside the
// continuation bytes a line may start with as 0.
[[nodiscard]] qsizetype byteOffset(const char* bytes, qsizetype length, qsizetype units);

} // namespace UTF8Units
