#include "QuendrilPad/editor/JSONHighlighter.h"

#include "QuendrilCore/code/BashTokenizer.h"
#include "QuendrilCore/code/FencedBlocks.h"
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/json/JSONRegions.h"
#include "QuendrilCore/text/LinkFinder.h"
#include "QuendrilCore/code/SQLTokenizer.h"
#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QColor>

#include <algorithm>
#include <utility>

namespace {

// Walks forward through a text, keeping the UTF-8 byte position of a UTF-16 position, so that
// converting all the tokens of a window costs the window once.
class ByteCursor {
public:
    ByteCursor(QStringView text, qsizetype unit, qsizetype byte)
        : m_text(text)
        , m_unit(unit)
        , m_byte(byte)
    {
    }
    qsizetype advanceTo(qsizetype unit)
    {
        unit = std::min<qsizetype>(unit, m_text.size());
        while (m_unit < unit)
            m_byte += TextPositions::utf8Step(m_text, m_unit);
        return m_byte;
    }

private:
    QStringView m_text;
    qsizetype m_unit;
    qsizetype m_byte;
};

// The byte cursors count from the window's ends; started between the halves of a pair they
// would take its low half for a whole character and place everything after it a byte early.
qsizetype characterStart(QStringView text, qsizetype unit)
{
    if (unit > 0 && unit < text.size() && text[unit].isLowSurrogate() &&
        text[unit - 1].isHighSurrogate())
        return unit - 1;
    return unit;
}

int jsonStyle(JSONTokenKind kind, bool isKey)
{
    switch (kind) {
    case JSONTokenKind::string:
        return isKey ? JSONHighlighter::jsonKey : JSONHighlighter::jsonString;
    case JSONTokenKind::number:
        return JSONHighlighter::jsonNumber;
    case JSONTokenKind::literal:
        return JSONHighlighter::jsonLiteral;
    case JSONTokenKind::colon:
    case JSONTokenKind::comma:
        return JSONHighlighter::jsonPunctuation;
    default:
        return JSONHighlighter::jsonBracket;
    }
}

int codeStyle(CodeTokenKind kind)
{
    switch (kind) {
    case CodeTokenKind::keyword:
        return JSONHighlighter::codeKeyword;
    case CodeTokenKind::command:
        return JSONHighlighter::codeCommand;
    case CodeTokenKind::string:
        return JSONHighlighter::jsonString;
    case CodeTokenKind::number:
        return JSONHighlighter::jsonNumber;
    case CodeTokenKind::comment:
        return JSONHighlighter::codeComment;
    case CodeTokenKind::variable:
        return JSONHighlighter::codeVariable;
    case CodeTokenKind::flag:
        return JSONHighlighter::jsonKey;
    case CodeTokenKind::operator_:
        return JSONHighlighter::jsonPunctuation;
    }
    return JSONHighlighter::plain;
}

// Cuts a long line into pieces of 8 to maxPiece bytes, each ending where a hash of its last four
// bytes says so (or at maxPiece), in one of three piece styles (0 to 2), never the same as the
// piece before; the pieces after an edit fall back into step within a few pieces. It starts at
// `from`, a piece boundary whose piece before had style `previous` (-1 at the line's start), and
// gives each piece to `piece(start, end, style)` until that returns false.
template <typename Piece>
void cutPieces(const char* bytes, qsizetype from, qsizetype length, int previous, int maxPiece,
               Piece piece)
{
    quint32 window = 0;
    for (qsizetype i = std::max<qsizetype>(0, from - 4); i < from; ++i)
        window = (window << 8) | static_cast<unsigned char>(bytes[i]);
    qsizetype pieceStart = from;
    const auto finish = [&](qsizetype end) {
        int style = int((quint32(window) * 2654435761u) >> 30) % 3;
        if (style == previous)
            style = (style + 1) % 3;
        previous = style;
        const qsizetype start = std::exchange(pieceStart, end);
        return piece(start, end, style);
    };
    for (qsizetype i = from; i < length; ++i) {
        window = (window << 8) | static_cast<unsigned char>(bytes[i]);
        const qsizetype size = i + 1 - pieceStart;
        if (size >= maxPiece || (size >= 8 && ((window * 2654435761u) >> 29) == 0))
            if (!finish(i + 1))
                return;
    }
    if (pieceStart < length)
        finish(length);
}

// The styles of a whole long line.
QByteArray layoutPieces(const char* bytes, qsizetype length, int firstStyle, int maxPiece)
{
    QByteArray styles(length, char(firstStyle));
    cutPieces(bytes, 0, length, -1, maxPiece, [&](qsizetype start, qsizetype end, int style) {
        std::fill(styles.begin() + start, styles.begin() + end, char(firstStyle + style));
        return true;
    });
    return styles;
}

} // namespace

