/*
 * Keeps every indexed sheet's name and folded text in one byte arena, with a trigram filter per
 * sheet in pooled slots, and answers searches by scanning the entries in newest-first order. put
 * folds and filters the text before taking the lock. It then rewrites a slot in place, moves it to
 * a grown slot at the arena's end, or inserts a new entry at its sorted position. Removed and
 * moved slots only count as garbage until compaction rewrites the arena. Searches split the sorted
 * entries into chunks run on the parallel loop and merge them back in chunk order, and all shared
 * state sits in m_state behind m_lock.
 */
#include "QuendrilCore/search/SearchIndex.h"

#include "QuendrilCore/search/ByteSearch.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/NaturalOrder.h"
#include "QuendrilCore/search/ParallelLoop.h"
#include "QuendrilCore/search/CaseAccentFolding.h"
#include "QuendrilCore/search/IndexPolicy.h"
#include "QuendrilCore/search/TrigramFilter.h"

#include <QHash>
#include <QHashSeed>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <sys/mman.h>

namespace {

// Garbage must exceed this many bytes, and also a quarter of the arena's length, before
// compactIfNeeded rewrites the arena.
constexpr qsizetype compactionThreshold = 1'000'000;
// About this many entries go to each search chunk, up to maxChunks chunks.
constexpr qsizetype entriesPerChunk = 1'000;
constexpr int maxChunks = 32;
constexpr qsizetype smallestHeadroom = 64;

// An entry's lengths are 32-bit: the largest sheet the index takes, however folding lengthens
// it, is far below that.
static_assert(IndexPolicy::maxFileSize * 16 < std::numeric_limits<uint32_t>::max());

// A slot that had to move is given room to grow: a sheet being typed into is saved again and
// again a little longer, and should mostly be rewritten in place rather than copied anew.
qsizetype grownSlot(qsizetype length)
{
    // Headroom is an eighth of the length, and at least 64 bytes: 100 bytes get a 164-byte slot,
    // 8000 bytes a 9000-byte one.
    return length + std::max(smallestHeadroom, (length + 7) / 8);
}

qint64 millisecondsOf(const QDateTime& date)
{
    // An invalid date becomes the smallest value, so such entries sort after every dated one and
    // resultAt leaves their date unset.
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Each chunk of a search files its matches here; the workers share nothing else they write.
class ChunkResults {
public:
    explicit ChunkResults(int count)
        : m_chunks(size_t(count))
    {
    }

    // Each chunk writes only its own index, under the lock, and take is called once after the loop
    // has returned.
    void set(int index, std::vector<qsizetype> list)
    {
        std::lock_guard guard(m_lock);
        m_chunks[size_t(index)] = std::move(list);
    }
    std::vector<std::vector<qsizetype>> take()
    {
        std::lock_guard guard(m_lock);
        return std::move(m_chunks);
    }

private:
    std::vector<std::vector<qsizetype>> m_chunks;
    std::mutex m_lock;
};

// A path's folder, up to and with its last '/', and the name after it.
std::pair<QByteArrayView, QByteArrayView> splitPath(const QByteArray& path)
{
    // A path without '/' gives an empty folder and the whole path as the name; "a/b/c.txt" gives
    // "a/b/" and "c.txt".
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    return {QByteArrayView(path).first(nameStart), QByteArrayView(path).sliced(nameStart)};
}

// Fewer than 1000 entries make one chunk, up to 31999 make one chunk per thousand (5500 make 5),
// and more make 32.
int chunkCount(qsizetype entries)
{
    if (entries < entriesPerChunk)
        return 1;
    if (entries < entriesPerChunk * maxChunks)
        return int(entries / entriesPerChunk);
    return maxChunks;
}

} // namespace

// A nonzero mapped size marks an arena that came from mmap and must be unmapped with that size;
// zero means it came from new[].
void SearchIndex::ArenaRelease::operator()(char* bytes) const
{
    if (mappedSize > 0)
        ::munmap(bytes, mappedSize);
    else
        delete[] bytes;
}

std::unique_ptr<char[], SearchIndex::ArenaRelease> SearchIndex::Arena::allocate(qsizetype size)
{
    constexpr size_t hugePage = 2 * 1024 * 1024;
    // Only arenas of at least one huge page are mapped, rounded up to whole huge pages, so 3 MiB
    // maps 4 MiB. A failed mapping falls back to new[], as a small arena does.
    if (size_t(size) >= hugePage) {
        const size_t mapped = (size_t(size) + hugePage - 1) / hugePage * hugePage;
        void* bytes =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes != MAP_FAILED) {
            ::madvise(bytes, mapped, MADV_HUGEPAGE);
            return {static_cast<char*>(bytes), SearchIndex::ArenaRelease{mapped}};
        }
    }
    return {new char[size_t(size)], SearchIndex::ArenaRelease{0}};
}

