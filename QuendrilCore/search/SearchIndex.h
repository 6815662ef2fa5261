#pragma once

#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/search/SearchResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// The folded text of every sheet, held in memory so that a search is a byte scan. Shared by
// reference between the loader, the main thread and the search panel: every operation holds
// one lock for its whole duration, so each sees a consistent index and a search blocks writers
// while it runs.
//
//   index.upsert(u"/notes/a.txt"_s, date, u"Café au lait"_s);
//   index.search(SearchQuery(u"CAFE"), 500);  // {SearchResult{"/notes/a.txt", date}}
class SearchIndex {
public:
    struct StorageSize {
        qsizetype used = 0;     // arena bytes that entries still use
        qsizetype capacity = 0; // bytes the arena has room for

        bool operator==(const StorageSize&) const = default;
    };

    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Number of indexed sheets.
    [[nodiscard]] qsizetype count() const;

    // Grows the arena's capacity to at least `bytes`; never shrinks it. The next `expected` bytes
    // of it are made resident on every core at once: a load that fills the arena would otherwise
    // wait, one page at a time under the lock, for the kernel to clear them.
    void reserveCapacity(qsizetype bytes, qsizetype expected = 0);

    // What the arena holds and has room for.
    [[nodiscard]] StorageSize storageSize() const;

    // Adds the sheet at `url` or replaces its entry; with the same date it keeps its place in the
    // order and, when the new text fits, its place in the arena; a slot that has to move gets
    // room to grow. Entries are keyed by the path's bytes (`FilePath::toBytes`), and results give
    // back the same text, so a name that is not UTF-8 still opens.
    void upsert(const QString& url, const QDateTime& date, QStringView text);
    // Adds the sheet at `url` as `upsert` does, unless the index has an entry for it already,
    // whatever its date: that one stays as it is. For a filler whose texts may be older than
    // what others put in meanwhile.
    void add(const QString& url, const QDateTime& date, QStringView text);

    // Removes the sheet at `url`; an unknown URL changes nothing.
    void remove(const QString& url);

    // Sheets whose folded text contains every term, newest first, at most `limit`; an empty
    // query lists the first `limit` sheets. A sheet's trigram filter rules most non-matching
    // sheets out before their text is read.
    [[nodiscard]] QList<SearchResult> search(const SearchQuery& query, qsizetype limit) const;

private:
    // One for every sheet, so kept small: a slot holds the file's name and its folded text,
    // and lengths of a sheet under the index's size limit fit in 32 bits.
    struct Entry {
        qint64 date = 0; // milliseconds since 1970 UTC
        qsizetype offset = 0;
        uint32_t nameLength = 0;
        uint32_t textLength = 0;
        uint32_t capacity = 0;
        uint32_t folder = 0; // in State::folders
        uint32_t filterSlot = 0;
        uint16_t filterSize = 0; // bytes of its trigram filter, zero for none
    };

    // Trigram filters kept apart from the arena, one pool of equal slots for each size, so that
    // an edit that keeps the size rewrites its slot and the arena's figures stay the text's.
    struct FilterPool {
        struct SizeClass {
            std::vector<uint8_t> bytes;
            std::vector<size_t> freeSlots;
        };
        std::array<SizeClass, 9> classes;

        static size_t classOf(size_t filterSize);
        size_t allocate(size_t filterSize);
        void release(size_t filterSize, size_t slot);
        uint8_t* at(size_t filterSize, size_t slot);
        const uint8_t* at(size_t filterSize, size_t slot) const;
    };

    // Large arenas are mapped in huge pages where the system allows, which spares a page fault
    // for every 4 KB of text on the first fill.
    struct ArenaRelease {
        size_t mappedSize; // zero for memory from the heap
        void operator()(char* bytes) const;
    };
    struct Arena {
        std::unique_ptr<char[], ArenaRelease> bytes;
        qsizetype length = 0;
        qsizetype capacity = 0;

        static std::unique_ptr<char[], ArenaRelease> allocate(qsizetype size);
        void reserve(qsizetype minimum);
        // Asks the kernel for the pages of bytes [length, length + size) now, spread over the
        // cores; a hint only.
        void populate(qsizetype size);
        // Copies name and text into a new slot of `slot` bytes, at least their length.
        qsizetype append(QByteArrayView name, const QByteArray& text, qsizetype slot);
        // A slot nothing reads any more: its whole pages go back to the system until compaction.
        void release(qsizetype offset, qsizetype size);
    };

    struct Folder {
        QByteArray bytes;
        QString url; // as a result gives it back
    };

    struct State {
        std::vector<Entry> sorted;
        Arena storage;
        qsizetype garbage = 0;
        std::unordered_map<size_t, qsizetype> pathHashes;
        FilterPool filters;
        // The folders of the entries' paths, each with its last '/', held once rather than in
        // every slot; a folder stays listed once its entries are gone.
        std::vector<Folder> folders;
    };

    enum class Existing { replace, keep };
    void put(const QString& url, const QDateTime& date, QStringView text, Existing existing);
    static size_t hashOf(const QByteArray& path);
    QStringView nameOf(const Entry& entry, QString& scratch) const;
    std::optional<uint32_t> folderOf(QByteArrayView folder) const;
    qsizetype find(const QByteArray& path, size_t hash, const qint64* date) const;
    qsizetype insertionPosition(qint64 date, const QString& name) const;
    void removeAt(qsizetype position, size_t hash);
    void storeFilter(Entry& entry, const std::vector<uint8_t>& filter);
    void compactIfNeeded();
    SearchResult resultAt(qsizetype position) const;

    mutable std::mutex m_lock;
    State m_state;
};
