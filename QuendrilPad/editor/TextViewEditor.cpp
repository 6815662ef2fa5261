/*
 * Builds one editing surface and passes calls between its QuendrilTextView and the rest of the
 * program. The constructor stacks the find bar above the view in a container, attaches a
 * line-number ruler and a JSON highlighter to the view, registers itself as the view's client and
 * then runs apply. As the client, it gives each coming edit an origin for onEdit: user input,
 * undo/redo or command. After each edit it updates the ruler and highlighter before calling
 * onDidChange. apply splits settings and theme into colours, scroll bars, layout, ruler and wrap,
 * while load, goToLine and reveal move the caret and mark ranges with a timed flash indicator.
 */
#include "QuendrilPad/editor/TextViewEditor.h"

#include "QuendrilCore/appearance/ColorParser.h"
#include "QuendrilPad/editor/FindBar.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/LineNumberRuler.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/appearance/ThemeFonts.h"
#include "QuendrilPad/editor/UndoHistory.h"

#include <QFontMetricsF>
#include <QPointer>

#include <algorithm>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Fill opacity out of 255 for a filled flash match; as a fraction, 160 / 255 ≈ 0.63, which is also
// the weight used when judging whether text still reads on the fill.
constexpr int flashAlpha = 160;
// Scintilla's own, which a filled match keeps.
constexpr int defaultOutlineAlpha = 50;

// Drops the colour's alpha: the result is always opaque, with channels as 0–1 doubles.
RGBA rgba(const QColor& color)
{
    return {color.redF(), color.greenF(), color.blueF(), 1};
}

// Scintilla draws margins without transparency, so a translucent colour is mixed with the
// background it would be drawn over.
QColor over(const RGBA& top, double alpha, const RGBA& bottom)
{
    // Per-channel linear blend that ignores both inputs' alpha and gives an opaque colour; white
    // over black at alpha 0.4 gives a 0.4 grey.
    return QColor::fromRgbF(float(top.r * alpha + bottom.r * (1 - alpha)),
                            float(top.g * alpha + bottom.g * (1 - alpha)),
                            float(top.b * alpha + bottom.b * (1 - alpha)));
}

} // namespace

// Both this object and the container take the same parent, so with a parent both live as long as
// it does; without one, the destructor deletes the container.
TextViewEditor::TextViewEditor(const Settings& settings, const Theme& theme, QWidget* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_theme(theme)
{
    // The view and find bar are children of the container, so deleting the container deletes them.
    m_container = new QWidget(parent);
    m_container->resize(800, 600);
    m_textView = new QuendrilTextView(m_container);
    m_findBar = new FindBar(m_textView, m_container);
    auto* layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_findBar);
    // Stretch 1 gives all spare height to the text view; the find bar keeps its own size.
    layout->addWidget(m_textView, 1);
    // The client is set only after the ruler and highlighter exist, because textDidChange and
    // viewDidScroll use both without a null check.
    m_ruler = std::make_unique<LineNumberRuler>(m_textView);
    m_highlighter = std::make_unique<JSONHighlighter>(m_textView, theme);
    m_textView->setClient(this);
    // apply copies settings and theme into the members again and needs the highlighter for
    // setTheme and schedule, so it runs last.
    apply(settings, theme);
}

// The client is unset first so the view stops calling into this object; the highlighter and ruler,
// both built on the view, go before the container that may delete it.
TextViewEditor::~TextViewEditor()
{
    if (m_textView)
        m_textView->setClient(nullptr);
    m_highlighter.reset();
    m_ruler.reset();
    // A container with a parent is left to that parent; one without a parent is owned here.
    if (m_container && !m_container->parent())
        delete m_container;
}

UndoHistory& TextViewEditor::undoManager() const
{
    return m_textView->undoHistory();
}

// One copy is kept here; the view gets the moved original.
void TextViewEditor::setOnStatus(std::function<void(const QString&)> onStatus)
{
    m_onStatus = onStatus;
    m_textView->onStatus = std::move(onStatus);
}

const QString& TextViewEditor::storage() const
{
    return m_textView->storage();
}

// Clamped so a count past the end reads the whole text: 10 on a 4-unit text reads 4 units.
QString TextViewEditor::prefix(qsizetype count) const
{
    return m_textView->storageMid(0, std::min(count, m_textView->length()));
}

std::optional<QString> TextViewEditor::textToCopy()
{
    return m_textView->textToCopy();
}

bool TextViewEditor::adoptCopy(const QString& handedOut, QString copy)
{
    return m_textView->adoptCopy(handedOut, std::move(copy));
}