JSONHighlighter::JSONHighlighter(QuendrilTextView* textView, const Theme& theme)
    : m_textView(textView)
    , m_theme(theme)
{
    m_pending.setSingleShot(true);
    QObject::connect(&m_pending, &QTimer::timeout, [this] { run(); });
    defineStyles();
}

void JSONHighlighter::schedule(double seconds)
{
    m_pending.start(int(seconds * 1000));
}

void JSONHighlighter::textChanged()
{
    m_tokensValid = false;
    m_colored.reset();
}

void JSONHighlighter::setTheme(const Theme& theme)
{
    m_theme = theme;
    m_colored.reset();
    defineStyles();
}

void JSONHighlighter::defineStyles()
{
    QuendrilTextView* view = m_textView;
    if (!view)
        return;
    const ScintillaCalls& sci = view->scintilla();
    const auto fore = [&](int style, const RGBA& colour) {
        sci.setStyleForeground(style, ScintillaCalls::color(colour));
    };
    fore(jsonKey, Theme::rgba(m_theme.jsonKey));
    fore(jsonString, Theme::rgba(m_theme.jsonString));
    fore(jsonNumber, Theme::rgba(m_theme.jsonNumber));
    fore(jsonLiteral, Theme::rgba(m_theme.jsonLiteral));
    fore(jsonPunctuation, Theme::rgba(m_theme.jsonPunctuation));
    fore(jsonBracket, Theme::rgba(m_theme.jsonBracket));
    fore(codeKeyword, m_theme.optionalColor(&Theme::codeKeyword, &Theme::jsonLiteral));
    fore(codeCommand, m_theme.optionalColor(&Theme::codeCommand, &Theme::jsonKey));
    fore(codeComment, m_theme.optionalColor(&Theme::codeComment, &Theme::jsonPunctuation));
    fore(codeVariable, m_theme.optionalColor(&Theme::codeVariable, &Theme::jsonNumber));
    sci.setStyleItalic(jsonLiteral, m_theme.jsonLiteralItalic);
    const QColor link = ScintillaCalls::color(m_theme.linkColor());
    sci.defineIndicator(ScintillaCalls::Indicator::linkUnderline, QsciScintillaBase::INDIC_PLAIN,
                        link);
    sci.defineIndicator(ScintillaCalls::Indicator::linkColor, QsciScintillaBase::INDIC_TEXTFORE,
                        link);
}

TextRange JSONHighlighter::visibleRange() const
{
    QuendrilTextView* view = m_textView;
    if (!view)
        return {};
    // The corners of the viewport, not whole lines: the part of a very long line beside or below
    // the view is not visible, and the window grows by at least 20,000 units on each side anyway.
    const QRect area = view->viewport()->rect();
    const ScintillaCalls& sci = view->scintilla();
    const qsizetype first = sci.positionFromPoint({0, 0});
    // Below the text Scintilla answers with its end: the corner is taken on the last line shown,
    // whose end may lie millions of units to the right.
    const long endTop = sci.pointYFromPosition(sci.length());
    const int bottom = int(std::clamp<long>(endTop + 1, 0, area.height()));
    const qsizetype last = sci.positionFromPoint({area.width(), bottom});
    const qsizetype lower = view->positions().toUnits(std::min(first, last));
    const qsizetype upper = view->positions().toUnits(std::max(first, last));
    return {lower, upper};
}

void JSONHighlighter::clearStyles(TextRange range)
{
    QuendrilTextView* view = m_textView;
    const qsizetype from = view->positions().toBytes(range.lower);
    const qsizetype to = view->positions().toBytes(range.upper);
    if (to <= from)
        return;
    view->scintilla().startStyling(from);
    view->scintilla().setStyling(to - from, plain);
}

