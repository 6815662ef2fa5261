/*
 * Runs a find bar with a find row and a replace row, and drives search and replace on a
 * QuendrilTextView through its storage string and selected range. Every search ignores case and
 * uses the view's selection both as its starting point and as its result. findNext selects and
 * scrolls to what it finds, replace edits only when the selection is already a match, and
 * incremental collapses the selection to its start before searching. replace wraps one edit in a
 * named undo step, while replaceAll passes a list of edits to the view's applyCommandEdits.
 */
#include "QuendrilPad/editor/FindBar.h"

#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The fields and the replace row are created with this bar as parent, so Qt deletes them with it.
// The text view is only referenced.
FindBar::FindBar(QuendrilTextView* textView, QWidget* parent)
    : QWidget(parent)
    , m_textView(textView)
    , m_find(new QLineEdit(this))
    , m_replace(new QLineEdit(this))
    , m_replaceRow(new QWidget(this))
{
    m_find->setPlaceholderText(QStringLiteral("Find"));
    m_replace->setPlaceholderText(QStringLiteral("Replace"));
    auto* findRow = new QHBoxLayout;
    findRow->setContentsMargins(6, 4, 6, 0);
    findRow->addWidget(m_find, 1);
    auto* previous = new QPushButton(QStringLiteral("Previous"), this);
    auto* next = new QPushButton(QStringLiteral("Next"), this);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(done);
    auto* replaceLayout = new QHBoxLayout(m_replaceRow);
    replaceLayout->setContentsMargins(6, 0, 6, 4);
    replaceLayout->addWidget(m_replace, 1);
    auto* replaceOne = new QPushButton(QStringLiteral("Replace"), m_replaceRow);
    auto* replaceEvery = new QPushButton(QStringLiteral("All"), m_replaceRow);
    replaceLayout->addWidget(replaceOne);
    replaceLayout->addWidget(replaceEvery);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(findRow);
    layout->addWidget(m_replaceRow);

    // textEdited fires only for the user's own edits, unlike textChanged, so the setText in
    // useSelection starts no search.
    connect(m_find, &QLineEdit::textEdited, this, &FindBar::incremental);
    // Return in the find field acts as Next. Return in the replace field acts as Replace.
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(Direction::backward); });
    connect(done, &QPushButton::clicked, this, &FindBar::hideBar);
    connect(replaceOne, &QPushButton::clicked, this, &FindBar::replace);
    connect(replaceEvery, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(m_replace, &QLineEdit::returnPressed, this, &FindBar::replace);
    // Starts hidden; showFind opens it.
    hide();
}

void FindBar::showFind(ReplaceRow replaceRow)
{
    // Set on every call, so Ctrl+F after Ctrl+H hides the replace row again.
    m_replaceRow->setVisible(replaceRow == ReplaceRow::shown);
    show();
    m_find->setFocus();
    // Selecting all lets new typing replace the previous find text.
    m_find->selectAll();
}

void FindBar::hideBar()
{
    hide();
    // Focus returns to the text view so typing continues there.
    m_textView->setFocus();
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    // Escape that reaches the bar closes it. Every other key gets QWidget's default handling.
    if (event->key() == Qt::Key_Escape) {
        hideBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::selectionIsMatch() const
{
    const TextRange selection = m_textView->selectedRange();
    const QString needle = m_find->text();
    // The selection must have the needle's length and equal it ignoring case: with needle "abc",
    // "ABC" counts and "abcd" does not. An empty needle never matches, so replace then only
    // searches.
    return !needle.isEmpty() && selection.length() == needle.size() &&
           QStringView(m_textView->storage())
                   .mid(selection.lower, selection.length())
                   .compare(needle, Qt::CaseInsensitive) == 0;
}

std::optional<TextRange> FindBar::findNext(Direction direction)
{
    const QString needle = m_find->text();
    const QString& text = m_textView->storage();
    // With an empty needle or empty text, nothing is found and the selection stays as it was.
    if (needle.isEmpty() || text.isEmpty())
        return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    qsizetype found = -1;
    if (direction == Direction::backward) {
        // Starting at lower - 1 skips a match that begins at the selection itself. For "ab ab"
        // with [3,5) selected, the search finds 0. With the selection at 0, it goes straight to
        // the wrap from the end.
        if (selection.lower > 0)
            found = text.lastIndexOf(needle, selection.lower - 1, Qt::CaseInsensitive);
        if (found < 0)
            found = text.lastIndexOf(needle, -1, Qt::CaseInsensitive);
    } else {
        // Starting at the selection's end passes over the current match. For "ab ab", [0,2) finds
        // 3; then [3,5) finds nothing after 5 and wraps to 0.
        found = text.indexOf(needle, selection.upper, Qt::CaseInsensitive);
        if (found < 0)
            found = text.indexOf(needle, 0, Qt::CaseInsensitive);
    }
    if (found < 0)
        return std::nullopt;
    const TextRange match{found, found + needle.size()};
    m_textView->setSelectedRange(match);
    m_textView->scrollRangeToVisible(match);
    return match;
}

void FindBar::incremental()
{
    // Search again from the start of the current match, so that typing more letters extends it.
    const TextRange selection = m_textView->selectedRange();
    // For example, "ab" selected at [4,6) collapses to 4. After "c" is typed, "abc" at 4 is found
    // again instead of the next match.
    m_textView->setSelectedRange({selection.lower, selection.lower});
    findNext();
}

void FindBar::replace()
{
    if (selectionIsMatch()) {
        UndoHistory& undo = m_textView->undoHistory();
        const TextRange selection = m_textView->selectedRange();
        {
            // The inner scope limits the named step to the replacement alone, ending it before the
            // caret moves.
            const UndoHistory::NamedStep step(undo, QStringLiteral("Replace"));
            m_textView->replaceRange(selection, m_replace->text());
        }
        // The caret goes after the inserted text, so the next search starts past the replacement
        // and never matches inside it.
        const qsizetype caret = selection.lower + m_replace->text().size();
        m_textView->setSelectedRange({caret, caret});
    }
    // Runs even when nothing was replaced, so the first press on a non-matching selection only
    // selects the next match and the second press replaces it.
    findNext();
}

int FindBar::replaceAll()
{
    const QString needle = m_find->text();
    const QString& text = m_textView->storage();
    if (needle.isEmpty())
        return 0;
    const QString replacement = m_replace->text();
    QList<TextEdit> edits;
    int matches = 0;
    // Matches are counted in the text before any edit, and each search resumes after the previous
    // match, so matches never overlap: "aaaa" with needle "aa" gives 2.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
        ++matches;
        // A match that already reads as its replacement is no edit: no undo step, no save, and
        // an add-on still running keeps its output.
        if (QStringView(text).sliced(at, needle.size()) != replacement)
            edits.append(TextEdit{{at, at + needle.size()}, replacement});
    }
    // All edits go to the view together under one "Replace All" name. When every match already
    // reads as its replacement, nothing is applied.
    if (!edits.isEmpty())
        m_textView->applyCommandEdits(edits, QStringLiteral("Replace All"));
    // The count includes matches left unchanged.
    return matches;
}

void FindBar::useSelection()
{
    const TextRange selection = m_textView->selectedRange();
    // An empty selection leaves the find text as it is.
    if (selection.isEmpty())
        return;
    // setText does not emit textEdited, so no incremental search runs here.
    m_find->setText(m_textView->storage().mid(selection.lower, selection.length()));
}