bool TextViewEditor::isAwaitingCopy() const
{
    return m_textView->isAwaitingCopy();
}

// The origin goes by precedence: an undo or redo in progress wins over a command depth above zero,
// which wins over plain user input. The history is read before the change lands.
void TextViewEditor::textWillChange(const TextEdit& edit)
{
    const UndoHistory& undo = m_textView->undoHistory();
    EditOrigin origin = EditOrigin::userInput;
    if (undo.isUndoing() || undo.isRedoing())
        origin = EditOrigin::undoRedo;
    else if (m_textView->commandDepth() > 0)
        origin = EditOrigin::command;
    if (onEdit)
        onEdit(edit, origin);
}

// Order matters: the edit count and ruler update first, then the highlighter hears of the change,
// recuts around the edited span and schedules itself with a 0.1 delay argument. onDidChange comes
// last, so listeners see current line numbers.
void TextViewEditor::textDidChange(TextSpan edited, qsizetype changeInLength)
{
    m_textView->addEditCount();
    m_ruler->textEdited(edited, changeInLength);
    m_highlighter->textChanged();
    m_highlighter->recutAfterEdit(edited);
    m_highlighter->schedule(0.1);
    if (onDidChange)
        onDidChange();
}

void TextViewEditor::selectionDidChange()
{
    if (onSelectionChange)
        onSelectionChange();
}

// After a scroll, other text is on screen, so the highlighter is scheduled with no delay.
void TextViewEditor::viewDidScroll()
{
    m_highlighter->schedule(0);
}

// Returns false, having done nothing, when the bar is already hidden.
bool TextViewEditor::closeFindBar()
{
    if (m_findBar->isHidden())
        return false;
    m_findBar->hideBar();
    return true;
}

// Width is the theme's text margin as it stands. Height is half the margin capped at 200, but
// never under 8, and exactly 8 when the theme sets no margin or a negative one. Margin 30 gives
// 15, margin 500 gives 100, and margin 10 gives 8.
QSizeF TextViewEditor::inset(const Theme& theme)
{
    const double margin = theme.textMargin();
    const double width = margin;
    const double height =
        (!theme.margin || *theme.margin < 0) ? 8.0 : std::max(std::min(margin, 200.0) * 0.5, 8.0);
    return {width, height};
}

// Uses 0.299/0.587/0.114 luma weights on 0–1 channels, and below 0.5 counts as dark: a black
// background gives 0 and light knobs, white gives 1 and dark knobs.
bool TextViewEditor::lightScrollerKnobs(const Theme& theme)
{
    const std::optional<RGBA> background = ColorParser::parse(theme.background);
    if (!background)
        return true;
    return 0.299 * background->r + 0.587 * background->g + 0.114 * background->b < 0.5;
}

