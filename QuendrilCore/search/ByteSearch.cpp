#include "QuendrilCore/search/ByteSearch.h"

#include <array>
#include <cstdint>
#include <utility>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUENDRIL_BYTE_SEARCH_X86 1
#endif

namespace {

// The tail of a vector search, and processors without one.
bool containsScalar(const char* haystack, size_t n, const char* needle, size_t k, size_t from)
{
    const char first = needle[0];
    const char last = needle[k - 1];
    for (size_t i = from; i + k <= n; ++i) {
        const void* hit = std::memchr(haystack + i, first, n - k + 1 - i);
        if (!hit)
            return false;
        i = size_t(static_cast<const char*>(hit) - haystack);
        if (haystack[i + k - 1] == last && std::memcmp(haystack + i + 1, needle + 1, k - 2) == 0)
            return true;
    }
    return false;
}

#ifdef QUENDRIL_BYTE_SEARCH_X86

// The vector searches compare two bytes of the needle at 16 or 32 positions at once and check the
// rest only where both agree. They take the needle's two rarest bytes by how often each byte
// turns up in folded prose, roughly (lower case letters by their English frequency, spaces most
// of all, the bytes of other scripts in between): a phrase's first and last letters are often
// common ones, and every position where both agree costs a comparison.
constexpr std::array<uint8_t, 256> byteFrequencies()
{
    std::array<uint8_t, 256> table{};
    for (auto& f : table)
        f = 2;
    const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
    const uint8_t letterFrequencies[] = {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28,
                                         24,  24, 22, 20, 20, 19, 15, 10, 8,  2,  2,  1,  1};
    for (int i = 0; i < 26; ++i)
        table[uint8_t(letters[i])] = letterFrequencies[i];
    table[' '] = 180;
    table['\n'] = 20;
    for (char c : {'.', ','})
        table[uint8_t(c)] = 12;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 6;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = 8;
    return table;
}

constexpr std::array<uint8_t, 256> frequencies = byteFrequencies();

// The two needle positions whose bytes are rarest, the first of them before the second.
std::pair<size_t, size_t> anchors(const char* needle, size_t k)
{
    size_t a = 0;
    for (size_t i = 1; i < k; ++i)
        if (frequencies[uint8_t(needle[i])] < frequencies[uint8_t(needle[a])])
            a = i;
    size_t b = a == 0 ? 1 : 0;
    for (size_t i = 0; i < k; ++i)
        if (i != a && frequencies[uint8_t(needle[i])] < frequencies[uint8_t(needle[b])])
            b = i;
    return a < b ? std::pair(a, b) : std::pair(b, a);
}

__attribute__((target("avx2"))) bool containsAvx2(const char* haystack, size_t n,
                                                  const char* needle, size_t k)
{
    const auto [a, b] = anchors(needle, k);
    const __m256i byteA = _mm256_set1_epi8(needle[a]);
    const __m256i byteB = _mm256_set1_epi8(needle[b]);
    size_t i = 0;
    for (; i + k - 1 + 32 <= n; i += 32) {
        const __m256i blockA =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + i + a));
        const __m256i blockB =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + i + b));
        auto mask = uint32_t(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(byteA, blockA), _mm256_cmpeq_epi8(byteB, blockB))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(haystack + i + size_t(bit), needle, k) == 0)
                return true;
            mask &= mask - 1;
        }
    }
    return containsScalar(haystack, n, needle, k, i);
}

bool containsSse2(const char* haystack, size_t n, const char* needle, size_t k)
{
    const auto [a, b] = anchors(needle, k);
    const __m128i byteA = _mm_set1_epi8(needle[a]);
    const __m128i byteB = _mm_set1_epi8(needle[b]);
    size_t i = 0;
    for (; i + k - 1 + 16 <= n; i += 16) {
        const __m128i blockA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i + a));
        const __m128i blockB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i + b));
        auto mask = uint32_t(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(byteA, blockA), _mm_cmpeq_epi8(byteB, blockB))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(haystack + i + size_t(bit), needle, k) == 0)
                return true;
            mask &= mask - 1;
        }
    }
    return containsScalar(haystack, n, needle, k, i);
}

using Searcher = bool (*)(const char*, size_t, const char*, size_t);

Searcher bestSearcher()
{
    static const Searcher chosen = __builtin_cpu_supports("avx2") ? containsAvx2 : containsSse2;
    return chosen;
}

#endif

} // namespace

namespace ByteSearch {

bool contains(const char* haystack, size_t haystackLength, const char* needle, size_t needleLength)
{
    if (needleLength == 0)
        return true;
    if (needleLength > haystackLength)
        return false;
    if (needleLength == 1)
        return std::memchr(haystack, needle[0], haystackLength) != nullptr;
#ifdef QUENDRIL_BYTE_SEARCH_X86
    return bestSearcher()(haystack, haystackLength, needle, needleLength);
#else
    return containsScalar(haystack, haystackLength, needle, needleLength, 0);
#endif
}

} // namespace ByteSearch
