#pragma once

#include "QuendrilCore/code/CodeToken.h"
#include "QuendrilCore/json/JSONToken.h"
#include "QuendrilCore/text/TextRange.h"
#include "QuendrilCore/text/TextSpan.h"
#include "QuendrilCore/appearance/Theme.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QuendrilTextView;

// Colours JSON values, fenced bash and sql blocks and links with Scintilla styles and
// indicators, which live outside the text, the undo history and the sheet's dirty state. The
// whole text is tokenized once after changes settle; only a window around the visible range is
// coloured, and scrolling inside that window costs nothing.
class JSONHighlighter {
public:
    // Style numbers; 0 is the plain text.
    enum Style : int {
        plain = 0,
        jsonKey,
        jsonString,
        jsonNumber,
        jsonLiteral,
        jsonPunctuation,
        jsonBracket,
        codeKeyword,
        codeCommand,
        codeComment,
        codeVariable,
        // Plain-looking styles that cut very long lines into short pieces (below).
        layoutPieceFirst,
        layoutPieceLast = layoutPieceFirst + 2,
        styleCount
    };
    // Sheets longer than this get links only.
    static constexpr qsizetype largeTextLimit = 5'000'000;
    // Lines longer than this (UTF-8 bytes) get no colours or links. Scintilla lays out a whole
    // line on every change of it and caches the widths of pieces under 30 bytes of one style
    // only, so such a line is cut into pieces of 8 to 24 bytes in plain-looking styles; where a
    // piece ends depends only on the few bytes before it, so after an edit all pieces but those
    // at the edit are the same and their widths come from the cache.
    static constexpr qsizetype longLineLimit = 20'000;
    static constexpr int maxLayoutPiece = 24;

    JSONHighlighter(QuendrilTextView* textView, const Theme& theme);

    // Runs `run` after `seconds`, replacing any pending run.
    void schedule(double seconds);
    // Tokenizes if needed and colours the window around the visible range.
    void run();
    // The text changed: tokens are stale and nothing is known to be coloured.
    void textChanged();
    // A new theme: colours are redone, tokens kept.
    void setTheme(const Theme& theme);

    bool tokensValid() const { return m_tokensValid; }
    std::optional<TextRange> colored() const { return m_colored; }
    bool isPending() const { return m_pending.isActive(); }
    // The visible range of the view in UTF-16 units.
    TextRange visibleRange() const;
    // Cuts every long line of the view's text into pieces; a load does this before anything
    // lays the text out, so that not even the first layout of a long line goes without them.
    void prepareLongLines();
    // After an edit within a long line, its pieces are cut again around the edit at once, so
    // that the line is laid out once for the edit and not again when the colouring runs.
    void recutAfterEdit(TextSpan edited);

private:
    void tokenize();
    // Clears the colours and links of the old tokens outside the window.
    void clearOutside(TextRange window);
    void colorWindow(TextRange window);
    void styleLinks(TextRange window);
    enum class Fill { set, clear };
    // Sets or clears both link indicators (the underline and the colour) over a byte range.
    void setLinkIndicators(Fill fill, qsizetype from, qsizetype length);
    void clearStyles(TextRange range);
    void defineStyles();
    void prepareLongLines(TextRange window);
    // Calls `stretch(from, to)` for the parts of [fromByte, toByte) outside long lines.
    void forShortLines(qsizetype fromByte, qsizetype toByte,
                       const std::function<void(qsizetype, qsizetype)>& stretch) const;
    // Cuts the pieces of the long line at `lineStart` again from the piece holding byte
    // `first - 1` until past byte `last`, where the new pieces fall in step with the old.
    void recutPieces(qsizetype lineStart, qsizetype length, qsizetype first, qsizetype last);

    QPointer<QuendrilTextView> m_textView;
    Theme m_theme;
    QList<JSONToken> m_tokens;
    QList<CodeToken> m_codeTokens;
    bool m_tokensValid = false;
    std::optional<TextRange> m_colored;
    QTimer m_pending;
    qsizetype m_positionCacheSize = 1024;
};