// The platform style's scroll bars would keep the desktop's colours beside a themed text, so
// they are drawn as thin knobs that contrast with the theme's background.
void TextViewEditor::styleScrollBars(const Theme& theme)
{
    const QString knob = lightScrollerKnobs(theme) ? QStringLiteral("rgba(255, 255, 255, 0.35)")
                                                   : QStringLiteral("rgba(0, 0, 0, 0.35)");
    // The track takes the theme background, in #AARRGGBB form, so the bar area matches the page.
    const QString track =
        ScintillaCalls::color(Theme::rgba(theme.background)).name(QColor::HexArgb);
    // The arrow buttons collapse to zero size and the page areas are transparent, so only a
    // rounded handle on the track remains; the 24-pixel minimum keeps it grabbable on long texts.
    const QString sheet =
        QStringLiteral("QScrollBar { background: %1; border: none; margin: 0; }"
                       "QScrollBar:vertical { width: 12px; }"
                       "QScrollBar:horizontal { height: 12px; }"
                       "QScrollBar::handle { background: %2; border-radius: 4px; margin: 2px; }"
                       "QScrollBar::handle:vertical { min-height: 24px; }"
                       "QScrollBar::handle:horizontal { min-width: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(track, knob);
    m_textView->verticalScrollBar()->setStyleSheet(sheet);
    m_textView->horizontalScrollBar()->setStyleSheet(sheet);
}

// Settings and theme are stored first. The font is derived once and shared by colours, layout and
// ruler, and the highlighter is then run at once because colours and fonts changed.
void TextViewEditor::apply(const Settings& settings, const Theme& theme)
{
    m_settings = settings;
    m_theme = theme;
    const QFont font = ThemeFonts::font(theme, settings.fontFace, settings.fontSize);
    applyColors(font, theme);
    styleScrollBars(theme);
    applyLayout(settings, theme, font);
    applyRuler(settings, theme, font);
    applyWrap(settings);
    m_highlighter->schedule(0);
}

void TextViewEditor::applyColors(const QFont& font, const Theme& theme)
{
    const ScintillaCalls& sci = m_textView->scintilla();
    const QColor background = ScintillaCalls::color(Theme::rgba(theme.background));
    sci.setDefaultStyle(font, ScintillaCalls::color(Theme::rgba(theme.foreground)), background);
    // After the default style, which every style was just made like.
    m_highlighter->setTheme(theme);
    sci.setCaret(ScintillaCalls::color(Theme::rgba(theme.caret)), 2);
    sci.setSelectionBackground(Theme::rgba(theme.selection));
    // Text keeps its own colour over a match. Where it would not read on the filled match (a
    // bright match colour on a dark page), the match is framed instead.
    const RGBA match = Theme::rgba(theme.findHighlight);
    // The test judges the fill as drawn: the match colour at 160/255 over the background, compared
    // with the foreground; under 4.5 the match is framed.
    const bool framed =
        Theme::rgba(theme.foreground)
            .contrast(rgba(over(match, flashAlpha / 255.0, Theme::rgba(theme.background)))) < 4.5;
    sci.defineIndicator(ScintillaCalls::Indicator::flash,
                        framed ? QsciScintillaBase::INDIC_STRAIGHTBOX
                               : QsciScintillaBase::INDIC_ROUNDBOX,
                        ScintillaCalls::color(match));
    // A framed match has no fill and a fully opaque outline; a filled one keeps flashAlpha and
    // Scintilla's outline alpha.
    sci.setIndicatorAlpha(ScintillaCalls::Indicator::flash, framed ? 0 : flashAlpha);
    sci.setIndicatorOutlineAlpha(ScintillaCalls::Indicator::flash,
                                 framed ? 255 : defaultOutlineAlpha);
    // Drawn under the text, so glyphs stay on top of the fill.
    sci.setIndicatorUnder(ScintillaCalls::Indicator::flash, true);
    // Window and Base get the page colour and autofill is on, so any area Scintilla leaves
    // unpainted shows the theme background.
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    m_textView->setPalette(palette);
    m_textView->setAutoFillBackground(true);
}

void TextViewEditor::applyLayout(const Settings& settings, const Theme& theme, const QFont& font)
{
    const ScintillaCalls& sci = m_textView->scintilla();
    // The view keeps the raw tab size, while Scintilla gets at least 1, so a size of 0 or below
    // never reaches it.
    m_textView->setTabWidth(settings.tabSize);
    sci.setTabWidth(std::max(1, settings.tabSize));
    const QSizeF insets = inset(theme);
    m_textView->setTextInsets(int(std::lround(insets.width())), int(std::lround(insets.height())));
    // A line height multiple becomes extra space split above and below the line.
    const double spacing = theme.textLineSpacing();
    // Spacing 1.5 with a 20-pixel font height gives 10 extra, split 5 above and 5 below; an odd 7
    // gives 3 above and 4 below.
    const int extra = int(std::lround((spacing - 1.0) * QFontMetricsF(font).height()));
    sci.setExtraLineSpace(extra / 2, extra - extra / 2);
}

void TextViewEditor::applyRuler(const Settings& settings, const Theme& theme, const QFont& font)
{
    // A theme's own line-number colour is used when it parses; otherwise the foreground is blended
    // at 40% over the background.
    const RGBA background = Theme::rgba(theme.background);
    m_ruler->setTextFont(font);
    m_ruler->setGutterColor(ScintillaCalls::color(background));
    const std::optional<RGBA> own =
        theme.lineNumber ? ColorParser::parse(*theme.lineNumber) : std::nullopt;
    m_ruler->setNumberColor(own ? ScintillaCalls::color(*own)
                                : over(Theme::rgba(theme.foreground), 0.4, background));
    // Numbers use 80% of the text size, never under 9: size 10 gives 9 and size 14 gives 11.2.
    m_ruler->setNumberFont(
        ThemeFonts::font(theme, settings.fontFace, std::max(0.8 * settings.fontSize, 9.0)));
    m_ruler->invalidate();
    m_ruler->setVisible(settings.lineNumbers);
}

void TextViewEditor::applyWrap(const Settings& settings)
{
    const ScintillaCalls& sci = m_textView->scintilla();
    // Word wrap and horizontal scrolling exclude each other.
    sci.setWrapMode(settings.wordWrap ? ScintillaCalls::Wrap::word : ScintillaCalls::Wrap::none);
    sci.setHorizontalScrolling(!settings.wordWrap);
}

void TextViewEditor::load(const QString& text, qsizetype caret, double scrollY)
{
    QuendrilTextView* view = m_textView;
    const ScintillaCalls& sci = view->scintilla();
    // Wrapping a large text while it is set costs seconds; wrap once it is in.
    const ScintillaCalls::Wrap wrap = sci.wrapMode();
    if (wrap != ScintillaCalls::Wrap::none)
        sci.setWrapMode(ScintillaCalls::Wrap::none);
    view->setWholeText(text);
    // Runs while wrapping is still off, before it is restored.
    m_highlighter->prepareLongLines();
    if (wrap != ScintillaCalls::Wrap::none)
        sci.setWrapMode(wrap);
    m_ruler->invalidate();
    m_ruler->setVisible(m_settings.lineNumbers);
    m_highlighter->textChanged();
    m_highlighter->schedule(0.1);
    // A caret of -5 gives 0; 1000 on a 300-unit text gives 300.
    const qsizetype at = std::clamp<qsizetype>(caret, 0, text.size());
    view->setSelectedRange({at, at});
    // A restored offset may be anything the state file held; past the end means the end, and a
    // line number beyond a long's range would round to an unspecified one.
    if (scrollY > 0)
        sci.setFirstVisibleLine(
            std::lround(std::min(scrollY / double(std::max(1L, sci.textHeight())), 1e12)));
    else
        sci.scrollCaret();
}

// Whole lines times line height, so the value is exact only to a line, which is what load divides
// back.
double TextViewEditor::scrollY() const
{
    const ScintillaCalls& sci = m_textView->scintilla();
    return double(sci.firstVisibleLine()) * double(sci.textHeight());
}

// The caret's Scintilla byte position becomes UTF-16 units capped at the length, and the ruler's
// LineIndex keeps numbering as in the gutter. A caret at unit 12 on a line starting at 10 gives
// column 3.
std::pair<qsizetype, qsizetype> TextViewEditor::caretLineAndColumn()
{
    const LineIndex& lines = m_ruler->currentLines();
    const qsizetype caret = std::min(
        m_textView->positions().toUnits(m_textView->scintilla().caret()), m_textView->length());
    return {lines.lineNumber(caret), caret - lines.lineStart(caret) + 1};
}

void TextViewEditor::goToLine(qsizetype n)
{
    const LineIndex& lines = m_ruler->currentLines();
    const QList<qsizetype> starts = lines.starts();
    const qsizetype line = std::clamp<qsizetype>(n, 1, starts.size());
    const qsizetype length = m_textView->length();
    const qsizetype start = std::min(starts[line - 1], length);
    // The flash covers the line's text without its break (LF, CR LF or CR).
    const QString& text = m_textView->storage();
    qsizetype end = line < starts.size() ? starts[line] : length;
    // LF is stripped first, then CR, which covers CR LF and a lone CR: "ab\r\n" at start 0 goes
    // from end 4 to 3 to 2.
    if (end > start && text[end - 1] == QLatin1Char('\n'))
        --end;
    if (end > start && text[end - 1] == QLatin1Char('\r'))
        --end;
    // Only the caret moves; an empty line gets no flash.
    m_textView->setSelectedRange({start, start});
    m_textView->scintilla().scrollCaret();
    if (end > start)
        flash({start, end});
}

// upper is clamped to at least lower, so a reversed range collapses to an empty one: {8, 3}
// becomes {8, 8}, which is selected but not flashed.
void TextViewEditor::reveal(TextRange range)
{
    const qsizetype length = m_textView->length();
    const qsizetype lower = std::clamp<qsizetype>(range.lower, 0, length);
    const qsizetype upper = std::clamp<qsizetype>(range.upper, lower, length);
    m_textView->setSelectedRange({lower, upper});
    m_textView->scrollRangeToVisible({lower, upper});
    if (upper > lower)
        flash({lower, upper});
}

// The indicator works in bytes, so both ends are converted from UTF-16 units. After 1000 ms the
// flash is cleared over the whole text, taking any other flash with it. The timer is tied to the
// view, and the QPointer check returns early if the view is gone.
void TextViewEditor::flash(TextRange range)
{
    QuendrilTextView* view = m_textView;
    const qsizetype from = view->positions().toBytes(range.lower);
    const qsizetype to = view->positions().toBytes(range.upper);
    view->scintilla().fillIndicator(ScintillaCalls::Indicator::flash, from, to - from);
    QTimer::singleShot(1000, view, [view = QPointer<QuendrilTextView>(view)] {
        if (!view)
            return;
        const ScintillaCalls& sci = view->scintilla();
        sci.clearIndicator(ScintillaCalls::Indicator::flash, 0, sci.length());
    });
}
