#include "QuendrilCore/search/SearchQuery.h"

#include "QuendrilCore/search/CaseAccentFolding.h"

#include <unicode/uchar.h>

namespace {

bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

// The characters that fold to a straight double quote; the fullwidth one has always started a
// phrase too.
bool isQuote(char32_t c)
{
    return c == U'"' || c == U'\uFF02';
}

QString trimmed(QStringView term)
{
    const QList<uint> codePoints = term.toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    while (first < last && isWhiteSpace(codePoints[first]))
        ++first;
    while (last > first && isWhiteSpace(codePoints[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + first),
                             last - first);
}

} // namespace

SearchQuery::SearchQuery(QStringView text)
{
    // Split as typed, then folded: a standalone accent folds to a space, and "don´t" split after
    // folding would look for "don" and "t" apart.
    QString current;
    bool inQuotes = false;
    const auto finishTerm = [&] {
        QString term = trimmed(CaseAccentFolding::fold(current));
        if (!term.isEmpty())
            terms.append(std::move(term));
        current.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (isQuote(c)) {
            finishTerm();
            inQuotes = !inQuotes;
        } else if (!inQuotes && isWhiteSpace(c)) {
            finishTerm();
        } else {
            current.append(text.sliced(i, length));
        }
        i += length;
    }
    finishTerm();
}
