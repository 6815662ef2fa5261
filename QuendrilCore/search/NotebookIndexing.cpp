#include "QuendrilCore/search/NotebookIndexing.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/search/IndexPolicy.h"
#include "QuendrilCore/search/ParallelLoop.h"

#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

// UTF-8 length without converting: a huge sheet is measured in one pass and no copy.
qint64 utf8Size(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < count &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

bool fitsIndex(const QString& text)
{
    // A UTF-8 text is never shorter in bytes than in UTF-16 units, so the cheap test comes first.
    return text.size() <= IndexPolicy::maxFileSize && IndexPolicy::shouldIndex(utf8Size(text));
}

// A removal reported while an older text was on its way in came first and would be undone;
// whichever way the two met, a file missing now is missing from the index too, and one removed
// later brings a refresh of its own.
void removeIfGone(const SheetStore& store, SearchIndex& index, const QString& url,
                  const QString& indexed)
{
    if (!store.stamp(url))
        index.remove(indexed);
}

} // namespace

namespace NotebookIndexing {

LoadOutcome load(const SheetStore& store, SearchIndex& index)
{
    const QList<ScannedSheet> scanned = store.scan().value_or(QList<ScannedSheet>{});
    QList<ScannedSheet> indexable;
    QList<ScannedSheet> oversized;
    for (const ScannedSheet& sheet : scanned)
        (IndexPolicy::shouldIndex(sheet.size) ? indexable : oversized).append(sheet);

    // The index holds each sheet's name beside its text; the folder only once.
    qint64 total = 0;
    for (const ScannedSheet& sheet : indexable)
        total += sheet.size + FilePath::toBytes(sheet.name).size();
    // Folding shortens accented and encrypted sheets a little: pages asked for beyond what the
    // texts fill would stay resident for nothing, so the last few fault in as they are written.
    index.reserveCapacity(total + total / 16 + 65'536, total - total / 32);

    const bool encrypting = store.encryption().isOn();
    // Read, decoded, folded and filtered on every core; the index's lock covers only the
    // insertion. The scan is newest first and the sheets are handed out in its order, a batch
    // at a time so that the workers seldom meet, and each insertion still lands near the end of
    // the index's order. Each sheet's text is released before the worker reads its next one.
    constexpr int batch = 32;
    const auto count = int(indexable.size());
    std::vector<char> plain(size_t(count), 0);
    ParallelLoop::run((count + batch - 1) / batch, [&](int b) {
        for (int i = b * batch; i < std::min(count, (b + 1) * batch); ++i) {
            const ScannedSheet& sheet = indexable[i];
            const QString url = QString(store.folder() + u'/' + sheet.name);
            std::optional<FileStamp> readStamp;
            const Result<SheetText, SheetStoreError> read = store.read(url, &readStamp);
            if (!read)
                continue;
            // The scan's size is older than the read: a sheet grown past the limit since is left
            // out, as its save has left it.
            if (!readStamp || !IndexPolicy::shouldIndex(readStamp->size))
                continue;
            // A save indexed since this read would be undone by the older text, and nothing
            // would mend it: the folder's refresh passes our own saves over. A save that took
            // the entry out after the read (the sheet grew past the limit) is undone by any
            // addition, so a sheet that changed since its read is read again.
            index.add(url, sheet.date, read->text);
            if (store.stamp(url) != readStamp)
                refresh(store, index, url, sheet.date);
            plain[size_t(i)] = encrypting && !read->wasEncrypted && !read->text.isEmpty();
        }
    });
    LoadOutcome outcome;
    for (qsizetype i = 0; i < indexable.size(); ++i) {
        if (plain[size_t(i)])
            outcome.plainNames.append(indexable[i].name);
    }
    if (encrypting) {
        for (const ScannedSheet& sheet : oversized) {
            if (!store.isEncryptedFile(QString(store.folder() + u'/' + sheet.name)))
                outcome.plainNames.append(sheet.name);
        }
    }
    return outcome;
}

QStringList folderURLs(const SheetStore& store, const SearchIndex& index)
{
    QStringList urls;
    QSet<QString> seen;
    const auto add = [&](const QString& url) {
        if (!seen.contains(url)) {
            seen.insert(url);
            urls.append(url);
        }
    };
    const QString folder = QString(store.folder() + u'/');
    for (const ScannedSheet& sheet : store.scan().value_or(QList<ScannedSheet>{}))
        add(QString(folder + sheet.name));
    for (const SearchResult& result : index.search(SearchQuery(), index.count())) {
        if (result.url.startsWith(folder) && result.url.indexOf(u'/', folder.size()) < 0)
            add(result.url);
    }
    return urls;
}

void refresh(const SheetStore& store, SearchIndex& index, const QString& url,
             const std::optional<QDateTime>& date)
{
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    const QString indexed = QString(store.folder() + u'/' + name);
    if (!SheetStore::isSheetName(FilePath::toBytes(name))) {
        index.remove(indexed);
        return;
    }
    // A save of ours that replaced the version read may have been indexed before this older text
    // went in over it, and its change brings no refresh: the file is read again until the version
    // indexed is still there. Another program's newer version brings a refresh of its own, which
    // may have come first: it is read once more, but not again and again (a log written to all
    // the time).
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        struct stat status {};
        if (::stat(FilePath::toBytes(url).constData(), &status) != 0 ||
            !S_ISREG(status.st_mode) || !IndexPolicy::shouldIndex(qint64(status.st_size))) {
            index.remove(indexed);
            return;
        }
        std::optional<FileStamp> readStamp;
        const Result<SheetText, SheetStoreError> read = store.read(url, &readStamp);
        if (!read) {
            index.remove(indexed);
            return;
        }
        index.upsert(indexed, date ? *date : store.sheetFile(url).date, read->text);
        const std::optional<FileStamp> now = store.stamp(url);
        if (!now) {
            // Gone meanwhile: its removal may have been applied before this text went in.
            index.remove(indexed);
            return;
        }
        // Another program's version is read once more: its own refresh may have landed before
        // this older text did. A file that keeps changing is left to its next event.
        if (now == readStamp || (round > 0 && !store.isOwnVersion(url)))
            return;
    }
}

std::optional<QString> indexedURL(const SheetStore& store, const QString& url)
{
    const qsizetype slash = url.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QStringView folder = QStringView(url).first(slash);
    if (folder == store.folder())
        return url;
    struct stat ours {};
    struct stat its {};
    if (::stat(FilePath::toBytes(store.folder()).constData(), &ours) != 0 ||
        ::stat(FilePath::toBytes(folder.toString()).constData(), &its) != 0 ||
        ours.st_dev != its.st_dev || ours.st_ino != its.st_ino)
        return std::nullopt;
    return QString(store.folder() + QStringView(url).sliced(slash));
}

void keep(const SheetStore& store, SearchIndex& index, const SheetFile& file, const QString& text)
{
    const std::optional<QString> indexed = indexedURL(store, file.url);
    if (!indexed)
        return;
    if (fitsIndex(text))
        index.upsert(*indexed, file.date, text);
    else
        index.remove(*indexed);
    removeIfGone(store, index, file.url, *indexed);
}

void forget(const SheetStore& store, SearchIndex& index, const QString& url)
{
    if (const std::optional<QString> indexed = indexedURL(store, url))
        index.remove(*indexed);
}

} // namespace NotebookIndexing
