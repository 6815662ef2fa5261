/*
 * Folds text to a case- and accent-blind form through a single loop, foldInto. That loop feeds
 * either a UTF-8 sink (foldToUtf8, and fold through it) or a sink that records, for every output
 * unit, the input range it came from (foldWithMap). ASCII is lower-cased directly, sixteen units
 * at a time under SSE2 on the UTF-8 path. Other text is cut into chunks at the boundaries that the
 * case-fold normalizer reports. Each chunk then goes through NFKC case folding, NFD, removal of
 * nonspacing marks, and NFC. Both sinks cut chunks the same way, so fold and foldWithMap agree;
 * only the UTF-8 path uses a per-thread cache for single characters.
 */
#include "QuendrilCore/search/CaseAccentFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The three normalizers are immutable singletons that ICU shares between threads.
struct Normalizers {
    const icu::Normalizer2* caseFold = nullptr;
    const icu::Normalizer2* decompose = nullptr;
    const icu::Normalizer2* compose = nullptr;
};

const Normalizers& normalizers()
{
    // Built once, under the language's thread-safe static initialisation. If any lookup fails, all
    // three pointers are cleared. Then foldChunk passes text through unchanged and
    // hasBoundaryBefore makes every code point its own chunk.
    static const Normalizers instances = [] {
        Normalizers n;
        UErrorCode status = U_ZERO_ERROR;
        n.caseFold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        n.decompose = icu::Normalizer2::getNFDInstance(status);
        n.compose = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            n = Normalizers{};
        return n;
    }();
    return instances;
}

// Folds one normalisation chunk (a starter with what may combine with it) into `result`.
// A chunk never interacts with its neighbours, which is what lets the caller fold text piece
// by piece and map every piece back to its origin.
void foldChunk(const char16_t* units, qsizetype length, icu::UnicodeString& result)
{
    // Per-thread scratch strings keep their capacity from call to call, so folding many short
    // chunks does not allocate each time.
    thread_local icu::UnicodeString folded;
    thread_local icu::UnicodeString decomposed;
    thread_local icu::UnicodeString bare;
    const Normalizers& n = normalizers();
    // A read-only alias of the caller's units, made without copying; it is also the fallback
    // result.
    const icu::UnicodeString source(false, units, int32_t(length));
    if (!n.caseFold) {
        result = source;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The status carries across all three passes; any failure makes the chunk come out as its
    // source text.
    n.caseFold->normalize(source, folded, status);
    n.decompose->normalize(folded, decomposed, status);
    bare.remove();
    // Drops only code points of category Mn; spacing and enclosing marks stay. For example, "é"
    // becomes "e" plus U+0301 after NFD and then "e" once the mark is removed.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    n.compose->normalize(bare, result, status);
    if (U_FAILURE(status))
        result = source;
    // A lone surrogate is not text; both sinks must see the same replacement for it.
    for (int32_t i = 0; i < result.length(); ++i) {
        const UChar unit = result.charAt(i);
        // A lead followed by a trail is kept as a pair; any other surrogate becomes U+FFFD, so a
        // lone U+D800 followed by "a" comes out as U+FFFD followed by "a".
        if (U16_IS_LEAD(unit) && i + 1 < result.length() && U16_IS_TRAIL(result.charAt(i + 1)))
            ++i;
        else if (U16_IS_SURROGATE(unit))
            result.setCharAt(i, 0xfffd);
    }
}

// True when c starts a new chunk; foldInto extends a chunk over every code point for which this is
// false.
bool hasBoundaryBefore(char32_t c)
{
    const Normalizers& n = normalizers();
    return !n.caseFold || n.caseFold->hasBoundaryBefore(UChar32(c));
}

// An unpaired surrogate is returned as itself, with a length of 1.
char32_t codePointAt(const char16_t* units, qsizetype i, qsizetype n, qsizetype* length)
{
    const char16_t unit = units[i];
    if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
        *length = 2;
        return QChar::surrogateToUcs4(unit, units[i + 1]);
    }
    *length = 1;
    return unit;
}

