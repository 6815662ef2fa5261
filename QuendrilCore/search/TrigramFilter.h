#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A one-hash Bloom filter of a sheet's folded text, checked before the text is scanned: three
// quarters of its bits hold the three-byte sequences, the last quarter the five bytes around
// each space (the end of one word and the start of the next). A term whose every sequence is set
// may occur, a term with one unset cannot. A rare word is ruled out after a look at a cache line
// or two instead of the whole text, and a phrase by the pair of words around its space even
// where both words occur apart; the pairs have bits of their own, so the sequences that nearly
// every text holds cannot stand in for them.
//
//   std::vector<uint8_t> bits(TrigramFilter::sizeFor(text.size()));
//   TrigramFilter::build(text.data(), text.size(), bits.data(), bits.size());
//   TrigramFilter::mayContain(bits.data(), bits.size(), TrigramFilter::probesOf("cafe", 4));
namespace TrigramFilter {

// The hashes a term is looked up by, each once.
struct Probes {
    std::vector<uint32_t> trigrams;
    std::vector<uint32_t> pairs;

    [[nodiscard]] bool isEmpty() const { return trigrams.empty() && pairs.empty(); }
};

// Bytes of filter for a text of `textLength` bytes: a power of two from 32 to 8,192, about one
// bit for every byte of text, or zero when the text is short enough to scan at once.
[[nodiscard]] size_t sizeFor(size_t textLength);

// Sets the bit of every three bytes and of every five centred on a space of `text` in `filter`
// (of `filterSize` bytes, a size `sizeFor` gives), which the caller has cleared.
void build(const char* text, size_t textLength, uint8_t* filter, size_t filterSize);

// The hashes of a term's sequences that `build` sets; none for a term under three bytes.
[[nodiscard]] Probes probesOf(const char* term, size_t termLength);

// False only when some probe's bit is clear, that is when no text that built `filter` contains
// the term of `probes`.
[[nodiscard]] bool mayContain(const uint8_t* filter, size_t filterSize, const Probes& probes);

} // namespace TrigramFilter
