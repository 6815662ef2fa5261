/*
 * Drives the search overlay. Each change to the field starts a search on a one-thread pool, and
 * the answer comes back to the GUI thread, where it is shown only if no newer search has started
 * since. The model lists results under day heading rows; selection moves over result rows only,
 * and the preview shows part of the selected sheet's text with the query terms marked. Sheet texts
 * are read once for each URL into a cache, from openText when it gives one and from the store
 * otherwise; the cache is cleared on each show and on a store change. Enter pressed before the
 * latest search answers is remembered and acted on when the answer arrives.
 */
#include "QuendrilPad/search/SearchPanelController.h"

#include "QuendrilPad/base/Perf.h"
#include "QuendrilCore/search/CaseAccentFolding.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilCore/text/LineEditing.h"
#include "QuendrilPad/appearance/ThemeFonts.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/search/SearchResultDelegate.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/session/OverlayPanelView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

// The preview holds a long sheet only in part, a window from a few lines above its first hit and
// as much after as a tall panel shows, so that a sheet of megabytes previews at once.
constexpr qsizetype previewLinesBefore = 3;
// Counted in characters: the preview holds at most this many, and only a text longer than this is
// cut to a window around its first hit.
constexpr qsizetype previewLength = 16'000;

// For a 1000 by 600 panel at 0,0: the field is 972 wide at y 12, the footer sits at y 576, and the
// list starts at y 48, 420 wide and 522 tall; the preview starts at x 436 and is 556 wide.
void placeChildren(SearchPanelController& c)
{
    const QRect panel = c.panel()->panelRect();
    const int x = panel.x();
    const int y = panel.y();
    const int w = panel.width();
    const int h = panel.height();
    c.field()->setGeometry(x + 14, y + 12, w - 28, 26);
    const int footerHeight = 16;
    const int footerTop = y + h - 8 - footerHeight;
    c.footer()->setGeometry(x + 14, footerTop, w - 28, footerHeight);
    const int listTop = y + 12 + 26 + 10;
    const int listWidth = int(w * 0.42);
    // Clamped at 0 so that a very small panel never gets negative heights.
    const int listHeight = std::max(0, footerTop - 6 - listTop);
    c.table()->setGeometry(x + 8, listTop, listWidth, listHeight);
    const int previewLeft = 8 + listWidth + 8;
    c.preview()->setGeometry(x + previewLeft, listTop, std::max(0, w - 8 - previewLeft),
                             listHeight);
}

} // namespace

SearchPanelController::SearchPanelController(std::shared_ptr<SearchIndex> index,
                                             std::shared_ptr<SheetStore> store, QObject* parent)
    : QObject(parent)
    , isLoading([] { return false; })
    , m_index(std::move(index))
    , m_store(std::move(store))
    , m_panel(new OverlayPanelView)
    , m_field(new QLineEdit(m_panel))
    , m_table(new QListView(m_panel))
    , m_preview(new QPlainTextEdit(m_panel))
    , m_footer(new QLabel(m_panel))
    , m_model(new SearchResultModel(this))
    , m_delegate(new SearchResultDelegate(*m_model, this))
    , m_searchQueue(std::make_unique<QThreadPool>())
    , m_theme()
{
    // One worker: searches run one at a time in the order they started.
    m_searchQueue->setMaxThreadCount(1);
    m_searchQueue->setObjectName(QStringLiteral("local.quendrilpad.search"));
    m_model->calendar = m_store->calendar();
    // The model reads row texts through the same cache as the preview, so each sheet is read once
    // until forgetTexts().
    m_model->textOf = [this](const QString& url) -> const QString& { return textOf(url); };

    // For example, a 1000 by 700 view gives a panel 920 wide at x 40 and y 10, and 680 tall.
    m_panel->placement = [](const QSize& view) {
        const int width = int(view.width() * 0.92);
        return QRect((view.width() - width) / 2, 10, width, std::max(0, view.height() - 20));
    };
    // Resizes of the panel reach eventFilter(), which lays out the children.
    m_panel->installEventFilter(this);

    m_field->setPlaceholderText(QStringLiteral("Search all sheets"));
    // Qt 6.4 does not read a placeholder as the name.
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setFrame(false);
    m_field->setFont(ThemePalette::systemFont(15));
    // Key presses in the field reach eventFilter(), which turns arrows, page keys, Enter and
    // Escape into list moves and actions.
    m_field->installEventFilter(this);
    // Every text change starts a new search, and the newest one wins.
    connect(m_field, &QLineEdit::textChanged, this, &SearchPanelController::runSearch);

    m_table->setModel(m_model);
    m_table->setAccessibleName(QStringLiteral("Search results"));
    m_table->setItemDelegate(m_delegate);
    // The list takes no focus, so typing stays in the field while the arrow keys move the list
    // through the filter.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->viewport()->setAutoFillBackground(false);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SearchPanelController::updatePreview);
    // A double click opens the row it was on, whichever search that row came from.
    connect(m_table, &QListView::doubleClicked, this, [this] { openCurrentRow(); });

    m_preview->setReadOnly(true);
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->document()->setDocumentMargin(8);
    m_footer->setFont(ThemePalette::systemFont(11));
    // Applies the default settings and theme, so the widgets have colours before any theme is set.
    apply(m_settings, m_theme);
}

