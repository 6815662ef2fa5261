/*
 * Searches a folder's sheets without an index: the store's scan gives the list, and a parallel
 * loop reads each sheet, folds it and tests every term against the folded bytes. A final pass in
 * scan order gathers the matches and the read failures. Each iteration writes only its own slot,
 * so the workers need no lock, and the outcome keeps the scan's order however the iterations
 * interleave.
 */
#include "QuendrilCore/search/FolderSearch.h"

#include "QuendrilCore/search/ByteSearch.h"
#include "QuendrilCore/search/CaseAccentFolding.h"
#include "QuendrilCore/search/ParallelLoop.h"
#include "QuendrilCore/search/SearchHighlighter.h"

#include <vector>

namespace FolderSearch {

namespace {

// What one sheet came to; each worker writes only its own sheet's slot.
struct Slot {
    bool matched = false;
    std::optional<SearchHit> hit;
    std::optional<SheetStoreError> error;
};

// True when every term occurs in the folded bytes; the first absent term ends the test, and an
// empty term list matches.
bool matches(const QByteArray& folded, const QList<QByteArray>& terms)
{
    for (const QByteArray& term : terms) {
        if (!ByteSearch::contains(folded.constData(), size_t(folded.size()), term.constData(),
                                  size_t(term.size())))
            return false;
    }
    return true;
}

} // namespace

Result<Outcome, SheetStoreError> search(const SheetStore& store, const SearchQuery& query,
                                        Detail detail)
{
    Result<QList<ScannedSheet>, SheetStoreError> scanned = store.scan();
    if (!scanned)
        return unexpected(scanned.error());
    Outcome outcome;
    if (query.isEmpty()) {
        for (const ScannedSheet& sheet : *scanned)
            outcome.found.append({sheet, std::nullopt});
        return outcome;
    }

    QList<QByteArray> terms;
    for (const QString& term : query.terms)
        terms.append(term.toUtf8());
    // One slot per scanned sheet, made before the loop so that no worker resizes the vector.
    std::vector<Slot> slots(size_t(scanned->size()));
    const QString folder = QString(store.folder() + u'/');
    ParallelLoop::run(int(scanned->size()), [&](int i) {
        Slot& slot = slots[size_t(i)];
        const Result<SheetText, SheetStoreError> read =
            store.read(QString(folder + scanned->at(i).name));
        if (!read) {
            slot.error = read.error();
            return;
        }
        // The folding is kept and handed to the highlighter, which then folds only the match's
        // line again.
        const QByteArray folded = CaseAccentFolding::foldToUtf8(read->text);
        slot.matched = matches(folded, terms);
        if (slot.matched && detail == Detail::firstMatch)
            slot.hit = SearchHighlighter::firstMatch(read->text, query, folded);
    });

    // A read failure takes precedence over a match, and a sheet that neither failed nor matched is
    // left out.
    for (qsizetype i = 0; i < scanned->size(); ++i) {
        Slot& slot = slots[size_t(i)];
        if (slot.error)
            outcome.unreadable.append({scanned->at(i).name, *slot.error});
        else if (slot.matched)
            outcome.found.append({scanned->at(i), std::move(slot.hit)});
    }
    return outcome;
}

} // namespace FolderSearch