void SearchIndex::Arena::reserve(qsizetype minimum)
{
    if (minimum <= capacity)
        return;
    constexpr size_t hugePage = 2 * 1024 * 1024;
    if (const size_t mapped = bytes.get_deleter().mappedSize; mapped > 0) {
        // Moved by the kernel rather than copied: released slots stay released.
        const size_t wanted = (size_t(minimum) + hugePage - 1) / hugePage * hugePage;
        void* moved = ::mremap(bytes.get(), mapped, wanted, MREMAP_MAYMOVE);
        if (moved != MAP_FAILED) {
            ::madvise(moved, wanted, MADV_HUGEPAGE);
            (void)bytes.release();
            bytes = {static_cast<char*>(moved), ArenaRelease{wanted}};
            // capacity records the size asked for rather than the rounded mapping, so the next
            // growth past it remaps again.
            capacity = minimum;
            return;
        }
    }
    // Otherwise, or when remapping fails, a fresh arena is made and only the used length is
    // copied; the old one is freed when it is replaced.
    std::unique_ptr<char[], ArenaRelease> grown = allocate(minimum);
    if (length > 0)
        std::memcpy(grown.get(), bytes.get(), size_t(length));
    bytes = std::move(grown);
    capacity = minimum;
}

void SearchIndex::Arena::populate(qsizetype size)
{
    if (bytes.get_deleter().mappedSize == 0 || size <= 0)
        return;
    constexpr qsizetype piece = 2 * 1024 * 1024;
    // Faulting starts at the 2 MiB piece holding the current end and runs up to `size` bytes past
    // that end, capped by capacity, with one piece per iteration; a heap arena is left alone.
    const qsizetype from = length / piece * piece;
    const qsizetype to = std::min(capacity, length + size);
    char* const base = bytes.get();
    ParallelLoop::run(int((to - from + piece - 1) / piece), [&](int i) {
        const qsizetype start = from + qsizetype(i) * piece;
        // Already written pages stay as they are: this only faults them in.
        ::madvise(base + start, size_t(std::min(piece, to - start)), MADV_POPULATE_WRITE);
    });
}

void SearchIndex::Arena::release(qsizetype offset, qsizetype size)
{
    if (bytes.get_deleter().mappedSize == 0)
        return;
    constexpr qsizetype page = 4096;
    // Only whole 4096-byte pages inside the range are discarded, since neighbouring slots may
    // share the edge pages: offset 5000 with size 10000 releases just the page from 8192 to 12288.
    const qsizetype from = (offset + page - 1) / page * page;
    const qsizetype to = (offset + size) / page * page;
    if (to > from)
        ::madvise(bytes.get() + from, size_t(to - from), MADV_DONTNEED);
}

qsizetype SearchIndex::Arena::append(QByteArrayView name, const QByteArray& text, qsizetype slot)
{
    const qsizetype needed = length + slot;
    // The arena grows by at least half its capacity, so repeated appends seldom reallocate.
    if (needed > capacity)
        reserve(std::max(needed, capacity + capacity / 2));
    const qsizetype start = length;
    std::memcpy(bytes.get() + start, name.data(), size_t(name.size()));
    std::memcpy(bytes.get() + start + name.size(), text.constData(), size_t(text.size()));
    // The length advances by the whole slot, which may exceed the name and text together; the
    // difference is headroom for later rewrites in place.
    length = needed;
    return start;
}