void JSONHighlighter::tokenize()
{
    const QString& text = m_textView->storage();
    m_tokens.clear();
    m_codeTokens.clear();
    QList<TextSpan> blockSpans;
    for (const FencedBlock& block : FencedBlocks::find(text)) {
        m_codeTokens.append(CodeToken{CodeTokenKind::comment, block.openFence});
        if (block.closeFence)
            m_codeTokens.append(CodeToken{CodeTokenKind::comment, *block.closeFence});
        if (block.language == CodeLanguage::bash)
            m_codeTokens.append(BashTokenizer::tokens(text, block.body));
        else if (block.language == CodeLanguage::sql)
            m_codeTokens.append(SQLTokenizer::tokens(text, block.body));
        const qsizetype end = block.closeFence ? block.closeFence->end() : block.body.end();
        blockSpans.append(TextSpan{block.openFence.location, end - block.openFence.location});
    }
    std::stable_sort(
        m_codeTokens.begin(), m_codeTokens.end(),
        [](const CodeToken& a, const CodeToken& b) { return a.range.location < b.range.location; });
    for (const TextRange& region : JSONRegions::find(text)) {
        const bool inBlock = std::any_of(blockSpans.begin(), blockSpans.end(), [&](TextSpan s) {
            return region.lower < s.end() && s.location < region.upper;
        });
        if (inBlock)
            continue;
        if (auto tokens = JSONFormatter::tokenize(
                QStringView(text).mid(region.lower, region.length()), region.lower))
            m_tokens.append(*tokens);
    }
    m_tokensValid = true;
    m_colored.reset();
}

// Scintilla repaints what a style or indicator call changes, and the whole view when the change
// begins above it; so colours are written over, never cleared first, and cleared only where
// they are to go.
void JSONHighlighter::clearOutside(TextRange window)
{
    QuendrilTextView* view = m_textView;
    const qsizetype n = view->storage().size();
    clearStyles({0, window.lower});
    clearStyles({window.upper, n});
    const qsizetype from = view->positions().toBytes(window.lower);
    const qsizetype to = view->positions().toBytes(window.upper);
    setLinkIndicators(Fill::clear, 0, from);
    setLinkIndicators(Fill::clear, to, view->scintilla().length() - to);
}

void JSONHighlighter::run()
{
    m_pending.stop();
    QuendrilTextView* view = m_textView;
    if (!view)
        return;
    const QString& text = view->storage();
    const qsizetype n = text.size();
    const TextRange visible = visibleRange();
    const qsizetype grow = std::max<qsizetype>(2 * visible.length(), 20'000);
    const TextRange window{characterStart(text, std::max<qsizetype>(0, visible.lower - grow)),
                           characterStart(text, std::min<qsizetype>(n, visible.upper + grow))};
    if (n > largeTextLimit) {
        // Colours of JSON or code exist only while the sheet was smaller; without them a clear of
        // the window is enough, and clearing millions of units after every edit would stall
        // typing for a quarter of a second.
        // The pieces of long lines are left for prepareLongLines to rewrite: cleared, they would
        // be laid out again whole.
        const bool whole = !m_tokens.isEmpty() || !m_codeTokens.isEmpty();
        if (whole) {
            clearStyles(TextRange{0, n});
        } else {
            forShortLines(view->positions().toBytes(window.lower),
                          view->positions().toBytes(window.upper),
                          [&](qsizetype from, qsizetype to) {
                              view->scintilla().startStyling(from);
                              view->scintilla().setStyling(to - from, plain);
                          });
        }
        m_tokens.clear();
        m_codeTokens.clear();
        m_tokensValid = true;
        styleLinks(window);
        prepareLongLines(window);
        m_colored.reset();
        return;
    }
    if (!m_tokensValid) {
        tokenize();
        clearOutside(window);
    }
    if (m_colored && m_colored->lower <= window.lower && window.upper <= m_colored->upper)
        return;
    colorWindow(window);
    prepareLongLines(window);
    m_colored = window;
}

void JSONHighlighter::prepareLongLines()
{
    QuendrilTextView* view = m_textView;
    if (!view)
        return;
    const QString& text = view->storage();
    // A line of more than longLineLimit bytes has more than a third as many UTF-16 units; the
    // candidates found by line feeds alone are checked against Scintilla's own lines.
    const qsizetype candidate = longLineLimit / 3;
    if (text.size() <= candidate)
        return;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (end - start > candidate)
            prepareLongLines(TextRange{start, end});
        start = end + 1;
    }
}

