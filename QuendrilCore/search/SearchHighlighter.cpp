#include "QuendrilCore/search/SearchHighlighter.h"

#include "QuendrilCore/search/CaseAccentFolding.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr qsizetype wholeLineLimit = 300;
constexpr qsizetype contextBefore = 60;
constexpr qsizetype contextAfter = 200;
const QString ellipsis = QStringLiteral("\u2026");

// Every character that ends a line of text, as an editor shows it.
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// Moves `start` back and `end` forward to the edges of the composed characters they cut.
void widenToGraphemes(QStringView line, qsizetype& start, qsizetype& end)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), line.size());
    finder.setPosition(start);
    if (!finder.isAtBoundary())
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(end);
    if (!finder.isAtBoundary()) {
        const qsizetype next = finder.toNextBoundary();
        end = next < 0 ? line.size() : next;
    }
}

struct Match {
    qsizetype location = 0;
    qsizetype end = 0;
};

// The earliest occurrence of any term in the folded `text`, mapped back to the original.
std::optional<Match> earliestMatchIn(QStringView text, const QList<QString>& terms)
{
    const CaseAccentFolding::Mapped mapped = CaseAccentFolding::foldWithMap(text);
    std::optional<Match> match;
    for (const QString& term : terms) {
        if (term.isEmpty())
            continue;
        const qsizetype at = mapped.folded.indexOf(term);
        if (at < 0)
            continue;
        const qsizetype start = mapped.originStart[size_t(at)];
        if (!match || start < match->location)
            match = Match{start, mapped.originEnd[size_t(at + term.size() - 1)]};
    }
    return match;
}

// Folding with a map costs far more than folding to bytes, so the bytes say where the earliest
// match is and only its line is folded again with a map. Folding never makes, drops or moves a
// line feed, so the match's line is the one with as many line feeds before it in both texts; and
// an occurrence of a term without a line feed lies on one line. A slice that starts at a line
// feed folds exactly as that part of the whole text (a line feed is never joined to what comes
// before it, while a mark after it is joined to it), so locations in it are the whole text's.
std::optional<Match> earliestMatch(QStringView text, const QList<QString>& terms,
                                   QByteArrayView folded)
{
    qsizetype first = -1;
    bool spansLines = false;
    for (const QString& term : terms) {
        if (term.isEmpty())
            continue;
        const QByteArray bytes = term.toUtf8();
        const qsizetype at = folded.indexOf(bytes);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
        spansLines = spansLines || term.contains(u'\n');
    }
    if (first < 0)
        return std::nullopt;

    const qsizetype lineFeeds = std::count(folded.begin(), folded.begin() + first, '\n');
    // The slice starts at the line feed before the match's line, or at the start of the text.
    qsizetype sliceStart = 0;
    for (qsizetype n = 0, at = -1; n < lineFeeds; ++n) {
        at = text.indexOf(u'\n', at + 1);
        if (at < 0) // `folded` is not this text's folding
            return earliestMatchIn(text, terms);
        sliceStart = at;
    }
    const qsizetype lineEnd = text.indexOf(u'\n', lineFeeds > 0 ? sliceStart + 1 : 0);
    const qsizetype sliceEnd = spansLines || lineEnd < 0 ? text.size() : lineEnd;
    std::optional<Match> match =
        earliestMatchIn(text.sliced(sliceStart, sliceEnd - sliceStart), terms);
    if (!match)
        return earliestMatchIn(text, terms);
    match->location += sliceStart;
    match->end += sliceStart;
    return match;
}

} // namespace

namespace SearchHighlighter {

std::optional<SearchHit> firstMatch(QStringView text, const SearchQuery& query)
{
    if (query.isEmpty())
        return std::nullopt;
    return firstMatch(text, query, CaseAccentFolding::foldToUtf8(text));
}

std::optional<SearchHit> firstMatch(QStringView text, const SearchQuery& query,
                                    QByteArrayView folded)
{
    if (query.isEmpty())
        return std::nullopt;
    const std::optional<Match> match = earliestMatch(text, query.terms, folded);
    if (!match)
        return std::nullopt;
    const qsizetype location = match->location;
    const qsizetype end = match->end;

    qsizetype lineStart = location;
    while (lineStart > 0 && !isLineBreak(text[lineStart - 1]))
        --lineStart;
    qsizetype lineEnd = location;
    while (lineEnd < text.size() && !isLineBreak(text[lineEnd]))
        ++lineEnd;
    const QStringView line = text.sliced(lineStart, lineEnd - lineStart);

    SearchHit hit;
    hit.location = location;
    hit.length = end - location;
    // A phrase may run past the line it starts on; the range shown stops with the line.
    const qsizetype inLine = location - lineStart;
    const qsizetype shownLength =
        std::max<qsizetype>(0, std::min(hit.length, line.size() - inLine));
    if (line.size() <= wholeLineLimit) {
        hit.line = line.toString();
        hit.rangeInLine = {inLine, shownLength};
        return hit;
    }
    qsizetype windowStart = std::max<qsizetype>(0, inLine - contextBefore);
    qsizetype windowEnd = std::min(line.size(), inLine + shownLength + contextAfter);
    widenToGraphemes(line, windowStart, windowEnd);
    const bool cutBefore = windowStart > 0;
    const bool cutAfter = windowEnd < line.size();
    hit.line = QString((cutBefore ? ellipsis : QString()) +
                       line.sliced(windowStart, windowEnd - windowStart) +
                       (cutAfter ? ellipsis : QString()));
    hit.rangeInLine = {inLine - windowStart + (cutBefore ? 1 : 0), shownLength};
    return hit;
}

} // namespace SearchHighlighter