void SearchPanelController::setStore(std::shared_ptr<SearchIndex> index,
                                     std::shared_ptr<SheetStore> store)
{
    m_index = std::move(index);
    m_store = std::move(store);
    m_model->calendar = m_store->calendar();
    // The old store's texts are dropped, then the search runs again against the new index if the
    // panel is shown.
    forgetTexts();
    if (isShown())
        runSearch();
}

SearchPanelController::~SearchPanelController()
{
    // Waits for a running search first; the panel has no parent and is deleted here, and if it was
    // already deleted the QPointer gives null, which delete ignores.
    m_searchQueue->waitForDone();
    delete m_panel.data();
}

bool SearchPanelController::isShown() const
{
    return m_panel && m_panel->isShown();
}

void SearchPanelController::show(QWidget* view)
{
    if (!isShown())
        m_panel->showIn(view);
    // An open still pending from an earlier showing is dropped.
    m_openWhenAnswered = false;
    forgetTexts();
    m_field->setFocus(Qt::OtherFocusReason);
    // The whole old query is selected, so typing replaces it.
    m_field->selectAll();
    runSearch();
}

bool SearchPanelController::remove()
{
    m_openWhenAnswered = false;
    return m_panel && m_panel->remove();
}

void SearchPanelController::forgetTexts()
{
    // The rows' first matches are positions in the texts read before; kept with a text read
    // afresh, they would point past a sheet shortened meanwhile.
    m_textCache.clear();
    m_model->forgetTexts();
}

void SearchPanelController::close()
{
    // onClose runs only when the panel was actually removed.
    if (remove() && onClose)
        onClose();
}

void SearchPanelController::runSearch()
{
    // Each search takes the next generation number, and only a reply whose number is still current
    // is shown. For example, typing "a" then "b" starts searches 1 and 2; if 1 answers after 2 has
    // started, that answer is dropped.
    const quint64 g = ++m_generation;
    Perf::begin(QStringLiteral("search"));
    const SearchQuery query(m_field->text());
    // Captured by shared pointer, so a setStore() in the meantime does not free the index under
    // the running search.
    std::shared_ptr<SearchIndex> index = m_index;
    QPointer<SearchPanelController> self(this);
    m_searchQueue->start([self, index, query, g] {
        QList<SearchResult> results = index->search(query, resultLimit);
        // Skips posting when the controller is already gone; the reply checks again, since the
        // controller can go after this point.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, query, results = std::move(results), g] {
                if (self && self->m_generation == g) {
                    // Records which search is on screen; openSelected() compares it with
                    // m_generation.
                    self->m_shownGeneration = g;
                    self->showResults(query, results);
                    Perf::end(QStringLiteral("search"));
                }
            },
            Qt::QueuedConnection);
    });
}

void SearchPanelController::waitForSearches()
{
    m_searchQueue->waitForDone();
}

void SearchPanelController::showResults(const SearchQuery& query,
                                        const QList<SearchResult>& results)
{
    m_model->setResults(query, results);
    const auto& rows = m_model->rows();
    // The first row that is not a day heading is selected; when there are no result rows, the
    // preview is emptied instead.
    const auto first = std::find_if(rows.begin(), rows.end(),
                                    [](const SearchResultModel::Row& r) { return !r.isHeader(); });
    if (first != rows.end()) {
        m_table->scrollToTop();
        select(first - rows.begin());
    } else {
        m_preview->clear();
    }
    m_footer->setText(footerText(query.isEmpty(), results.size(), isLoading && isLoading()));
    // Enter pressed while this search ran opens its selected row now; exchange clears the flag in
    // the same step.
    if (std::exchange(m_openWhenAnswered, false))
        openCurrentRow();
}