void JSONHighlighter::forShortLines(qsizetype fromByte, qsizetype toByte,
                                    const std::function<void(qsizetype, qsizetype)>& stretch) const
{
    const ScintillaCalls& sci = m_textView->scintilla();
    qsizetype from = fromByte;
    const qsizetype lastLine = sci.lineFromPosition(toByte);
    for (qsizetype line = sci.lineFromPosition(fromByte); line <= lastLine; ++line) {
        const qsizetype start = sci.positionFromLine(line);
        const qsizetype end = sci.lineEndPosition(line);
        if (end - start <= longLineLimit)
            continue;
        if (start > from)
            stretch(from, std::min(start, toByte));
        from = std::max(from, end);
    }
    if (toByte > from)
        stretch(from, toByte);
}

void JSONHighlighter::recutAfterEdit(TextSpan edited)
{
    QuendrilTextView* view = m_textView;
    if (!view)
        return;
    const ScintillaCalls& sci = view->scintilla();
    const qsizetype editStart = view->positions().toBytes(edited.location);
    const qsizetype editEnd = view->positions().toBytes(edited.end());
    const qsizetype line = sci.lineFromPosition(editStart);
    if (sci.lineFromPosition(editEnd) != line)
        return;
    const qsizetype lineStart = sci.positionFromLine(line);
    const qsizetype length = sci.lineEndPosition(line) - lineStart;
    if (length <= longLineLimit)
        return;
    recutPieces(lineStart, length, editStart - lineStart, editEnd - lineStart);
}

void JSONHighlighter::recutPieces(qsizetype lineStart, qsizetype length, qsizetype first,
                                  qsizetype last)
{
    const ScintillaCalls& sci = m_textView->scintilla();
    const auto styleAt = [&](qsizetype at) { return sci.styleAt(lineStart + at); };
    // Pieces before the one holding the byte before the edit do not depend on it. Every piece
    // differs in style from the one before, so a piece starts where the style changes.
    qsizetype from = std::max<qsizetype>(0, first - 1);
    while (from > 0 && styleAt(from - 1) == styleAt(from))
        --from;
    const int previous = from > 0 ? styleAt(from - 1) - layoutPieceFirst : -1;
    const char* bytes = sci.rangePointer(lineStart, length);
    // From a boundary the old pieces also had, with the same four bytes before it and the same
    // style before it, the old pieces are the new ones.
    QByteArray styles;
    cutPieces(bytes, from, length, previous, maxLayoutPiece,
              [&](qsizetype start, qsizetype end, int style) {
                  styles.append(QByteArray(end - start, char(layoutPieceFirst + style)));
                  return !(end >= last + 4 && end < length &&
                           styleAt(end - 1) == layoutPieceFirst + style &&
                           styleAt(end) != styleAt(end - 1));
              });
    sci.startStyling(lineStart + from);
    sci.setStylings(styles);
}

void JSONHighlighter::prepareLongLines(TextRange window)
{
    QuendrilTextView* view = m_textView;
    const ScintillaCalls& sci = view->scintilla();
    const qsizetype fromByte = view->positions().toBytes(window.lower);
    const qsizetype toByte = view->positions().toBytes(window.upper);
    const qsizetype lastLine = std::min(sci.lineFromPosition(toByte), sci.lineCount() - 1);
    qsizetype longBytes = 0;
    for (qsizetype line = std::max<qsizetype>(0, sci.lineFromPosition(fromByte)); line <= lastLine;
         ++line) {
        const qsizetype start = sci.positionFromLine(line);
        const qsizetype length = sci.lineEndPosition(line) - start;
        if (length <= longLineLimit)
            continue;
        longBytes += length;
        // Only the window's part: outside it the pieces were cut at the load and around each
        // edit since, and cutting a line of megabytes whole stalls the next key.
        const qsizetype first = std::max(fromByte, start) - start;
        const qsizetype last = std::min(toByte, start + length) - start;
        if (first == 0 && last == length) {
            const QByteArray styles = layoutPieces(sci.rangePointer(start, length), length,
                                                   layoutPieceFirst, maxLayoutPiece);
            sci.startStyling(start);
            sci.setStylings(styles);
        } else {
            recutPieces(start, length, first, last);
        }
        setLinkIndicators(Fill::clear, start + first, last - first);
    }
    // The cache is two-way associative: room for about twice the pieces, grown, never shrunk
    // (a new size empties it).
    const qsizetype wanted = std::min<qsizetype>(qsizetype(1) << 20, longBytes / 8);
    if (wanted > m_positionCacheSize) {
        qsizetype size = 1024;
        while (size < wanted)
            size *= 2;
        sci.setPositionCacheSize(size);
        m_positionCacheSize = size;
    }
}

