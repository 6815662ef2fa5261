/*
 * Shows the earlier versions of one tab's sheet. refresh() builds the rows: the other program's
 * sheet first when given, then each history version of the tab's file. showChosen() reads the
 * chosen row's text, diffs it line by line against the tab's current text and marks both views.
 * open() reuses a window already showing the tab unless a sheet to compare is given. restore()
 * replaces the whole text in one command edit, after checking that the tab still holds the listed
 * sheet. m_chosenText and m_chosenOpened, set by showChosen(), decide what Restore and Copy may
 * do.
 */
#include "QuendrilPad/history/EarlierVersionsWindow.h"

#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/history/VersionLabel.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilCore/text/EditResult.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/history/LineDiff.h"
#include "QuendrilPad/session/Tab.h"
#include "QuendrilPad/session/TabsController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Line backgrounds: removed lines in the earlier view, added lines in the view of the current
// text.
const QColor removedColor(255, 215, 213);
const QColor addedColor(212, 247, 212);

// Read-only and unwrapped, so each line stays on one row and the fixed-width columns of the two
// views line up.
QPlainTextEdit* makeTextView(const QString& name, QWidget* parent)
{
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

// The editor's lines (LF, CR LF, lone CR) as the text view's blocks, which end at LF only. The
// text view also starts a block at a paragraph separator and at the two characters it takes for
// frame marks, where the editor and the line diff see no break; those are shown by stand-ins so
// that the marks stay on their lines.
QString shownLines(QString text)
{
    // CR LF goes first, so the pair becomes one LF rather than two; any CR left after that is a
    // line end of its own, as LineDiff counts it.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    // Each replacement is one character for one, so no line gains or loses a block and the diff's
    // line numbers stay the views' block numbers.
    text.replace(QChar::ParagraphSeparator, u'\u00B6');
    text.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
    text.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
    return text;
}

} // namespace