size_t SearchIndex::FilterPool::classOf(size_t filterSize)
{
    // The class is the count of trailing zero bits minus five, so 32-byte filters are class 0 and
    // 64-byte ones class 1.
    return size_t(std::countr_zero(filterSize) - 5);
}

size_t SearchIndex::FilterPool::allocate(size_t filterSize)
{
    SizeClass& sized = classes[classOf(filterSize)];
    // Freed slots of the same size are reused first. Otherwise the class's vector grows by one
    // filter, which may move the vector and so invalidates pointers returned by at.
    if (!sized.freeSlots.empty()) {
        const size_t slot = sized.freeSlots.back();
        sized.freeSlots.pop_back();
        return slot;
    }
    const size_t slot = sized.bytes.size() / filterSize;
    sized.bytes.resize(sized.bytes.size() + filterSize);
    return slot;
}

void SearchIndex::FilterPool::release(size_t filterSize, size_t slot)
{
    classes[classOf(filterSize)].freeSlots.push_back(slot);
}

uint8_t* SearchIndex::FilterPool::at(size_t filterSize, size_t slot)
{
    return classes[classOf(filterSize)].bytes.data() + slot * filterSize;
}

const uint8_t* SearchIndex::FilterPool::at(size_t filterSize, size_t slot) const
{
    return classes[classOf(filterSize)].bytes.data() + slot * filterSize;
}

SearchIndex::SearchIndex() = default;
SearchIndex::~SearchIndex() = default;

size_t SearchIndex::hashOf(const QByteArray& path)
{
    // The hash only prefilters lookups: find still compares folder and name, so a collision costs
    // a scan but never gives a wrong match.
    return qHash(QByteArrayView(path), QHashSeed::globalSeed());
}

qsizetype SearchIndex::count() const
{
    std::lock_guard guard(m_lock);
    return qsizetype(m_state.sorted.size());
}

void SearchIndex::reserveCapacity(qsizetype bytes, qsizetype expected)
{
    std::lock_guard guard(m_lock);
    m_state.storage.reserve(bytes);
    m_state.storage.populate(expected);
}

SearchIndex::StorageSize SearchIndex::storageSize() const
{
    std::lock_guard guard(m_lock);
    // The live bytes leave out the garbage of removed or moved slots; the capacity is the arena's
    // reserved size.
    return {m_state.storage.length - m_state.garbage, m_state.storage.capacity};
}

QStringView SearchIndex::nameOf(const Entry& entry, QString& scratch) const
{
    // The returned view points into scratch and stays valid only until scratch is assigned again.
    scratch = FilePath::fromBytes(
        QByteArrayView(m_state.storage.bytes.get() + entry.offset, entry.nameLength));
    return scratch;
}

std::optional<uint32_t> SearchIndex::folderOf(QByteArrayView folder) const
{
    const auto& folders = m_state.folders;
    // The search is linear, and an entry's folder field holds the position found here.
    const auto it = std::find_if(folders.begin(), folders.end(),
                                 [&](const Folder& known) { return known.bytes == folder; });
    if (it == folders.end())
        return std::nullopt;
    return uint32_t(it - folders.begin());
}

qsizetype SearchIndex::find(const QByteArray& path, size_t hash, const qint64* date) const
{
    // A hash that was never counted means no entry has this path, which spares the scan.
    if (!m_state.pathHashes.contains(hash))
        return -1;
    const auto parts = splitPath(path);
    // Named apart: the lambda below captures it, which clang refuses for a structured binding.
    const QByteArrayView name = parts.second;
    const std::optional<uint32_t> folderIndex = folderOf(parts.first);
    if (!folderIndex)
        return -1;
    const auto& sorted = m_state.sorted;
    const auto samePath = [&](const Entry& entry) {
        return entry.folder == *folderIndex && entry.nameLength == name.size() &&
               std::memcmp(m_state.storage.bytes.get() + entry.offset, name.data(),
                           size_t(name.size())) == 0;
    };
    // Entries are sorted newest first, so with a date the lookup jumps to the first entry of that
    // date and checks the run of equal dates. When that run holds no match, or when no date is
    // given, every entry is scanned.
    if (date) {
        auto it = std::partition_point(sorted.begin(), sorted.end(),
                                       [&](const Entry& entry) { return entry.date > *date; });
        for (; it != sorted.end() && it->date == *date; ++it) {
            if (samePath(*it))
                return qsizetype(it - sorted.begin());
        }
    }
    for (auto it = sorted.begin(); it != sorted.end(); ++it) {
        if (samePath(*it))
            return qsizetype(it - sorted.begin());
    }
    return -1;
}