constexpr char lowerAscii(char16_t unit)
{
    // Changes only A to Z; callers pass only units below 0x80.
    return char(unit >= 'A' && unit <= 'Z' ? unit + 32 : unit);
}

// Folded UTF-8 of single BMP characters, filled as they are met: most non-ASCII characters in
// prose are lone accented letters, and ICU's three passes cost far more than a table look-up.
class SingleCharCache {
public:
    // The table has 0x3000 entries of 8 bytes each (96 KiB per thread) and is allocated on first
    // use.
    static constexpr char16_t limit = 0x3000;

    // Appends the folded form of `unit` (a whole chunk) to `out`; false when not cacheable.
    template <typename Sink> bool append(char16_t unit, Sink& sink)
    {
        if (unit >= limit)
            return false;
        if (!m_entries)
            m_entries = std::make_unique<std::array<Entry, limit>>();
        Entry& entry = (*m_entries)[unit];
        // The first time a unit is met, it is folded and its UTF-8 recorded. A result longer than
        // 7 bytes is marked uncacheable, so that unit goes through foldChunk every time. For
        // example, "ß" folds to "ss", which takes 2 bytes and is cached.
        if (entry.length == unknown) {
            thread_local icu::UnicodeString result;
            const char16_t single = unit;
            foldChunk(&single, 1, result);
            const std::string utf8 = result.toUTF8String(utf8Scratch());
            if (utf8.size() > sizeof entry.bytes) {
                entry.length = uncacheable;
            } else {
                entry.length = uint8_t(utf8.size());
                std::memcpy(entry.bytes, utf8.data(), utf8.size());
            }
        }
        if (entry.length == uncacheable)
            return false;
        sink.appendBytes(entry.bytes, entry.length);
        return true;
    }

private:
    // Neither sentinel can be a real length, since an entry holds at most 7 bytes.
    static constexpr uint8_t unknown = 0xff;
    static constexpr uint8_t uncacheable = 0xfe;
    struct Entry {
        uint8_t length = unknown;
        char bytes[7];
    };
    static std::string& utf8Scratch()
    {
        thread_local std::string scratch;
        scratch.clear();
        return scratch;
    }
    std::unique_ptr<std::array<Entry, limit>> m_entries;
};

SingleCharCache& singleCharCache()
{
    thread_local SingleCharCache cache;
    return cache;
}

// Collects folded UTF-8 in a buffer that grows by doubling.
class Utf8Sink {
public:
    static constexpr bool usesCache = true;

    // One byte per input unit plus slack, so pure ASCII text never has to grow.
    explicit Utf8Sink(qsizetype expected) { m_bytes.resize(expected + 64); }

