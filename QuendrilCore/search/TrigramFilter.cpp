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

// The five bytes from `at`, the middle one a space: the end of one word and the start of the
// next, which trigrams alone do not tie together.
uint32_t pairHashOf(const uint8_t* at)
{
    const uint64_t bytes =
        uint64_t(at[0]) << 32 | uint64_t(at[1]) << 24 | uint64_t(at[3]) << 8 | uint64_t(at[4]);
    return uint32_t((bytes * 0xD6E8FEB86659FD93ull) >> 32);
}

// The bit a hash sets in a filter of `filterSize` bytes: its top bits, so that one hash serves
// every size.
size_t bitOf(uint32_t hash, size_t filterSize)
{
    const int bits = std::countr_zero(filterSize) + 3;
    return size_t(hash >> (32 - bits));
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
    const int shift = 32 - (std::countr_zero(filterSize) + 3);
    const auto set = [&](uint32_t hash) {
        const uint32_t bit = hash >> shift;
        filter[bit >> 3] |= uint8_t(1u << (bit & 7));
    };
    // Six trigrams from each eight-byte load keep the multiplies independent of each other.
    size_t i = 0;
    for (; std::endian::native == std::endian::little && i + 8 <= textLength; i += 6) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        for (int k = 0; k < 6; ++k)
            set(hashOf(uint32_t(word >> (8 * k)) & 0xFFFFFFu));
    }
    for (; i + 3 <= textLength; ++i)
        set(hashOf(trigramAt(bytes + i)));

    // Spaces found eight bytes at a time: a byte of `word ^ spaces` is zero where a space is.
    constexpr uint64_t spaces = 0x2020202020202020ull;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const auto pairAt = [&](size_t at) {
        if (at >= 2 && at + 2 < textLength)
            set(pairHashOf(bytes + at - 2));
    };
    size_t j = 0;
    for (; std::endian::native == std::endian::little && j + 8 <= textLength; j += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + j, sizeof word);
        const uint64_t x = word ^ spaces;
        uint64_t found = ~(((x & low7) + low7) | x | low7);
        while (found) {
            pairAt(j + size_t(std::countr_zero(found)) / 8);
            found &= found - 1;
        }
    }
    for (; j < textLength; ++j) {
        if (bytes[j] == ' ')
            pairAt(j);
    }
}

std::vector<uint32_t> probesOf(const char* term, size_t termLength)
{
    std::vector<uint32_t> probes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(term);
    for (size_t i = 2; i < termLength; ++i) {
        probes.push_back(hashOf(trigramAt(bytes + i - 2)));
    }
    for (size_t i = 2; i + 2 < termLength; ++i) {
        if (bytes[i] == ' ')
            probes.push_back(pairHashOf(bytes + i - 2));
    }
    std::sort(probes.begin(), probes.end());
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    return probes;
}

bool mayContain(const uint8_t* filter, size_t filterSize, const std::vector<uint32_t>& probes)
{
    return std::all_of(probes.begin(), probes.end(), [&](uint32_t hash) {
        const size_t bit = bitOf(hash, filterSize);
        return (filter[bit >> 3] >> (bit & 7) & 1) != 0;
    });
}

} // namespace TrigramFilter
