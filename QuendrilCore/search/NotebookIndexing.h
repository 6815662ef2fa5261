#pragma once

#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Filling the search index from a notes folder: the whole folder once after launch, and one
// file again whenever it changes. Used by the notebook loader and by quendril-tool, so that
// both index a folder the same way.
namespace NotebookIndexing {

struct LoadOutcome {
    // Names of the sheets still plain while encryption is on (empty ones left out), including
    // those too large to index.
    QStringList plainNames;

    bool operator==(const LoadOutcome&) const = default;
};

// Scans the folder (a failed scan counts as no sheets), reserves the arena once from the scanned
// sizes and adds every readable sheet of at most `IndexPolicy::maxFileSize` bytes, several
// at once on the search workers (the index's order does not depend on the order of additions);
// sheets that cannot be read are passed over silently. `plainNames` keeps the scan's order.
// Meant for a new index that saves and the folder's refreshes fill at the same time: a sheet the
// index already has keeps its entry, as what put it there wrote or read the file after the index
// was made; a sheet over the limit by the time it is read is left out, one that changed after
// its read is refreshed, as a save may have taken its entry out meanwhile, and every later change
// brings a refresh of its own.
[[nodiscard]] LoadOutcome load(const SheetStore& store, SearchIndex& index);

// What a look at the whole folder has to refresh, because files may have changed without an
// event (the folder went away or came back, or events were lost): the sheets in the folder now
// (none when it is gone) and the index's entries of the folder, whose files may be gone. Each
// URL once, in the form the index keeps (the store's folder and the name).
[[nodiscard]] QStringList folderURLs(const SheetStore& store, const SearchIndex& index);

// Indexes the file at `url` afresh under the URL made of the store's folder and its name, dated
// `date` or else by the store's date rule; a file that is gone, is not a regular file, is over
// the size limit, cannot be read or is no sheet by its name is removed from the index instead.
// A file removed meanwhile stays out of the index: its removal, applied by another thread's
// refresh between this one's read and its indexing, is not undone. A file that one of our saves
// replaced after the read is read again (a few times at most) until the version indexed is still
// the file's, so a save indexed meanwhile by its writer is not undone either; another program's
// newer version is read once more, as the refresh its change brings may have landed first.
void refresh(const SheetStore& store, SearchIndex& index, const QString& url,
             const std::optional<QDateTime>& date = std::nullopt);

// The URL the index keeps the file at `url` under: the store's folder and the name, when the
// file lies in that folder by whatever path (a link, another spelling); none for a file
// elsewhere, such as a tab's sheet of the notes folder before the last change of folder.
[[nodiscard]] std::optional<QString> indexedURL(const SheetStore& store, const QString& url);

// Indexes `text`, which the caller wrote to or read from `file`, under its indexed URL unless
// it is over the size limit: then the entry is removed. A file outside the store's folder is
// left out. A file gone by the time the text is in (deleted after the save, its removal applied
// already) is removed again.
void keep(const SheetStore& store, SearchIndex& index, const SheetFile& file,
          const QString& text);

// Removes the file at `url` from the index, under its indexed URL.
void forget(const SheetStore& store, SearchIndex& index, const QString& url);

} // namespace NotebookIndexing