qsizetype SearchIndex::insertionPosition(qint64 date, const QString& name) const
{
    QString scratch;
    // Dates descend. Within one date, entries whose name compares greater in natural order stay
    // before the new one, and only the name is compared, not the folder.
    const auto goesBefore = [&](const Entry& entry) {
        if (entry.date != date)
            return entry.date > date;
        return NaturalOrder::compare(nameOf(entry, scratch), name) > 0;
    };
    const auto& sorted = m_state.sorted;
    return qsizetype(std::partition_point(sorted.begin(), sorted.end(), goesBefore) -
                     sorted.begin());
}

void SearchIndex::storeFilter(Entry& entry, const std::vector<uint8_t>& filter)
{
    // A filter of another size needs a slot of another class, so the old slot is freed first. A
    // size of 0 means the entry has no filter and holds no slot.
    if (filter.size() != entry.filterSize) {
        if (entry.filterSize > 0)
            m_state.filters.release(entry.filterSize, entry.filterSlot);
        entry.filterSize = uint16_t(filter.size());
        if (entry.filterSize > 0)
            entry.filterSlot = uint32_t(m_state.filters.allocate(entry.filterSize));
    }
    if (entry.filterSize > 0)
        std::memcpy(m_state.filters.at(entry.filterSize, entry.filterSlot), filter.data(),
                    filter.size());
}

void SearchIndex::removeAt(qsizetype position, size_t hash)
{
    const Entry& removed = m_state.sorted[size_t(position)];
    if (removed.filterSize > 0)
        m_state.filters.release(removed.filterSize, removed.filterSlot);
    // The slot's whole capacity becomes garbage and its pages are discarded; the arena's bytes
    // themselves are reclaimed only by compaction.
    m_state.garbage += removed.capacity;
    m_state.storage.release(removed.offset, removed.capacity);
    m_state.sorted.erase(m_state.sorted.begin() + position);
    const auto counted = m_state.pathHashes.find(hash);
    if (counted != m_state.pathHashes.end()) {
        // The count tracks how many entries share a hash, and the last entry to go drops it.
        if (counted->second < 2)
            m_state.pathHashes.erase(counted);
        else
            --counted->second;
    }
}

void SearchIndex::compactIfNeeded()
{
    Arena& arena = m_state.storage;
    // Compacts only when garbage exceeds both 1,000,000 bytes and a quarter of the arena's length:
    // a 10 MB arena with 2 MB of garbage is kept, while one with 3 MB is rewritten.
    if (m_state.garbage <= compactionThreshold || arena.length / 4 >= m_state.garbage)
        return;
    Arena compacted;
    compacted.reserve(std::max<qsizetype>(1, arena.length - m_state.garbage));
    // Slots keep their room to grow, or the next save of a growing sheet would move it again.
    for (Entry& entry : m_state.sorted) {
        // Entries are copied in sorted order, so the new arena follows the index's order; the
        // filters are untouched because they live in the pool.
        std::memcpy(compacted.bytes.get() + compacted.length, arena.bytes.get() + entry.offset,
                    size_t(entry.nameLength) + entry.textLength);
        entry.offset = compacted.length;
        compacted.length += entry.capacity;
    }
    arena = std::move(compacted);
    m_state.garbage = 0;
}

void SearchIndex::upsert(const QString& url, const QDateTime& date, QStringView text)
{
    put(url, date, text, Existing::replace);
}

void SearchIndex::add(const QString& url, const QDateTime& date, QStringView text)
{
    put(url, date, text, Existing::keep);
}

