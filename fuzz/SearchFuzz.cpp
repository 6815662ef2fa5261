#include "FuzzInput.h"

#include "QuendrilCore/search/CaseAccentFolding.h"
#include "QuendrilCore/search/SearchHighlighter.h"
#include "QuendrilCore/search/SearchIndex.h"

#include <QTimeZone>

namespace {

// Sheets every run holds besides the fuzzed ones, with the folds a query is likeliest to meet.
const QStringList fixedSheets{
    QStringLiteral("Café au lait\nStraße und STRASSE"),
    QStringLiteral("ﬁle naïve Ǆ \"quoted words\"\r\nsecond line"),
    QStringLiteral("𝐀𝐁 emoji 😀 and İstanbul\u2028next"),
};

} // namespace

// A search typed into the panel, run against a small index: the input is the query, then the
// texts of up to five more sheets, apart at U+001E. The index finds exactly the sheets whose
// folded text holds every term (a plain substring test), newest first; a smaller limit gives a
// prefix; and the highlighter finds a match, inside the text, exactly where some term occurs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList parts = input.split(u'\x1e');
    const SearchQuery query(parts.takeFirst());
    for (const QString& term : query.terms) {
        FUZZ_CHECK(!term.isEmpty() && !term.contains(u'"'));
        FUZZ_CHECK(!term.front().isSpace() && !term.back().isSpace());
    }
    const QStringList sheets = fixedSheets + parts.mid(0, 5);

    SearchIndex index;
    QList<SearchResult> expected;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QString url = u"/notes/" + QString::number(i) + u".txt";
        const QDateTime date = start.addSecs(i * 60);
        index.upsert(url, date, sheets[i]);
        const QString folded = CaseAccentFolding::fold(sheets[i]);
        bool all = true;
        bool any = false;
        for (const QString& term : query.terms) {
            const bool found = folded.contains(term);
            all = all && found;
            any = any || found;
        }
        if (all)
            expected.prepend(SearchResult{url, date});

        const std::optional<SearchHit> hit = SearchHighlighter::firstMatch(sheets[i], query);
        FUZZ_CHECK(hit.has_value() == any);
        if (hit) {
            FUZZ_CHECK(hit->location >= 0 && hit->length > 0);
            FUZZ_CHECK(hit->location + hit->length <= sheets[i].size());
            FUZZ_CHECK(hit->rangeInLine.location >= 0 &&
                       hit->rangeInLine.location + hit->rangeInLine.length <= hit->line.size());
        }
    }
    FUZZ_CHECK(index.search(query, 100) == expected);
    FUZZ_CHECK(index.search(query, 2) == expected.mid(0, 2));
    return 0;
}