QString SearchPanelController::footerText(bool emptyQuery, qsizetype count, bool loading)
{
    QString text;
    // A full result list is reported as the first resultLimit sheets, even for an empty query.
    // Otherwise an empty query counts all sheets, and a real query says "found", with the singular
    // for exactly one.
    if (count >= resultLimit)
        text = QStringLiteral("First %1 sheets").arg(resultLimit);
    else if (emptyQuery)
        text = QStringLiteral("%1 sheets").arg(count);
    else
        text = QStringLiteral("%1 %2 found")
                   .arg(count)
                   .arg(count == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"));
    if (loading)
        text += QStringLiteral(" · Loading…");
    return text + QStringLiteral("   ↑↓ to move · ↩ to open · esc to close");
}

std::optional<SearchResult> SearchPanelController::selectedResult() const
{
    const QModelIndex current = m_table->currentIndex();
    // Only a current row that is also selected counts; a current index without a selection gives
    // no result.
    if (!current.isValid() || !m_table->selectionModel()->isSelected(current))
        return std::nullopt;
    const SearchResultModel::Row& row = m_model->rows()[size_t(current.row())];
    if (row.isHeader())
        return std::nullopt;
    return row.result;
}

void SearchPanelController::select(qsizetype row)
{
    const QModelIndex index = m_model->index(int(row));
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_table->scrollTo(index);
}

void SearchPanelController::move(qsizetype step)
{
    const auto& rows = m_model->rows();
    const auto count = qsizetype(rows.size());
    if (count == 0 || step == 0)
        return;
    const QModelIndex current = m_table->currentIndex();
    // With no current row the walk starts at -1, so Down reaches the first result past any
    // heading.
    qsizetype row = current.isValid() ? current.row() : -1;
    // Keeps stepping over heading rows in the step's direction. With rows heading, a, b, heading,
    // c and b current, Down tries 3, a heading, then 4, which is c. Going past the end downwards
    // leaves the selection where it was.
    do
        row += step;
    while (row >= 0 && row < count && rows[size_t(row)].isHeader());
    if (row >= 0 && row < count) {
        select(row);
        return;
    }
    if (step < 0) {
        // Above the first sheet: stay there, with its day heading in view.
        const auto first =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return !r.isHeader(); });
        if (first == rows.end())
            return;
        m_table->scrollToTop();
        select(first - rows.begin());
    }
}

void SearchPanelController::openSelected()
{
    // A search is still on its way, so the open waits for its answer and acts on the rows that the
    // field's present text gives.
    if (m_shownGeneration != m_generation) {
        m_openWhenAnswered = true;
        return;
    }
    openCurrentRow();
}

void SearchPanelController::openCurrentRow()
{
    const std::optional<SearchResult> result = selectedResult();
    if (!result)
        return;
    std::optional<TextRange> range;
    // The model's hit for the row becomes the range to select; a row without a hit opens with no
    // range.
    if (const std::optional<SearchHit>& hit = m_model->hit(m_table->currentIndex().row()))
        range = TextRange{hit->location, hit->location + hit->length};
    // The file and range are copied out first; close() removes the panel and runs onClose before
    // onOpen is called.
    const SheetFile file{result->url, result->date};
    close();
    if (onOpen)
        onOpen(file, range);
}

const QString& SearchPanelController::textOf(const QString& url)
{
    auto found = m_textCache.find(url);
    if (found == m_textCache.end()) {
        if (std::optional<QString> open = openText ? openText(url) : std::nullopt) {
            found = m_textCache.insert(url, std::move(*open));
        } else {
            // A sheet that cannot be read is cached as empty text, so it is not read again until
            // forgetTexts().
            auto read = m_store->read(url);
            found = m_textCache.insert(url, read ? read->text : QString());
        }
    }
    // The reference points into m_textCache and is no longer valid once the cache is cleared.
    return *found;
}