// A comparison with another program's sheet always gets a new window, because an existing one may
// list a different sheet first or none at all.
EarlierVersionsWindow* EarlierVersionsWindow::open(TabsController& tabs, const Tab& tab,
                                                   const std::optional<SheetFile>& theirs,
                                                   QWidget* parent)
{
    // The window holds only a weak pointer, so the shared owner is needed both to match existing
    // windows and to build a new one.
    const TabsController::TabPointer shared = tabs.tabOf(tab);
    if (!shared)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<EarlierVersionsWindow*>(widget);
        if (window && window->m_tab.lock() == shared && !theirs) {
            window->refresh();
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto* window = new EarlierVersionsWindow(tabs, shared, theirs, parent);
    // The window deletes itself when closed, so the returned pointer is not to be kept past that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

EarlierVersionsWindow::EarlierVersionsWindow(TabsController& tabs, std::shared_ptr<Tab> tab,
                                             const std::optional<SheetFile>& theirs,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(tabs)
    , m_tab(tab)
    , m_theirs(theirs)
{
    setWindowTitle(QStringLiteral("Earlier Versions"));
    resize(1000, 620);

    m_list = new QListWidget(this);
    // No horizontal bar: refresh() fits the width to the titles, and longer titles are elided.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_earlier = makeTextView(u"earlierText"_qs, this);
    m_now = makeTextView(u"nowText"_qs, this);
    auto* earlierTitle = new QLabel(QStringLiteral("Earlier version"), this);
    auto* nowTitle = new QLabel(QStringLiteral("Now"), this);
    m_note = new QLabel(this);
    m_restore = new QPushButton(QStringLiteral("Restore"), this);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    m_restore->setToolTip(
        QStringLiteral("Replace the sheet's text by this version; Undo brings it back"));

    auto* earlierPane = new QWidget(this);
    auto* earlierLayout = new QVBoxLayout(earlierPane);
    earlierLayout->setContentsMargins(0, 0, 0, 0);
    earlierLayout->addWidget(earlierTitle);
    earlierLayout->addWidget(m_earlier);
    auto* nowPane = new QWidget(this);
    auto* nowLayout = new QVBoxLayout(nowPane);
    nowLayout->setContentsMargins(0, 0, 0, 0);
    nowLayout->addWidget(nowTitle);
    nowLayout->addWidget(m_now);
    auto* texts = new QSplitter(Qt::Horizontal, this);
    texts->addWidget(earlierPane);
    texts->addWidget(nowPane);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_note, 1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    auto* body = new QHBoxLayout;
    body->addWidget(m_list);
    body->addWidget(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // While refresh() refills the list this signal is blocked, so refresh() calls showChosen()
    // itself.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { showChosen(); });
    connect(m_restore, &QPushButton::clicked, this, &EarlierVersionsWindow::restore);
    connect(m_copy, &QPushButton::clicked, this, &EarlierVersionsWindow::copy);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The platform's Close keys and Escape both close the window.
    auto* closeKeys = new QAction(this);
    closeKeys->setShortcuts(QKeySequence::keyBindings(QKeySequence::Close)
                            << QKeySequence(Qt::Key_Escape));
    connect(closeKeys, &QAction::triggered, this, &QWidget::close);
    addAction(closeKeys);
    // Fills the list and both views before the window is first shown.
    refresh();
}

QStringList EarlierVersionsWindow::rowTitles() const
{
    QStringList titles;
    for (const Row& row : m_rows)
        titles.append(row.title);
    return titles;
}

void EarlierVersionsWindow::choose(int row)
{
    m_list->setCurrentRow(row);
}

void EarlierVersionsWindow::refresh()
{
    const std::shared_ptr<Tab> tab = m_tab.lock();
    // The chosen row is kept across a refresh by its index: -1 (nothing chosen) becomes 0, and the
    // index is later clamped to the new last row.
    const int chosen = std::max(m_list->currentRow(), 0);
    m_rows.clear();
    const QDateTime now = m_tabs.now();
    const QTimeZone calendar = QTimeZone::systemTimeZone();
    // The other program's sheet is row 0, titled with the last part of its URL.
    if (m_theirs)
        m_rows.append({u"Other app's version · "_qs + m_theirs->url.section(u'/', -1), std::nullopt,
                       m_theirs});
    const std::shared_ptr<HistoryStore>& history = m_tabs.history();
    // Reset before it is read again, so a tab that is gone or has no file leaves no old URL for
    // restore() to compare against.
    m_sheetURL.reset();
    if (tab && tab->document().file())
        m_sheetURL = tab->document().file()->url;
    if (tab && history && tab->document().file()) {
        for (const HistoryVersion& version : history->versions(tab->document().file()->url))
            m_rows.append({VersionLabel::time(version.time, now, calendar) + u" · " +
                               VersionLabel::size(version.size),
                           version, std::nullopt});
    }
    // Keeps currentRowChanged quiet while the list is emptied and filled, so showChosen() runs
    // once at the end and not once for each row.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const Row& row : m_rows) {
        m_list->addItem(row.title);
        m_list->item(m_list->count() - 1)->setToolTip(row.title);
    }
    // The other application's version is titled with its file's name: the list widens for it,
    // within reason, and elides beyond.
    const int wanted = m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() +
                       m_list->verticalScrollBar()->sizeHint().width();
    // For example, a wanted width of 150 becomes 200 and one of 600 becomes 420; titles wider than
    // that are elided.
    m_list->setFixedWidth(std::clamp(wanted, 200, 420));
    if (!m_rows.isEmpty())
        m_list->setCurrentRow(std::min<int>(chosen, int(m_rows.size()) - 1));
    showChosen();
}

void EarlierVersionsWindow::showChosen()
{
    const std::shared_ptr<Tab> tab = m_tab.lock();
    // The comparison is made against the editor's storage text; when the tab is gone, it is made
    // against empty text.
    const QString current = tab ? tab->editor().storage() : QString();
    const int row = m_list->currentRow();
    // Cleared first, so a failed read or a missing row leaves Copy and Restore off.
    m_chosenText.clear();
    m_chosenOpened = false;
    QString problem;
    if (row >= 0 && row < m_rows.size()) {
        const Row& chosen = m_rows[row];
        if (chosen.version) {
            // Version rows are only made when history() was non-null in refresh().
            const Result<QString, HistoryError> text = m_tabs.history()->read(*chosen.version);
            m_chosenOpened = text.has_value();
            m_chosenText = text.value_or(QString());
            if (!text)
                problem = QStringLiteral("This version does not open.");
        } else if (chosen.sheet) {
            const auto text = m_tabs.store()->read(chosen.sheet->url);
            m_chosenOpened = text.has_value();
            m_chosenText = text ? text->text : QString();
            if (!text)
                problem = QStringLiteral("The other app's version does not open.");
        }
    } else {
        // No row: either no history store is kept at all, or this sheet has no versions or the tab
        // has no file.
        problem = m_tabs.history() ? QStringLiteral("No earlier versions of this sheet yet.")
                                   : QStringLiteral("Earlier versions are not kept.");
    }
    // A text that did not open is not diffed, so nothing is marked and the note keeps its problem.
    const LineDiff diff = m_chosenOpened ? LineDiff::compare(m_chosenText, current) : LineDiff{};
    m_markedEarlier = diff.removed;
    m_markedNow = diff.added;
    // Both texts go through shownLines(), so their blocks match the diff's line numbers before
    // mark() colours them.
    m_earlier->setPlainText(shownLines(m_chosenText));
    m_now->setPlainText(shownLines(current));
    mark(m_earlier, m_markedEarlier, removedColor);
    mark(m_now, m_markedNow, addedColor);
    if (problem.isEmpty() && m_chosenOpened)
        problem = diff.isEmpty() ? QStringLiteral("Same as now.")
                                 : QStringLiteral("Changed since: %1 lines here, %2 lines now")
                                       .arg(diff.removed.size())
                                       .arg(diff.added.size());
    m_note->setText(problem);
    // Compared by exact text and not by the diff, so a version that differs only in line endings
    // reads "Same as now." and can still be restored.
    m_restore->setEnabled(tab && !tab->isFreed() && m_chosenOpened && m_chosenText != current);
    m_copy->setEnabled(m_chosenOpened);
}

void EarlierVersionsWindow::mark(QPlainTextEdit* view, const QList<qsizetype>& lines,
                                 const QColor& color)
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextDocument* document = view->document();
    for (const qsizetype line : lines) {
        // Line numbers beyond the view's last block are skipped.
        const QTextBlock block = document->findBlockByNumber(int(line));
        if (!block.isValid())
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        selection.format.setBackground(color);
        // Paints the whole row, even past the line's end, so empty changed lines still show as
        // marked.
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selections.append(selection);
    }
    view->setExtraSelections(selections);
}

void EarlierVersionsWindow::restore()
{
    const std::shared_ptr<Tab> tab = m_tab.lock();
    if (!tab || tab->isFreed() || !m_chosenOpened)
        return;
    // Since the list was made, the tab went on to another sheet (a clear, a kept copy): that
    // one's text is not what the versions were of, so the list is made again instead.
    const std::optional<SheetFile>& file = tab->document().file();
    // Both sides are optional. A tab that had no file and still has none passes; gaining, losing
    // or changing its file makes the list be built again.
    if ((file ? std::optional(file->url) : std::nullopt) != m_sheetURL) {
        refresh();
        return;
    }
    // Called before the edit, while the editor still holds the text about to be replaced.
    m_tabs.keepBeforeRestore(*tab);
    QuendrilTextView& view = *tab->editor().textView();
    // A command edit, so replacing the whole text never counts as starting a new sheet.
    view.applyCommand(EditResult{TextEdit{{0, view.length()}, m_chosenText}, {0, 0}},
                      QStringLiteral("Restore Version"));
    // Shown again so the current view, its marks and the Restore button follow the new text;
    // Restore turns off now that the two texts are equal.
    showChosen();
}

void EarlierVersionsWindow::copy()
{
    // Nothing is copied when the chosen text did not open, so the clipboard keeps what it held.
    if (m_chosenOpened)
        QApplication::clipboard()->setText(m_chosenText);
}