    char* reserve(qsizetype count)
    {
        // The buffer doubles, or grows to the request plus 64 bytes when doubling is not enough.
        if (m_length + count > m_bytes.size())
            m_bytes.resize(std::max(m_bytes.size() * 2, m_length + count + 64));
        return m_bytes.data() + m_length;
    }
    // Pairs with reserve: the block path writes 16 bytes into reserved space, then commits them.
    void commit(qsizetype count) { m_length += count; }
    void appendBytes(const char* bytes, qsizetype count)
    {
        std::memcpy(reserve(count), bytes, size_t(count));
        m_length += count;
    }
    // The position is ignored because this sink keeps no map.
    void appendAscii(char byte, qsizetype)
    {
        *reserve(1) = byte;
        ++m_length;
    }
    // Removes the last ASCII byte when a following combining mark pulls that character into its
    // own chunk.
    void popAscii() { --m_length; }
    void appendChunk(const icu::UnicodeString& folded, qsizetype, qsizetype)
    {
        // Three bytes per UTF-16 unit is the worst case: a BMP unit needs at most 3 bytes, and a
        // surrogate pair (2 units) needs 4.
        char* out = reserve(qsizetype(folded.length()) * 3);
        qsizetype written = 0;
        for (int32_t i = 0; i < folded.length();) {
            const UChar32 c = folded.char32At(i);
            i += U16_LENGTH(c);
            // Surrogates have been replaced in foldChunk, so every c here is a scalar value that
            // encodes directly.
            if (c < 0x80) {
                out[written++] = char(c);
            } else if (c < 0x800) {
                out[written++] = char(0xc0 | (c >> 6));
                out[written++] = char(0x80 | (c & 0x3f));
            } else if (c < 0x10000) {
                out[written++] = char(0xe0 | (c >> 12));
                out[written++] = char(0x80 | ((c >> 6) & 0x3f));
                out[written++] = char(0x80 | (c & 0x3f));
            } else {
                out[written++] = char(0xf0 | (c >> 18));
                out[written++] = char(0x80 | ((c >> 12) & 0x3f));
                out[written++] = char(0x80 | ((c >> 6) & 0x3f));
                out[written++] = char(0x80 | (c & 0x3f));
            }
        }
        m_length += written;
    }
    QByteArray take()
    {
        // Trims the buffer to the bytes written and moves it out; the sink holds nothing
        // afterwards.
        m_bytes.truncate(m_length);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_length = 0;
};

// Collects folded UTF-16 with the origin of every unit, into arrays grown by doubling: appending
// one unit at a time through QString and the vectors' own growth checks cost more than folding.
class MapSink {
public:
    // The cache stores UTF-8 bytes without origins, so this sink folds every chunk through
    // foldChunk.
    static constexpr bool usesCache = false;

    explicit MapSink(qsizetype expected) { grow(expected + 64); }
    void appendBytes(const char*, qsizetype) {}
    void appendAscii(char byte, qsizetype position)
    {
        if (m_length == m_capacity)
            grow(m_capacity * 2);
        m_units[m_length] = char16_t(uchar(byte));
        // An ASCII unit maps to exactly its own position.
        m_result.originStart[size_t(m_length)] = position;
        m_result.originEnd[size_t(m_length)] = position + 1;
        ++m_length;
    }
    // The origin entries left behind are overwritten by the next append.
    void popAscii() { --m_length; }
    void appendChunk(const icu::UnicodeString& folded, qsizetype start, qsizetype end)
    {
        const qsizetype count = folded.length();
        if (m_length + count > m_capacity)
            grow(std::max(m_capacity * 2, m_length + count));
        std::memcpy(m_units + m_length, folded.getBuffer(), size_t(count) * sizeof(char16_t));
        // Every unit of a chunk maps to the whole chunk. For example, "ß" at position 3 folds to
        // "ss", and both units map to [3, 4).
        std::fill_n(m_result.originStart.begin() + m_length, count, start);
        std::fill_n(m_result.originEnd.begin() + m_length, count, end);
        m_length += count;
    }
    CaseAccentFolding::Mapped take()
    {
        m_result.folded.truncate(m_length);
        m_result.originStart.resize(size_t(m_length));
        m_result.originEnd.resize(size_t(m_length));
        return std::move(m_result);
    }

private:
    void grow(qsizetype capacity)
    {
        // All three arrays grow together so that they stay the same length. m_units is fetched
        // again because resizing can move the buffer.
        m_result.folded.resize(capacity);
        m_result.originStart.resize(size_t(capacity));
        m_result.originEnd.resize(size_t(capacity));
        m_units = reinterpret_cast<char16_t*>(m_result.folded.data());
        m_capacity = capacity;
    }

