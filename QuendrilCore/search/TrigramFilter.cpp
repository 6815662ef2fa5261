#include "QuendrilCore/search/TrigramFilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr size_t smallestFilter = 32;
constexpr size_t largestFilter = 8192;
// Below this a scan reads no more than a few probes would.
constexpr size_t shortestFiltered = 256;

// Three bytes in the order a little-endian load of them gives.
uint32_t trigramAt(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
}

uint32_t hashOf(uint32_t trigram)
{
    return trigram * 0x9E3779B1u;
}

// The five bytes from `at`, the middle one a space.
uint32_t pairHashOf(const uint8_t* at)
{
    const uint64_t bytes =
        uint64_t(at[0]) << 32 | uint64_t(at[1]) << 24 | uint64_t(at[3]) << 8 | uint64_t(at[4]);
    return uint32_t((bytes * 0xD6E8FEB86659FD93ull) >> 32);
}

// The two regions of a filter, in bits: 3 * 2^m for the trigrams and 2^m for the pairs, where
// 2^m is twice the filter's bytes. A hash's top bits pick a pair's bit, and the top bits of
// three times a hash a trigram's, so neither takes a multiply.
struct Regions {
    explicit Regions(size_t filterSize)
        : trigramBits(filterSize * 6)
        , shift(32 - std::countr_zero(filterSize * 2))
    {
    }

    size_t trigramBit(uint32_t hash) const { return size_t((uint64_t(hash) * 3) >> shift); }
    size_t pairBit(uint32_t hash) const { return trigramBits + size_t(hash >> shift); }

    size_t trigramBits;
    int shift;
};

void setBit(uint8_t* filter, size_t bit)
{
    filter[bit >> 3] |= uint8_t(1u << (bit & 7));
}

bool hasBit(const uint8_t* filter, size_t bit)
{
    return (filter[bit >> 3] >> (bit & 7) & 1) != 0;
}

} // namespace

namespace TrigramFilter {

size_t sizeFor(size_t textLength)
{
    if (textLength < shortestFiltered)
        return 0;
    return std::clamp(std::bit_floor(textLength / 8), smallestFilter, largestFilter);
}

void build(const char* text, size_t textLength, uint8_t* filter, size_t filterSize)
{
    if (textLength < 3 || filterSize == 0)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const Regions regions(filterSize);
    const auto pairAt = [&](size_t at) {
        if (at >= 2 && at + 2 < textLength)
            setBit(filter, regions.pairBit(pairHashOf(bytes + at - 2)));
    };
    // One pass: each eight-byte load gives six trigrams, whose multiplies do not wait on each
    // other, and the spaces among their first bytes (a byte of `word ^ spaces` is zero at a
    // space).
    constexpr uint64_t spaces = 0x2020202020202020ull;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t firstSix = 0x0000808080808080ull;
    size_t i = 0;
    for (; std::endian::native == std::endian::little && i + 8 <= textLength; i += 6) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        for (int k = 0; k < 6; ++k)
            setBit(filter, regions.trigramBit(hashOf(uint32_t(word >> (8 * k)) & 0xFFFFFFu)));
        const uint64_t x = word ^ spaces;
        uint64_t found = ~(((x & low7) + low7) | x | low7) & firstSix;
        while (found) {
            pairAt(i + size_t(std::countr_zero(found)) / 8);
            found &= found - 1;
        }
    }
    for (; i < textLength; ++i) {
        if (i + 3 <= textLength)
            setBit(filter, regions.trigramBit(hashOf(trigramAt(bytes + i))));
        if (bytes[i] == ' ')
            pairAt(i);
    }
}

Probes probesOf(const char* term, size_t termLength)
{
    Probes probes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(term);
    for (size_t i = 2; i < termLength; ++i)
        probes.trigrams.push_back(hashOf(trigramAt(bytes + i - 2)));
    for (size_t i = 2; i + 2 < termLength; ++i) {
        if (bytes[i] == ' ')
            probes.pairs.push_back(pairHashOf(bytes + i - 2));
    }
    for (std::vector<uint32_t>* list : {&probes.trigrams, &probes.pairs}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return probes;
}

bool mayContain(const uint8_t* filter, size_t filterSize, const Probes& probes)
{
    const Regions regions(filterSize);
    return std::all_of(probes.trigrams.begin(), probes.trigrams.end(),
                       [&](uint32_t hash) { return hasBit(filter, regions.trigramBit(hash)); }) &&
           std::all_of(probes.pairs.begin(), probes.pairs.end(),
                       [&](uint32_t hash) { return hasBit(filter, regions.pairBit(hash)); });
}

} // namespace TrigramFilter
