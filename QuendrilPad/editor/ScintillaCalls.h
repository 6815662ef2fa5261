#pragma once

#include "QuendrilCore/appearance/RGBA.h"

#include <Qsci/qsciscintillabase.h>

#include <QByteArray>
#include <QColor>
#include <QPoint>

#include <optional>

class QFont;

// The Scintilla messages the editor sends, as typed calls on one editor. Positions and lengths
// are UTF-8 byte offsets of Scintilla's document unless a name says units (UTF-16). The calls
// are inline: the typing path goes through several of them per key.
//
//   const ScintillaCalls sci(view);
//   sci.fillIndicator(ScintillaCalls::Indicator::flash, 0, sci.length());
class ScintillaCalls {
public:
    // Every indicator the editor draws, each with one number.
    enum class Indicator : int {
        linkUnderline = 8,
        linkColor = 9,
        flash = 10,
    };

    explicit ScintillaCalls(const QsciScintillaBase* editor)
        : m_editor(editor)
    {
    }

    // A theme colour as Scintilla takes it, alpha included.
    static QColor color(const RGBA& c)
    {
        return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
    }

    // Text.
    qsizetype length() const { return send(QsciScintillaBase::SCI_GETLENGTH); }
    // The bytes of [position, position + length), contiguous until the next change.
    const char* rangePointer(qsizetype position, qsizetype length) const
    {
        return reinterpret_cast<const char*>(
            send(QsciScintillaBase::SCI_GETRANGEPOINTER, position, length));
    }
    unsigned char byteAt(qsizetype position) const
    {
        return static_cast<unsigned char>(send(QsciScintillaBase::SCI_GETCHARAT, position));
    }
    // The whole text, the caret at its start. A text may hold NULs, where SCI_SETTEXT would
    // stop.
    void setText(const QByteArray& utf8) const
    {
        replace(0, length(), utf8);
        setSelection(0, 0);
    }
    // Replaces [from, to) by the bytes.
    void replace(qsizetype from, qsizetype to, const QByteArray& utf8) const
    {
        send(QsciScintillaBase::SCI_SETTARGETRANGE, from, to);
        m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                                static_cast<unsigned long>(utf8.size()), utf8.constData());
    }

    // Lines: CR LF, lone CR and LF each end one.
    qsizetype lineCount() const { return send(QsciScintillaBase::SCI_GETLINECOUNT); }
    qsizetype lineFromPosition(qsizetype position) const
    {
        return send(QsciScintillaBase::SCI_LINEFROMPOSITION, position);
    }
    qsizetype positionFromLine(qsizetype line) const
    {
        return send(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    }
    // The end of the line's text, before its line end.
    qsizetype lineEndPosition(qsizetype line) const
    {
        return send(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
    }

    // Scintilla's UTF-16 line index: kept while allocated, built afresh when allocated again.
    void allocateUnitIndex() const
    {
        send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
             QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    void releaseUnitIndex() const
    {
        send(QsciScintillaBase::SCI_RELEASELINECHARACTERINDEX,
             QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    qsizetype lineFromUnit(qsizetype unit) const
    {
        return send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, unit,
                    QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    qsizetype unitOfLine(qsizetype line) const
    {
        return send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line,
                    QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    // Scintilla's code point line index, counted per holder like the UTF-16 one and recounted
    // with it.
    void allocatePointIndex() const
    {
        send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
             QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32);
    }
    qsizetype lineFromPoint(qsizetype point) const
    {
        return send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, point,
                    QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32);
    }
    qsizetype pointOfLine(qsizetype line) const
    {
        return send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line,
                    QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32);
    }

    // Selection and scrolling.
    qsizetype caret() const { return send(QsciScintillaBase::SCI_GETCURRENTPOS); }
    qsizetype anchor() const { return send(QsciScintillaBase::SCI_GETANCHOR); }
    qsizetype selectionStart() const { return send(QsciScintillaBase::SCI_GETSELECTIONSTART); }
    qsizetype selectionEnd() const { return send(QsciScintillaBase::SCI_GETSELECTIONEND); }
    // One stream selection, whatever kind there was.
    void setSelection(qsizetype anchor, qsizetype caret) const
    {
        send(QsciScintillaBase::SCI_SETSEL, anchor, caret);
    }
    // The column Up and Down aim for becomes the caret's: Scintilla sets it only in its own moves.
    void chooseCaretX() const { send(QsciScintillaBase::SCI_CHOOSECARETX); }
    // False for a rectangle (Scintilla makes one of a drag with Ctrl held) and for its thin form.
    bool isStreamSelection() const
    {
        return send(QsciScintillaBase::SCI_GETSELECTIONMODE) == QsciScintillaBase::SC_SEL_STREAM;
    }
    void scrollCaret() const { send(QsciScintillaBase::SCI_SCROLLCARET); }
    // Scrolls so that `primary` is shown and, if there is room, `secondary` too.
    void scrollRange(qsizetype secondary, qsizetype primary) const
    {
        send(QsciScintillaBase::SCI_SCROLLRANGE, secondary, primary);
    }
    qsizetype firstVisibleLine() const { return send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE); }
    void setFirstVisibleLine(qsizetype line) const
    {
        send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, line);
    }
    // Height in pixels of a line (all lines have the same).
    long textHeight() const { return send(QsciScintillaBase::SCI_TEXTHEIGHT); }
    // The display line (wrapped lines count each of their parts) where a line starts; past the
    // last line, the number of display lines.
    qsizetype displayLineOf(qsizetype line) const
    {
        return send(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line);
    }
    long xOffset() const { return send(QsciScintillaBase::SCI_GETXOFFSET); }
    long marginWidth(int margin) const
    {
        return send(QsciScintillaBase::SCI_GETMARGINWIDTHN, margin);
    }

    // Points of the viewport.
    qsizetype positionFromPoint(QPoint point) const
    {
        return send(QsciScintillaBase::SCI_POSITIONFROMPOINT, point.x(), point.y());
    }
    // The character under the point; none beside the text.
    std::optional<qsizetype> characterAtPoint(QPoint point) const
    {
        const qsizetype position =
            send(QsciScintillaBase::SCI_CHARPOSITIONFROMPOINTCLOSE, point.x(), point.y());
        return position < 0 ? std::nullopt : std::optional<qsizetype>(position);
    }
    long pointXFromPosition(qsizetype position) const
    {
        return send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position);
    }
    long pointYFromPosition(qsizetype position) const
    {
        return send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position);
    }

    // Styles.
    void startStyling(qsizetype position) const
    {
        send(QsciScintillaBase::SCI_STARTSTYLING, position, 0);
    }
    int styleAt(qsizetype position) const
    {
        return int(send(QsciScintillaBase::SCI_GETSTYLEAT, position));
    }
    void setStyling(qsizetype length, int style) const
    {
        send(QsciScintillaBase::SCI_SETSTYLING, length, style);
    }
    // One style byte per text byte from the styling position on.
    void setStylings(const QByteArray& styles) const
    {
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX,
                                static_cast<unsigned long>(styles.size()), styles.constData());
    }
    void setStyleForeground(int style, const QColor& color) const
    {
        m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE,
                                static_cast<unsigned long>(style), color);
    }
    void setStyleItalic(int style, bool italic) const
    {
        send(QsciScintillaBase::SCI_STYLESETITALIC, style, italic);
    }
    // The default style's font and colours, then every style made like it.
    void setDefaultStyle(const QFont& font, const QColor& foreground,
                         const QColor& background) const;
    // What setDefaultStyle set, for drawing beside Scintilla's text in its look.
    QFont defaultFont() const;
    QColor defaultForeground() const
    {
        return fromBGR(send(QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::STYLE_DEFAULT));
    }
    QColor defaultBackground() const
    {
        return fromBGR(send(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_DEFAULT));
    }

    // Indicators.
    void defineIndicator(Indicator indicator, int style, const QColor& color) const
    {
        send(QsciScintillaBase::SCI_INDICSETSTYLE, int(indicator), style);
        m_editor->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE,
                                static_cast<unsigned long>(indicator), color);
    }
    void setIndicatorAlpha(Indicator indicator, int alpha) const
    {
        send(QsciScintillaBase::SCI_INDICSETALPHA, int(indicator), alpha);
    }
    void setIndicatorOutlineAlpha(Indicator indicator, int alpha) const
    {
        send(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, int(indicator), alpha);
    }
    void setIndicatorUnder(Indicator indicator, bool under) const
    {
        send(QsciScintillaBase::SCI_INDICSETUNDER, int(indicator), under);
    }
    void fillIndicator(Indicator indicator, qsizetype from, qsizetype length) const
    {
        send(QsciScintillaBase::SCI_SETINDICATORCURRENT, int(indicator));
        send(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, length);
    }
    void clearIndicator(Indicator indicator, qsizetype from, qsizetype length) const
    {
        send(QsciScintillaBase::SCI_SETINDICATORCURRENT, int(indicator));
        send(QsciScintillaBase::SCI_INDICATORCLEARRANGE, from, length);
    }
    bool hasIndicator(Indicator indicator, qsizetype position) const
    {
        return send(QsciScintillaBase::SCI_INDICATORVALUEAT, int(indicator), position) != 0;
    }

    // Caret, selection and layout.
    void setCaret(const QColor& color, int width) const;
    // A selection drawn with a background only, translucent when the colour is.
    void setSelectionBackground(const RGBA& color) const;
    void setTabWidth(int columns) const { send(QsciScintillaBase::SCI_SETTABWIDTH, columns); }
    // Blank pixels left and right of the text.
    void setTextMargins(int left, int right) const
    {
        send(QsciScintillaBase::SCI_SETMARGINLEFT, 0, left);
        send(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, right);
    }
    long extraAscent() const { return send(QsciScintillaBase::SCI_GETEXTRAASCENT); }
    void setExtraLineSpace(int ascent, int descent) const
    {
        send(QsciScintillaBase::SCI_SETEXTRAASCENT, ascent);
        send(QsciScintillaBase::SCI_SETEXTRADESCENT, descent);
    }
    enum class Wrap { none, word };
    Wrap wrapMode() const
    {
        return send(QsciScintillaBase::SCI_GETWRAPMODE) == QsciScintillaBase::SC_WRAP_NONE
                   ? Wrap::none
                   : Wrap::word;
    }
    void setWrapMode(Wrap wrap) const
    {
        send(QsciScintillaBase::SCI_SETWRAPMODE, wrap == Wrap::word
                                                     ? QsciScintillaBase::SC_WRAP_WORD
                                                     : QsciScintillaBase::SC_WRAP_NONE);
    }
    // Without wrap, the horizontal scroll bar is as wide as the widest line seen.
    void setHorizontalScrolling(bool on) const
    {
        send(QsciScintillaBase::SCI_SETHSCROLLBAR, on);
        if (on)
            send(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    }
    void setPositionCacheSize(qsizetype size) const
    {
        send(QsciScintillaBase::SCI_SETPOSITIONCACHE, size);
    }

    // The settings the editor's view needs from Scintilla itself: UTF-8, no undo of its own,
    // notices only before changes, a UTF-16 line index, one selection, line ends kept as they
    // are pasted, no annotations, and U+2028 shown as "LS".
    void configureForEditor() const;

private:
    static QColor fromBGR(long bgr)
    {
        return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    }
    long send(unsigned int message, qsizetype w = 0, qsizetype l = 0) const
    {
        return m_editor->SendScintilla(message, static_cast<unsigned long>(w),
                                       static_cast<long>(l));
    }

    const QsciScintillaBase* m_editor;
};
