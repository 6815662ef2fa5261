#pragma once

#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/search/SearchHit.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/sheets/ScannedSheet.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilCore/sheets/SheetStoreError.h"

#include <QList>

#include <optional>

// One search of a notes folder without keeping an index, for a process that searches once and
// exits: every sheet is read, decoded and folded on the way, in parallel, and matched exactly as
// `SearchIndex` matches (every folded term occurs in the folded text as bytes), newest first.
// Unlike the index it also searches sheets over the index's size limit.
//
//   FolderSearch::search(store, SearchQuery(u"staging db"), FolderSearch::Detail::firstMatch)
namespace FolderSearch {

// Whether each match also gets the line to show (`SearchHighlighter::firstMatch`).
enum class Detail { sheetsOnly, firstMatch };

struct Found {
    ScannedSheet sheet;
    std::optional<SearchHit> hit; // with `Detail::firstMatch` and a query that is not empty

    bool operator==(const Found&) const = default;
};

// A sheet that could not be searched: unreadable, locked, or sealed with another key.
struct Unreadable {
    QString name;
    SheetStoreError error;

    bool operator==(const Unreadable&) const = default;
};

struct Outcome {
    QList<Found> found;           // newest first, as the store scans
    QList<Unreadable> unreadable; // in the same order

    bool operator==(const Outcome&) const = default;
};

// The sheets of `store`'s folder that match `query`; an empty query matches every sheet without
// reading any. Fails only when the folder cannot be scanned.
[[nodiscard]] Result<Outcome, SheetStoreError> search(const SheetStore& store,
                                                      const SearchQuery& query, Detail detail);

} // namespace FolderSearch