void SearchIndex::put(const QString& url, const QDateTime& date, QStringView text,
                      Existing existing)
{
    // Folding, the filter, the hash and the date are all computed before the lock, so several
    // callers can prepare sheets at once and contend only for the insertion.
    const QByteArray path = FilePath::toBytes(url);
    const auto [folder, name] = splitPath(path);
    const QByteArray folded = CaseAccentFolding::foldToUtf8(text);
    std::vector<uint8_t> filter(TrigramFilter::sizeFor(size_t(folded.size())));
    TrigramFilter::build(folded.constData(), size_t(folded.size()), filter.data(), filter.size());
    const size_t hash = hashOf(path);
    const qint64 milliseconds = millisecondsOf(date);
    std::lock_guard guard(m_lock);

    const qsizetype found = find(path, hash, &milliseconds);
    // add leaves an existing entry as it is, whatever its text.
    if (found >= 0 && existing == Existing::keep)
        return;
    if (found >= 0) {
        Entry& entry = m_state.sorted[size_t(found)];
        // The same path with the same date keeps the entry's position, so only its text and filter
        // change.
        if (entry.date == milliseconds) {
            const qsizetype length = name.size() + folded.size();
            // A text that fits the slot's capacity is rewritten in place. A longer one moves to a
            // grown slot at the arena's end, and the old slot becomes garbage.
            if (length <= entry.capacity) {
                // The same path: its name is in the slot already.
                std::memcpy(m_state.storage.bytes.get() + entry.offset + name.size(),
                            folded.constData(), size_t(folded.size()));
            } else {
                m_state.garbage += entry.capacity;
                m_state.storage.release(entry.offset, entry.capacity);
                entry.capacity = uint32_t(grownSlot(length));
                entry.offset = m_state.storage.append(name, folded, entry.capacity);
            }
            entry.textLength = uint32_t(folded.size());
            storeFilter(entry, filter);
            compactIfNeeded();
            return;
        }
        // A new date means a new sorted position, so the entry is removed here and inserted afresh
        // below.
        removeAt(found, hash);
    }

    Entry entry;
    entry.date = milliseconds;
    // A new entry gets a slot exactly as long as its name and text; it gains headroom only when it
    // first has to move.
    entry.capacity = uint32_t(name.size() + folded.size());
    entry.offset = m_state.storage.append(name, folded, entry.capacity);
    entry.nameLength = uint32_t(name.size());
    entry.textLength = uint32_t(folded.size());
    if (const std::optional<uint32_t> known = folderOf(folder)) {
        entry.folder = *known;
    } else {
        entry.folder = uint32_t(m_state.folders.size());
        m_state.folders.push_back({folder.toByteArray(), FilePath::fromBytes(folder)});
    }
    storeFilter(entry, filter);
    const qsizetype slash = url.lastIndexOf(u'/');
    // The position is found from the name in the URL, which NaturalOrder compares against each
    // stored name decoded from bytes.
    const qsizetype position = insertionPosition(milliseconds, url.mid(slash + 1));
    m_state.sorted.insert(m_state.sorted.begin() + position, entry);
    // The hash is counted only once the entry is in the list; removeAt undoes the count.
    ++m_state.pathHashes[hash];
    compactIfNeeded();
}

void SearchIndex::remove(const QString& url)
{
    const QByteArray path = FilePath::toBytes(url);
    const size_t hash = hashOf(path);
    std::lock_guard guard(m_lock);
    // Without a date, find scans the entries from the start.
    const qsizetype found = find(path, hash, nullptr);
    if (found < 0)
        return;
    removeAt(found, hash);
    compactIfNeeded();
}

SearchResult SearchIndex::resultAt(qsizetype position) const
{
    const Entry& entry = m_state.sorted[size_t(position)];
    SearchResult result;
    // '/' is ASCII, so no character spans a folder and its name: the two decode apart. A list
    // of results makes many of these, so an ASCII name, nearly every one, is widened in place.
    const QString& folder = m_state.folders[entry.folder].url;
    const QByteArrayView name(m_state.storage.bytes.get() + entry.offset, entry.nameLength);
    result.url.reserve(folder.size() + name.size());
    result.url.append(folder);
    if (std::all_of(name.begin(), name.end(), [](char byte) { return uchar(byte) < 0x80; }))
        result.url.append(QLatin1StringView(name));
    else
        result.url.append(FilePath::fromBytes(name));
    // The smallest date marks an invalid one and leaves result.date unset.
    if (entry.date != std::numeric_limits<qint64>::min())
        result.date = QDateTime::fromMSecsSinceEpoch(entry.date, QTimeZone::utc());
    return result;
}

