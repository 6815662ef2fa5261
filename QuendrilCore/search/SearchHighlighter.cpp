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

// Folding a whole long sheet with its map costs far more than the search; most matches are
// near the start, so growing prefixes are tried first. A prefix that ends just after a line feed
// folds to the start of the whole text's folding with the same map, and an occurrence of a term
// without a line feed lies on one line, wholly inside such a prefix or wholly after it: so the
// earliest occurrence in a prefix that has one is the earliest of the whole text.
std::optional<Match> earliestMatch(QStringView text, const QList<QString>& terms)
{
    constexpr qsizetype firstPrefix = 512;
    const bool termsStayOnOneLine = std::none_of(
        terms.begin(), terms.end(), [](const QString& t) { return t.contains(u'\n'); });
    if (termsStayOnOneLine) {
        for (qsizetype size = firstPrefix; size < text.size(); size *= 4) {
            const qsizetype cut = text.first(size).lastIndexOf(u'\n') + 1;
            if (cut == 0)
                continue;
            if (std::optional<Match> match = earliestMatchIn(text.first(cut), terms))
                return match;
        }
    }
    return earliestMatchIn(text, terms);
}

} // namespace

namespace SearchHighlighter {

std::optional<SearchHit> firstMatch(QStringView text, const SearchQuery& query)
{
    if (query.isEmpty())
        return std::nullopt;
    const std::optional<Match> match = earliestMatch(text, query.terms);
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