void JSONHighlighter::colorWindow(TextRange window)
{
    QuendrilTextView* view = m_textView;
    const QString& text = view->storage();
    const qsizetype n = text.size();
    const qsizetype byteStart = view->positions().toBytes(window.lower);
    ByteCursor end(text, window.lower, byteStart);
    const qsizetype byteEnd = end.advanceTo(window.upper);
    QByteArray styles(byteEnd - byteStart, char(plain));
    ByteCursor cursor(text, window.lower, byteStart);
    const auto paint = [&](qsizetype lower, qsizetype upper, int style) {
        lower = std::max(lower, window.lower);
        upper = std::min(upper, window.upper);
        if (upper <= lower)
            return;
        const qsizetype from = cursor.advanceTo(lower) - byteStart;
        const qsizetype to = cursor.advanceTo(upper) - byteStart;
        std::fill(styles.begin() + from, styles.begin() + to, char(style));
    };
    auto first =
        std::upper_bound(m_tokens.begin(), m_tokens.end(), window.lower,
                         [](qsizetype p, const JSONToken& t) { return p < t.range.upper; });
    for (auto it = first; it != m_tokens.end() && it->range.lower < window.upper; ++it) {
        if (it->range.upper > n)
            continue;
        const bool isKey = it->kind == JSONTokenKind::string && it + 1 != m_tokens.end() &&
                           (it + 1)->kind == JSONTokenKind::colon;
        paint(it->range.lower, it->range.upper, jsonStyle(it->kind, isKey));
    }
    // Code tokens come after, so they win where both apply; a new cursor, since they are in
    // their own order.
    cursor = ByteCursor(text, window.lower, byteStart);
    auto code = std::upper_bound(m_codeTokens.begin(), m_codeTokens.end(), window.lower,
                                 [](qsizetype p, const CodeToken& t) { return p < t.range.end(); });
    for (auto it = code; it != m_codeTokens.end() && it->range.location < window.upper; ++it) {
        if (it->range.end() > n)
            continue;
        paint(it->range.location, it->range.end(), codeStyle(it->kind));
    }
    // Long lines keep their pieces (prepareLongLines cuts them again): written over with
    // colours, they would be laid out again whole.
    forShortLines(byteStart, byteEnd, [&](qsizetype from, qsizetype to) {
        view->scintilla().startStyling(from);
        view->scintilla().setStylings(styles.mid(from - byteStart, to - from));
    });
    styleLinks(window);
}

void JSONHighlighter::setLinkIndicators(Fill fill, qsizetype from, qsizetype length)
{
    const ScintillaCalls& sci = m_textView->scintilla();
    for (const auto indicator :
         {ScintillaCalls::Indicator::linkUnderline, ScintillaCalls::Indicator::linkColor}) {
        if (fill == Fill::set)
            sci.fillIndicator(indicator, from, length);
        else
            sci.clearIndicator(indicator, from, length);
    }
}

void JSONHighlighter::styleLinks(TextRange window)
{
    QuendrilTextView* view = m_textView;
    const QString& text = view->storage();
    const qsizetype byteStart = view->positions().toBytes(window.lower);
    ByteCursor end(text, window.lower, byteStart);
    const qsizetype byteEnd = end.advanceTo(window.upper);
    // Between the links cleared, the links set: what did not change is not repainted.
    ByteCursor cursor(text, window.lower, byteStart);
    qsizetype clearFrom = byteStart;
    for (const FoundLink& link : LinkFinder::links(text, TextSpan::of(window))) {
        const qsizetype from = cursor.advanceTo(link.range.location);
        const qsizetype to = cursor.advanceTo(link.range.end());
        if (from > clearFrom)
            setLinkIndicators(Fill::clear, clearFrom, from - clearFrom);
        setLinkIndicators(Fill::set, from, to - from);
        clearFrom = std::max(clearFrom, to);
    }
    if (byteEnd > clearFrom)
        setLinkIndicators(Fill::clear, clearFrom, byteEnd - clearFrom);
}