    CaseAccentFolding::Mapped m_result;
    char16_t* m_units = nullptr;
    qsizetype m_length = 0;
    qsizetype m_capacity = 0;
};

// Lower-cases a run of ASCII sixteen units at a time; returns where the run stopped.
qsizetype foldAsciiBlocks(const char16_t* units, qsizetype i, qsizetype n, Utf8Sink& sink)
{
#ifdef __SSE2__
    const __m128i upperA = _mm_set1_epi8('A' - 1);
    const __m128i upperZ = _mm_set1_epi8('Z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // Masks bits 7 to 15 of each 16-bit unit; a nonzero result means some unit is at or above
    // 0x80.
    const __m128i highBits = _mm_set1_epi16(short(0xff80));
    while (i + 16 <= n) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i nonAscii = _mm_and_si128(_mm_or_si128(low, high), highBits);
        // Any non-ASCII unit among the sixteen stops the block path, and the per-unit loop takes
        // over.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) != 0xffff)
            break;
        // Saturating packing is exact here, since every unit is below 0x80.
        const __m128i bytes = _mm_packus_epi16(low, high);
        const __m128i isUpper =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, upperA), _mm_cmplt_epi8(bytes, upperZ));
        // Sets bit 0x20 only on A to Z; the signed comparisons are sound because every byte is
        // below 0x80.
        const __m128i lowered = _mm_or_si128(bytes, _mm_and_si128(isUpper, caseBit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.reserve(16)), lowered);
        sink.commit(16);
        i += 16;
    }
#else
    (void)units;
    (void)n;
    (void)sink;
#endif
    return i;
}

qsizetype foldAsciiBlocks(const char16_t*, qsizetype i, qsizetype, MapSink&)
{
    // This sink has no block path, so every ASCII unit reaches appendAscii with its own position.
    return i;
}

template <typename Sink> void foldInto(QStringView text, Sink& sink)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    thread_local icu::UnicodeString chunkResult;
    // One past the last unit emitted on its own as ASCII: a combining mark right after it
    // takes it back into the mark's chunk.
    qsizetype asciiEnd = -1;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype blockEnd = foldAsciiBlocks(units, i, n, sink);
        if (blockEnd != i) {
            i = blockEnd;
            // The last unit of a block can also be taken back by a combining mark that follows it.
            asciiEnd = i;
            continue;
        }
        const char16_t unit = units[i];
        if (unit < 0x80) {
            sink.appendAscii(lowerAscii(unit), i);
            asciiEnd = ++i;
            continue;
        }
        qsizetype length = 1;
        const char32_t first = codePointAt(units, i, n, &length);
        qsizetype start = i;
        // A code point that does not start a chunk, coming right after a lone ASCII unit, takes
        // that unit back. For "e" followed by U+0301, "e" is popped and the chunk [0, 2) folds to
        // "e". At position 0, asciiEnd is -1, so nothing is popped.
        if (asciiEnd == i && !hasBoundaryBefore(first)) {
            sink.popAscii();
            start = i - 1;
        }
        qsizetype end = i + length;
        // The chunk extends only over non-ASCII units; the next ASCII unit always ends it.
        while (end < n && units[end] >= 0x80) {
            const char32_t next = codePointAt(units, end, n, &length);
            if (hasBoundaryBefore(next))
                break;
            end += length;
        }
        if constexpr (Sink::usesCache) {
            // Only a chunk of exactly one non-surrogate unit is looked up. A chunk that took back
            // an ASCII unit has at least two units, so it is never cached.
            if (end - start == 1 && !QChar::isSurrogate(unit) &&
                singleCharCache().append(unit, sink)) {
                i = end;
                continue;
            }
        }
        foldChunk(units + start, end - start, chunkResult);
        sink.appendChunk(chunkResult, start, end);
        i = end;
    }
}

} // namespace

namespace CaseAccentFolding {

QString fold(QStringView text)
{
    // Decoding the UTF-8 fold makes fold and foldToUtf8 agree by construction.
    return QString::fromUtf8(foldToUtf8(text));
}

QByteArray foldToUtf8(QStringView text)
{
    Utf8Sink sink(text.size());
    foldInto(text, sink);
    return sink.take();
}

Mapped foldWithMap(QStringView text)
{
    MapSink sink(text.size());
    foldInto(text, sink);
    return sink.take();
}

} // namespace CaseAccentFolding