QList<SearchResult> SearchIndex::search(const SearchQuery& query, qsizetype limit) const
{
    // Empty terms are dropped; the rest are compared as UTF-8 bytes against the folded texts.
    std::vector<QByteArray> terms;
    for (const QString& term : query.terms) {
        if (!term.isEmpty())
            terms.push_back(term.toUtf8());
    }
    // The longest term first: it is the likeliest to rule a sheet out early.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    std::vector<TrigramFilter::Probes> probes;
    for (const QByteArray& term : terms) {
        TrigramFilter::Probes termProbes =
            TrigramFilter::probesOf(term.constData(), size_t(term.size()));
        // A term that yields no probes adds no filter test and is checked only by the byte search.
        if (!termProbes.isEmpty())
            probes.push_back(std::move(termProbes));
    }

    std::lock_guard guard(m_lock);
    QList<SearchResult> results;
    // A limit of zero or less returns an empty list once the lock is held.
    if (limit <= 0)
        return results;
    const auto n = qsizetype(m_state.sorted.size());
    // With no terms left every entry matches, so the result is the first `limit` entries in order.
    if (terms.empty()) {
        const qsizetype shown = std::min(n, limit);
        results.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i)
            results.append(resultAt(i));
        return results;
    }

    const int chunks = chunkCount(n);
    ChunkResults found(chunks);
    const char* arena = m_state.storage.bytes.get();
    const auto& sorted = m_state.sorted;
    const FilterPool& filters = m_state.filters;
    // Matches so far of each chunk. Once the chunks before one hold `limit` between them, no
    // match of that one can be shown, so it stops: a common word reads a few hundred sheets.
    const auto counted = std::make_unique<std::atomic<qsizetype>[]>(size_t(chunks));
    // Counts are read relaxed: they only grow, so a stale count merely delays a chunk's early stop
    // and does not change which matches are kept.
    const auto filledAhead = [&](int chunk) {
        qsizetype ahead = 0;
        for (int c = 0; c < chunk; ++c)
            ahead += counted[size_t(c)].load(std::memory_order_relaxed);
        return ahead >= limit;
    };
    ParallelLoop::run(chunks, [&](int chunk) {
        // Chunks cover contiguous ranges: with 5500 entries in 5 chunks, chunk 1 covers positions
        // 1100 to 2199.
        const qsizetype begin = chunk * n / chunks;
        const qsizetype end = (chunk + 1) * n / chunks;
        std::vector<qsizetype> matches;
        for (qsizetype i = begin; i < end && qsizetype(matches.size()) < limit; ++i) {
            // Every 64 entries, the chunk checks whether the chunks before it already hold `limit`
            // matches.
            if ((i - begin) % 64 == 0 && filledAhead(chunk))
                break;
            const Entry& entry = sorted[size_t(i)];
            // An entry without a filter goes straight to the byte search.
            if (entry.filterSize > 0) {
                const uint8_t* filter = filters.at(entry.filterSize, entry.filterSlot);
                const bool possible =
                    std::all_of(probes.begin(), probes.end(), [&](const auto& termProbes) {
                        return TrigramFilter::mayContain(filter, entry.filterSize, termProbes);
                    });
                if (!possible)
                    continue;
            }
            const char* text = arena + entry.offset + entry.nameLength;
            const bool all = std::all_of(terms.begin(), terms.end(), [&](const QByteArray& term) {
                return ByteSearch::contains(text, size_t(entry.textLength), term.constData(),
                                            size_t(term.size()));
            });
            if (all) {
                matches.push_back(i);
                counted[size_t(chunk)].store(qsizetype(matches.size()), std::memory_order_relaxed);
            }
        }
        found.set(chunk, std::move(matches));
    });

    // Chunks are joined in order, so the results stay newest first and stop at `limit`.
    for (const std::vector<qsizetype>& chunk : found.take()) {
        for (const qsizetype position : chunk) {
            if (results.size() == limit)
                return results;
            results.append(resultAt(position));
        }
    }
    return results;
}