void SearchPanelController::updatePreview()
{
    const std::optional<SearchResult> result = selectedResult();
    if (!result)
        return;
    const QString& text = textOf(result->url);
    const SearchQuery& query = m_model->query();

    // The window of text to show starts a few lines above the first hit.
    qsizetype start = 0;
    const std::optional<SearchHit> hit =
        text.size() > previewLength ? m_model->hit(m_table->currentIndex().row()) : std::nullopt;
    if (hit) {
        // The hit location is clamped to the text's size, so the walk below never starts past the
        // end.
        start = std::min(hit->location, text.size());
        // Never so far back that the hit falls out of the window: one long line, or lines that
        // end in something other than LF.
        const qsizetype farthest = std::max<qsizetype>(0, start - previewLength / 8);
        // Walks back counting line ends and stops just after the fourth one, leaving three whole
        // lines above the hit's line. A CR directly before an LF is not counted, so CR LF counts
        // as one line end.
        for (qsizetype lines = 0; start > farthest; --start) {
            const QChar before = text[start - 1];
            const bool pairsWithLF = before == u'\r' && start < text.size() && text[start] == u'\n';
            if (LineEditing::isLineTerminator(before) && !pairsWithLF &&
                ++lines > previewLinesBefore)
                break;
        }
        // When the walk stopped inside a surrogate pair or between CR and LF, the window starts
        // one character later.
        if (start > 0 && start < text.size() &&
            (text[start].isLowSurrogate() || (text[start - 1] == u'\r' && text[start] == u'\n')))
            ++start;
    }
    // The preview makes each CR LF one block break; the marks are placed on the text it holds,
    // or every CR before a hit would move its mark by one.
    QString shown = QStringView(text).mid(start, previewLength).toString();
    shown.replace(u"\r\n"_qs, u"\n"_qs);
    m_preview->setPlainText(shown);

    QList<QTextEdit::ExtraSelection> marks;
    if (!query.isEmpty()) {
        // Terms are found in the folded text and then mapped back through originStart and
        // originEnd, because positions in the folded text need not be positions in the shown text.
        const CaseAccentFolding::Mapped mapped = CaseAccentFolding::foldWithMap(shown);
        QTextCharFormat format;
        format.setBackground(ThemePalette::color(m_theme.findHighlight));
        format.setForeground(Qt::black);
        for (const QString& term : query.terms) {
            // After each match the search goes on past the term's length, or at least one
            // character, so an empty term still advances. highlightLimit caps the marks over all
            // terms together.
            for (qsizetype at = mapped.folded.indexOf(term);
                 at >= 0 && marks.size() < highlightLimit;
                 at = mapped.folded.indexOf(term, at + std::max<qsizetype>(1, term.size()))) {
                QTextCursor cursor(m_preview->document());
                cursor.setPosition(int(mapped.originStart[size_t(at)]));
                cursor.setPosition(int(mapped.originEnd[size_t(at + term.size() - 1)]),
                                   QTextCursor::KeepAnchor);
                marks.append({cursor, format});
            }
        }
    }
    m_preview->setExtraSelections(marks);
    // With nothing marked, the preview simply shows its start.
    if (marks.isEmpty()) {
        m_preview->verticalScrollBar()->setValue(0);
        return;
    }
    // Marks are collected term by term, so the earliest one must be searched for rather than taken
    // as the first in the list.
    const auto earliest = std::min_element(marks.begin(), marks.end(), [](auto& a, auto& b) {
        return a.cursor.selectionStart() < b.cursor.selectionStart();
    });
    QTextCursor caret(m_preview->document());
    caret.setPosition(earliest->cursor.selectionStart());
    m_preview->setTextCursor(caret);
    // Scrolled to the top first, so ensureCursorVisible() then scrolls only as far down as the
    // caret needs.
    m_preview->verticalScrollBar()->setValue(0);
    m_preview->ensureCursorVisible();
}

void SearchPanelController::apply(const Settings& settings, const Theme& theme)
{
    m_settings = settings;
    m_theme = theme;
    m_panel->fillColor = ThemePalette::panelFill(theme);
    m_panel->borderColor = ThemePalette::faded(theme.foreground, 0.15);
    const QColor foreground = ThemePalette::color(theme.foreground);

    QPalette field = m_field->palette();
    field.setColor(QPalette::Base, m_panel->fillColor);
    field.setColor(QPalette::Text, foreground);
    field.setColor(QPalette::PlaceholderText, ThemePalette::faded(theme.foreground, 0.45));
    m_field->setPalette(field);

    QPalette footer = m_footer->palette();
    footer.setColor(QPalette::WindowText, ThemePalette::faded(theme.foreground, 0.55));
    m_footer->setPalette(footer);

    QPalette preview = m_preview->palette();
    preview.setColor(QPalette::Base, ThemePalette::color(theme.background));
    preview.setColor(QPalette::Text, foreground);
    preview.setColor(QPalette::Highlight, ThemePalette::color(theme.selection));
    preview.setColor(QPalette::HighlightedText, foreground);
    m_preview->setPalette(preview);
    // Two points under the editor's size, never below 10: 16 gives 14, and 11 gives 10.
    m_preview->setFont(
        ThemeFonts::font(theme, settings.fontFace, std::max(10.0, settings.fontSize - 2)));

    m_delegate->foreground = foreground;
    m_delegate->findHighlight = ThemePalette::color(theme.findHighlight);
    m_delegate->selection = ThemePalette::color(theme.selection);
    QPalette table = m_table->palette();
    // A transparent base lets the panel's fill show behind the list.
    table.setColor(QPalette::Base, Qt::transparent);
    m_table->setPalette(table);
    m_panel->update();
    m_table->viewport()->update();
}

bool SearchPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // Panel resizes lay out the children and are passed on unconsumed.
    if (watched == m_panel && event->type() == QEvent::Resize) {
        placeChildren(*this);
        return false;
    }
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Control, Alt or Meta held, the key goes to the field unchanged.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
        move(-1);
        return true;
    case Qt::Key_Down:
        move(1);
        return true;
    // Page keys move ten rows at a time, with heading rows skipped as for single steps.
    case Qt::Key_PageUp:
        move(-10);
        return true;
    case Qt::Key_PageDown:
        move(10);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openSelected();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}
