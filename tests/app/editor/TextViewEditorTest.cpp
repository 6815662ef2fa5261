/*
 * Tests TextViewEditor through its view, find bar, highlighter and line-number ruler: edit reports
 * and their origins, Replace All, find, colouring of JSON, code blocks and links, line and column
 * counting, load, and how settings and themes are applied and drawn. EditorFixture hooks onEdit to
 * collect every report and replays each one on its own copy of the text, so any test can compare
 * that copy with the editor's storage. Positions are UTF-16 units throughout; the fixture's
 * helpers convert them to the byte positions that Scintilla styles and indicators use. Drawing
 * tests grab the widget into an image and find ink by comparing grey levels with the background.
 */
#include "QuendrilPad/editor/TextViewEditor.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/editor/FindBar.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/LineNumberRuler.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/UndoHistory.h"
#include "Eventually.h"

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// One onEdit call: the edit, and whether it came from user input, a command or undo/redo.
struct Reported {
    TextEdit edit;
    EditOrigin origin;
};

// An editor whose reports are collected and replayed on a copy of the text, so that every
// report is checked to describe the text as it was before the change.
struct EditorFixture {
    // Default settings and the mariana theme, which the tests that need others replace with
    // apply().
    TextViewEditor editor{Settings{}, BuiltInThemes::mariana()};
    QList<Reported> reports;
    QString shadow;

    EditorFixture()
    {
        // A fixed size gives the view room to lay out text when tests show it or measure what it
        // shows.
        editor.scrollView()->resize(700, 500);
        editor.onEdit = [this](const TextEdit& edit, EditOrigin origin) {
            // shadow holds the text after all earlier reports, so equality means this report
            // arrives before the editor's own text changes.
            EXPECT_EQ(shadow, editor.storage()) << "reported after the change";
            reports.append({edit, origin});
            shadow = edit.applied(shadow);
        };
    }
    // load() sends no reports and leaves no history, so the copy is reset to the new text along
    // with the collected reports; the scroll offset is always 0 here.
    void load(const QString& text, qsizetype caret = 0)
    {
        editor.load(text, caret, 0);
        shadow = text;
        reports.clear();
    }
    QuendrilTextView& view() { return *editor.textView(); }
    // Style number Scintilla holds for the character at a UTF-16 unit, read at that unit's byte
    // position.
    int styleAt(qsizetype unit)
    {
        return int(
            view().SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                 static_cast<unsigned long>(view().positions().toBytes(unit))));
    }
    // Whether the link underline indicator covers the byte position of a UTF-16 unit.
    bool linkAt(qsizetype unit)
    {
        return view().scintilla().hasIndicator(ScintillaCalls::Indicator::linkUnderline,
                                               view().positions().toBytes(unit));
    }
};

// The origins of the reports, in the order they arrived.
QList<EditOrigin> origins(const QList<Reported>& reports)
{
    QList<EditOrigin> out;
    for (const Reported& r : reports)
        out << r.origin;
    return out;
}

} // namespace

// Two typed characters and a Backspace give three user-input reports; the Backspace deletes the
// 'b' at range 1 to 2.
TEST(TextViewEditor, ReportsEveryChangeWithItsOrigin)
{
    EditorFixture f;
    f.load(QStringLiteral("one two one"));
    QTest::keyClicks(&f.view(), QStringLiteral("ab"));
    QTest::keyClick(&f.view(), Qt::Key_Backspace);
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>(3, EditOrigin::userInput));
    EXPECT_EQ(f.reports[0].edit, (TextEdit{{0, 0}, QStringLiteral("a")}));
    EXPECT_EQ(f.reports[2].edit, (TextEdit{{1, 2}, QString()}));

    f.reports.clear();
    // A command gives a single report marked command.
    f.view().duplicateLine();
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>{EditOrigin::command});

    f.reports.clear();
    // Undo and redo may report in several pieces, so only their origins are checked, and then the
    // copy is compared as a whole.
    f.view().undo();
    EXPECT_FALSE(f.reports.isEmpty());
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>(f.reports.size(), EditOrigin::undoRedo));
    f.reports.clear();
    f.view().redo();
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>(f.reports.size(), EditOrigin::undoRedo));
    EXPECT_EQ(f.shadow, f.editor.storage());
}

TEST(TextViewEditor, ReplaceAllIsCommandEditsLastMatchFirst)
{
    EditorFixture f;
    // "Cat" counts as a match, so the search ignores case.
    f.load(QStringLiteral("cat, Cat and cat"));
    FindBar* bar = f.editor.findBar();
    bar->findField()->setText(QStringLiteral("cat"));
    bar->replaceField()->setText(QStringLiteral("dog"));
    EXPECT_EQ(bar->replaceAll(), 3);
    EXPECT_EQ(f.editor.storage(), QStringLiteral("dog, dog and dog"));
    ASSERT_EQ(f.reports.size(), 3);
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>(3, EditOrigin::command));
    // Reports run from the last match to the first: each report describes the text before its
    // change, and changing the end first leaves the offsets of earlier matches valid.
    EXPECT_EQ(f.reports[0].edit.range, (TextRange{13, 16}));
    EXPECT_EQ(f.reports[2].edit.range, (TextRange{0, 3}));
    // All three replacements form one undo step named Replace All, and one undo restores the
    // loaded text.
    EXPECT_EQ(f.editor.undoManager().undoActionName(), QStringLiteral("Replace All"));
    f.reports.clear();
    f.view().undo();
    EXPECT_EQ(f.editor.storage(), QStringLiteral("cat, Cat and cat"));
    EXPECT_EQ(origins(f.reports), QList<EditOrigin>(f.reports.size(), EditOrigin::undoRedo));
}

TEST(TextViewEditor, ReplaceAllEditsOnlyMatchesThatChange)
{
    EditorFixture f;
    f.load(QStringLiteral("cat, Cat and cat"));
    FindBar* bar = f.editor.findBar();
    bar->findField()->setText(QStringLiteral("cat"));
    // A replacement equal to "cat" still counts three matches but changes only "Cat" at 5 to 8.
    bar->replaceField()->setText(QStringLiteral("cat"));
    EXPECT_EQ(bar->replaceAll(), 3);
    EXPECT_EQ(f.editor.storage(), QStringLiteral("cat, cat and cat"));
    ASSERT_EQ(f.reports.size(), 1) << "only the one that differed";
    EXPECT_EQ(f.reports[0].edit.range, (TextRange{5, 8}));

    f.reports.clear();
    const qint64 edits = f.view().editCount();
    // A second run changes nothing, so it must neither report nor raise the edit count nor push an
    // undo step.
    EXPECT_EQ(bar->replaceAll(), 3);
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_EQ(f.view().editCount(), edits);
    EXPECT_EQ(f.editor.undoManager().undoActionName(), QStringLiteral("Replace All"))
        << "the one step of the first";
}

TEST(TextViewEditor, ReplaceAllOverManyMatchesIsOneReplacementAndOneUndoStep)
{
    EditorFixture f;
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"INFO line %1 \U0001D11E\r\n"_qs.arg(i);
    f.load(text);
    const qsizetype caret = text.indexOf(u"line 1500"_qs);
    f.view().setSelectedRange({caret, caret + 4});
    FindBar* bar = f.editor.findBar();
    bar->findField()->setText(u"info"_qs);
    bar->replaceField()->setText(u"I"_qs);
    EXPECT_EQ(bar->replaceAll(), 2000);
    QString expected = text;
    expected.replace(u"INFO"_qs, u"I"_qs);
    EXPECT_EQ(f.editor.storage(), expected);
    EXPECT_EQ(f.shadow, expected) << "the document's copy follows";
    // The 2000 replacements arrive as a single report.
    EXPECT_EQ(f.reports.size(), 1) << "each match moving all text after it would be quadratic";
    const qsizetype moved = expected.indexOf(u"line 1500"_qs);
    EXPECT_EQ(f.view().selectedRange(), (TextRange{moved, moved + 4}))
        << "the selection stays on its text";

    f.view().undo();
    EXPECT_EQ(f.editor.storage(), text);
    // The whole Replace All is one undo step, so one undo empties the history.
    EXPECT_FALSE(f.editor.undoManager().canUndo());
    f.view().redo();
    EXPECT_EQ(f.editor.storage(), expected);
}

// An add-on still running drops its output once the edit count moves, so a command that leaves
// the text as it was must not count as an edit.
TEST(TextViewEditor, ACommandThatChangesNothingIsNoEdit)
{
    EditorFixture f;
    f.load(QStringLiteral("a\na\n"));
    const qint64 edits = f.view().editCount();
    // With the caret on the first of two equal lines, moving it down swaps identical text; only
    // the caret moves, to offset 2 at the start of the second line.
    f.view().moveLineDown();
    EXPECT_EQ(f.editor.storage(), QStringLiteral("a\na\n"));
    EXPECT_EQ(f.view().selectedRange(), (TextRange{2, 2}));
    EXPECT_EQ(f.view().editCount(), edits);
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_FALSE(f.editor.undoManager().canUndo());
}

TEST(TextViewEditor, FindBarFindsIncrementallyAndWrapsRound)
{
    EditorFixture f;
    f.load(QStringLiteral("alpha beta alphabet"));
    FindBar* bar = f.editor.findBar();
    // The find field searches as it is typed in, and each partial text selects its first match.
    bar->showFind(FindBar::ReplaceRow::shown);
    QTest::keyClicks(bar->findField(), QStringLiteral("alp"));
    EXPECT_EQ(f.view().selectedRange(), (TextRange{0, 3}));
    QTest::keyClicks(bar->findField(), QStringLiteral("hab"));
    // "alphab" no longer matches at the start, only in "alphabet", which begins at 11.
    EXPECT_EQ(f.view().selectedRange(), (TextRange{11, 17}));
    bar->findField()->setText(QStringLiteral("alpha"));
    // There is no later "alpha" after the selection, so the search wraps back to the first one.
    EXPECT_EQ(bar->findNext(), (TextRange{0, 5})); // wrapped
    // A backward search from the first match wraps to the end and finds "alpha" in "alphabet".
    EXPECT_EQ(bar->findNext(FindBar::Direction::backward), (TextRange{11, 16}));
    f.view().setSelectedRange({6, 10});
    // useSelection copies the selected text, here 6 to 10, into the find field.
    bar->useSelection();
    EXPECT_EQ(bar->findField()->text(), QStringLiteral("beta"));
    // Escape in the editor closes the bar.
    QTest::keyClick(&f.view(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());

    // A match that begins or ends inside a CR LF pair is selected as found, so Find Next moves
    // on from it and Replace takes it.
    for (const QString& needle : {QStringLiteral("\ncd"), QStringLiteral("b\r")}) {
        SCOPED_TRACE(needle.toStdString());
        f.load(QStringLiteral("ab\r\ncd\r\nab\r\ncd"));
        bar->findField()->setText(needle);
        const std::optional<TextRange> first = bar->findNext();
        ASSERT_TRUE(first);
        EXPECT_EQ(f.view().selectedRange(), *first);
        const std::optional<TextRange> second = bar->findNext();
        ASSERT_TRUE(second);
        // The second search must move on from the first match instead of finding it again.
        EXPECT_NE(second->lower, first->lower);
        bar->replaceField()->setText(QStringLiteral("X"));
        bar->replace();
        // Replace changes the current match only, so one occurrence of the needle is left.
        EXPECT_EQ(f.editor.storage().count(needle), 1);
    }
}

TEST(TextViewEditor, ColoursJSONCodeAndLinks)
{
    EditorFixture f;
    const QString text = QStringLiteral("Some prose before {not json}\n"
                                        "{\"key\": \"value\", \"n\": 42, \"ok\": true}\n"
                                        "And prose after: true 42\n"
                                        "```bash\n"
                                        "echo \"hi\" --loud $HOME # note\n"
                                        "{\"a\": 1}\n"
                                        "```\n"
                                        "see https://example.org/x here");
    f.load(text);
    f.editor.highlighter().run();
    // UTF-16 index of needle at or after from; the first "42" and "true" lie on the JSON line, so
    // the ones in prose are looked up with the text that follows them.
    const auto at = [&](const char* needle, int from = 0) {
        return text.indexOf(QLatin1String(needle), from);
    };
    struct Row {
        const char* name;
        qsizetype position;
        int style;
    };
    const qsizetype objectLine = at("{\"key\"");
    // One row per token: braces, literals and numbers in prose stay plain; in the bash block,
    // strings and flags reuse the JSON string and key styles, and a JSON line inside the block
    // stays plain.
    const Row rows[] = {
        {"prose", at("prose"), JSONHighlighter::plain},
        {"braces in prose", at("{not"), JSONHighlighter::plain},
        {"key", objectLine + 1, JSONHighlighter::jsonKey},
        {"string", at("\"value\""), JSONHighlighter::jsonString},
        {"number", at("42"), JSONHighlighter::jsonNumber},
        {"literal", at("true"), JSONHighlighter::jsonLiteral},
        {"bracket", objectLine, JSONHighlighter::jsonBracket},
        {"colon", at(":", objectLine), JSONHighlighter::jsonPunctuation},
        {"literal in prose", at("true 42"), JSONHighlighter::plain},
        {"number in prose", at("42\n```"), JSONHighlighter::plain},
        {"fence", at("```bash"), JSONHighlighter::codeComment},
        {"command", at("echo"), JSONHighlighter::codeCommand},
        {"code string", at("\"hi\""), JSONHighlighter::jsonString},
        {"flag", at("--loud"), JSONHighlighter::jsonKey},
        {"variable", at("$HOME"), JSONHighlighter::codeVariable},
        {"comment", at("# note"), JSONHighlighter::codeComment},
        {"JSON number in a block", at("1}\n```"), JSONHighlighter::plain},
        {"closing fence", at("```\nsee"), JSONHighlighter::codeComment},
        {"after the block", at("see"), JSONHighlighter::plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f.styleAt(row.position), row.style);
    }
    // The underline covers the link from its first to its last character and neither the space
    // after it nor the word before.
    EXPECT_TRUE(f.linkAt(at("https")));
    EXPECT_TRUE(f.linkAt(at("/x")));
    EXPECT_FALSE(f.linkAt(at(" here")));
    EXPECT_FALSE(f.linkAt(at("see")));

    // Colouring touches neither the text nor the undo history.
    EXPECT_EQ(f.editor.storage(), text);
    EXPECT_FALSE(f.editor.undoManager().canUndo());
    EXPECT_TRUE(f.reports.isEmpty());
}

TEST(TextViewEditor, RecoloursAfterAnEditSettles)
{
    EditorFixture f;
    f.load(QStringLiteral("[1, 2]\nplain"));
    f.editor.highlighter().run();
    // The '1' in "[1, 2]" is coloured as a number while the line is JSON.
    EXPECT_EQ(f.styleAt(1), JSONHighlighter::jsonNumber);
    f.view().setSelectedRange({6, 6});
    // The caret is at 6, the end of the first line, so " x" turns it into "[1, 2] x".
    QTest::keyClicks(&f.view(), QStringLiteral(" x")); // no longer JSON
    // Right after the edit the tokens are marked invalid and a new run is waiting, not yet done.
    EXPECT_FALSE(f.editor.highlighter().tokensValid());
    EXPECT_TRUE(f.editor.highlighter().isPending());
    // Colouring again happens later, once the edit settles, so the test polls for it.
    ASSERT_EVENTUALLY(!f.editor.highlighter().isPending());
    EXPECT_EQ(f.styleAt(1), JSONHighlighter::plain);
}

// Plain text holds no style bytes until something is coloured; the first colour must land where
// the text is, and move with it after that.
TEST(TextViewEditor, TheFirstColoursOfAPlainSheetKeepInStepWithItsText)
{
    EditorFixture f;
    f.load(QStringLiteral("plain words\nmore plain words\n"));
    f.editor.highlighter().run();
    EXPECT_EQ(f.styleAt(3), JSONHighlighter::plain);
    // The text grows from 29 to 42 units, then the deletion of 5 to 10 leaves 37, so at is 37 and
    // the JSON line starts there.
    f.view().replaceRange({0, 0}, QStringLiteral("typed before "));
    f.view().replaceRange({5, 10}, QString());
    const qsizetype at = f.editor.storage().size();
    f.view().replaceRange({at, at}, QStringLiteral("[10, 20]\n"));
    f.editor.highlighter().run();
    // at + 1 is the '1' in "[10, 20]"; at - 2 is the 's' of the last "words".
    ASSERT_EQ(f.styleAt(at + 1), JSONHighlighter::jsonNumber);
    EXPECT_EQ(f.styleAt(at - 2), JSONHighlighter::plain);
    // Without colouring again: the styles travel with the characters.
    f.view().replaceRange({0, 6}, QString());
    EXPECT_EQ(f.styleAt(at - 6 + 1), JSONHighlighter::jsonNumber);
    EXPECT_EQ(f.styleAt(at - 6 + 5), JSONHighlighter::jsonNumber);
    EXPECT_EQ(f.styleAt(at - 6 - 2), JSONHighlighter::plain);
    // Two é of one UTF-16 unit and two UTF-8 bytes each move the text 2 units and 4 bytes, which
    // checks that the style positions follow in bytes.
    f.view().replaceRange({2, 2}, QStringLiteral("\u00e9\u00e9"));
    EXPECT_EQ(f.styleAt(at - 4 + 1), JSONHighlighter::jsonNumber);
}

TEST(TextViewEditor, LargeSheetsGetLinksOnly)
{
    EditorFixture f;
    QString text = QStringLiteral("[1, 2] https://example.org\n");
    // Six million characters make the sheet large enough that no JSON is coloured while links
    // still are.
    text += QString(6'000'000, QLatin1Char('x'));
    f.load(text);
    f.editor.highlighter().run();
    EXPECT_EQ(f.styleAt(1), JSONHighlighter::plain);
    // Unit 8 falls inside the link, which starts at 7 after "[1, 2] ".
    EXPECT_TRUE(f.linkAt(8));

    // A sheet coloured while small loses its colours everywhere once it grows past the limit,
    // also where the view no longer is.
    QString small = QStringLiteral("[1, 2]\n");
    // About 140,000 units of filler put the end of the text far from the JSON line at the top.
    for (int i = 0; i < 20'000; ++i)
        small += QStringLiteral("filler\n");
    f.editor.scrollView()->show();
    f.load(small);
    f.editor.highlighter().run();
    ASSERT_EQ(f.styleAt(1), JSONHighlighter::jsonNumber);
    f.view().setSelectedRange({small.size(), small.size()});
    f.view().SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    // After scrolling to the end, the shown range starts more than 100,000 units past the coloured
    // '1'.
    ASSERT_GT(f.editor.highlighter().visibleRange().lower, 100'000);
    f.editor.highlighter().run();
    // Appending 6,000,000 units takes the sheet past the size of the first case, while the view
    // stays at the old end.
    f.view().replaceRange({small.size(), small.size()},
                          QStringLiteral("more text\n").repeated(600'000));
    f.editor.highlighter().run();
    EXPECT_EQ(f.styleAt(1), JSONHighlighter::plain);
}

// The colouring window grows from the view by plain UTF-16 arithmetic; where an end falls
// between the halves of a pair, the colours and links after it must still land on their bytes.
TEST(TextViewEditor, ColoursKeepTheirBytesWhenTheWindowEndsInsideAPair)
{
    // A thousand lines of 76 'x', with a JSON line at 300 and a link line under it.
    const qsizetype lineCount = 1000;
    const qsizetype shownLine = 300;
    QStringList lines(lineCount, QString(76, QLatin1Char('x')));
    lines[shownLine] = QStringLiteral("{\"key\": 1}");
    lines[shownLine + 1] = QStringLiteral("see https://example.org/x here");
    const QString plainText = lines.join(QLatin1Char('\n'));
    const qsizetype object = plainText.indexOf(QLatin1Char('{'));
    const qsizetype link = plainText.indexOf(QLatin1String("https"));
    const qsizetype linkEnd = plainText.indexOf(QLatin1String(" here"));

    EditorFixture f;
    f.editor.scrollView()->show();
    const auto showAndColour = [&](const QString& text) {
        f.load(text);
        f.view().scintilla().setFirstVisibleLine(shownLine);
        // The shown range is read before colouring runs, to compare it across the rows.
        const TextRange visible = f.editor.highlighter().visibleRange();
        f.editor.highlighter().run();
        return visible;
    };
    const TextRange visible = showAndColour(plainText);
    ASSERT_EQ(visible.lower, object);
    // Keeps the shown range short next to the 20,000 units by which the rows assume the window
    // reaches past each end of the view.
    ASSERT_LT(2 * visible.length(), 20'000);

    struct Row {
        const char* name;
        qsizetype pairAt; // the high half; none below 0
    };
    const Row rows[] = {
        {"lower end mid-pair", visible.lower - 20'000 - 1},
        {"upper end mid-pair", visible.upper + 20'000 - 1},
        {"no surrogates", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString text = plainText;
        if (row.pairAt >= 0) {
            // Two plain units become one surrogate pair of the same length, so every offset
            // computed from the plain text still holds.
            ASSERT_EQ(text.mid(row.pairAt, 2), QStringLiteral("xx"));
            text.replace(row.pairAt, 2, QStringLiteral("\U0001F600"));
        }
        ASSERT_EQ(showAndColour(text), visible);
        EXPECT_EQ(f.styleAt(object - 1), JSONHighlighter::plain);
        EXPECT_EQ(f.styleAt(object), JSONHighlighter::jsonBracket);
        EXPECT_EQ(f.styleAt(object + 1), JSONHighlighter::jsonKey);
        // In {"key": 1}, object + 5 is the quote after key and object + 6 the colon.
        EXPECT_EQ(f.styleAt(object + 5), JSONHighlighter::jsonKey) << "the closing quote";
        EXPECT_EQ(f.styleAt(object + 6), JSONHighlighter::jsonPunctuation);
        EXPECT_FALSE(f.linkAt(link - 1));
        EXPECT_TRUE(f.linkAt(link));
        EXPECT_TRUE(f.linkAt(linkEnd - 1));
        EXPECT_FALSE(f.linkAt(linkEnd));
    }
}

TEST(TextViewEditor, CaretLineAndColumnAndGoToLine)
{
    EditorFixture f;
    QString text;
    for (int i = 1; i <= 10; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    // Drops the final line feed, so the text has exactly 10 lines.
    text.chop(1);
    f.load(text, text.indexOf(QLatin1String("line 3")));
    // Lines and columns count from 1.
    EXPECT_EQ(f.editor.caretLineAndColumn(), (std::pair<qsizetype, qsizetype>{3, 1}));
    f.view().setSelectedRange(
        {text.indexOf(QLatin1String("line 3")) + 2, text.indexOf(QLatin1String("line 3")) + 2});
    EXPECT_EQ(f.editor.caretLineAndColumn(), (std::pair<qsizetype, qsizetype>{3, 3}));
    struct Row {
        const char* name;
        qsizetype line;
        qsizetype expectedLine;
    };
    const Row rows[] = {{"zero", 0, 1}, {"first", 1, 1}, {"fifth", 5, 5}, {"beyond", 1000, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.editor.goToLine(row.line);
        EXPECT_EQ(f.editor.caretLineAndColumn(),
                  (std::pair<qsizetype, qsizetype>{row.expectedLine, 1}));
    }
    // The index follows edits: a line added above moves the caret's line.
    f.editor.goToLine(5);
    f.view().setSelectedRange({0, 0});
    QTest::keyClick(&f.view(), Qt::Key_Return);
    f.editor.goToLine(6);
    EXPECT_EQ(f.view().selectedRange().lower, text.indexOf(QLatin1String("line 5")) + 1);
    // A column counts UTF-16 units.
    f.load(QStringLiteral("a\r\n\U0001D11Eb\rc"), 6);
    EXPECT_EQ(f.editor.caretLineAndColumn(), (std::pair<qsizetype, qsizetype>{2, 4}));
}

TEST(TextViewEditor, LineNumbersStatusLineAndGoToLineAgreeOnEveryLineBreak)
{
    // The gutter numbers the lines Scintilla shows: LF, CR LF and a lone CR each end one, the
    // separators U+0085, U+2028 and U+2029 do not. The caret's line and Go to Line must count
    // the same lines, also after edits that make and split CR LF pairs.
    EditorFixture f;
    Settings settings;
    settings.lineNumbers = true;
    settings.wordWrap = false;
    f.editor.apply(settings, BuiltInThemes::mariana());
    const ScintillaCalls& sci = f.view().scintilla();
    const TextPositions& positions = f.view().positions();
    // 1-based Scintilla line holding a UTF-16 unit.
    const auto gutterLine = [&](qsizetype unit) {
        return sci.lineFromPosition(positions.toBytes(unit)) + 1;
    };
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const QString& text = f.editor.storage();
        // The ruler's line index has as many lines as Scintilla.
        EXPECT_EQ(f.editor.ruler().currentLines().lineCount(), sci.lineCount());
        // Every caret position up to and including the end of the text must give the gutter's
        // line, and a column counted in UTF-16 units from that line's start.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            if (at > 0 && at < text.size() && text[at - 1] == u'\r' && text[at] == u'\n')
                continue; // no caret stands inside a CR LF pair
            f.view().setSelectedRange({at, at});
            const qsizetype line = gutterLine(at);
            const qsizetype lineStart = positions.toUnits(sci.positionFromLine(line - 1));
            EXPECT_EQ(f.editor.caretLineAndColumn(),
                      (std::pair<qsizetype, qsizetype>{line, at - lineStart + 1}))
                << "caret at " << at;
        }
        // Go to Line n must land on the first byte of Scintilla's line n - 1.
        for (qsizetype n = 1; n <= sci.lineCount(); ++n) {
            f.editor.goToLine(n);
            const qsizetype caret = f.view().selectedRange().lower;
            EXPECT_EQ(positions.toBytes(caret), sci.positionFromLine(n - 1)) << "line " << n;
        }
        // A line past the last one goes to the last line.
        f.editor.goToLine(sci.lineCount() + 1);
        EXPECT_EQ(gutterLine(f.view().selectedRange().lower), sci.lineCount());
    };

    f.load(QStringLiteral("one\ntwo\r\nthree\rfour\u2028still\u0085four\u2029too\r\rsix\r\n"
                          "\nlast\r"));
    ASSERT_EQ(sci.lineCount(), 9);
    check("loaded");
    f.view().replaceRange({4, 4}, QStringLiteral("\r")); // "one\n\rtwo": a lone CR
    check("a lone CR typed");
    // After the inserted CR, offsets 8 and 9 hold the CR LF after "two", so an 'x' at 9 splits the
    // pair.
    f.view().replaceRange({9, 9}, QStringLiteral("x")); // "two\rx\nthree": the pair split
    check("a CR LF pair split");
    f.view().replaceRange({9, 10}, QString()); // the pair made again
    check("a CR LF pair made by a deletion");
    // Offset just after the lone CR that ends "three".
    const qsizetype lf = f.editor.storage().indexOf(QLatin1String("three\r")) + 6;
    f.view().replaceRange({lf, lf}, QStringLiteral("\n")); // "three\r\nfour"
    check("an LF typed after a lone CR");
    f.view().setSelectedRange({f.editor.storage().size(), f.editor.storage().size()});
    QTest::keyClick(&f.view(), Qt::Key_Return); // after the final lone CR
    check("Return after a final lone CR");
}

TEST(TextViewEditor, ThemeAndSettingsChangesKeepTextAndHistory)
{
    EditorFixture f;
    f.load(QStringLiteral("{\"a\": 1}"));
    // The caret starts at 0, so the typed 'x' lands before the JSON.
    QTest::keyClicks(&f.view(), QStringLiteral("x"));
    const qsizetype steps = f.editor.undoManager().undoCount();
    const QString undoName = f.editor.undoManager().undoActionName();
    Settings settings;
    settings.lineNumbers = true;
    settings.wordWrap = false;
    settings.tabSize = 2;
    f.reports.clear();
    f.editor.apply(settings, BuiltInThemes::light());
    EXPECT_EQ(f.editor.storage(), QStringLiteral("x{\"a\": 1}"));
    // Applying new settings and a theme keeps the undo steps and their names and sends no reports.
    EXPECT_EQ(f.editor.undoManager().undoCount(), steps);
    EXPECT_EQ(f.editor.undoManager().undoActionName(), undoName);
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_EQ(f.view().tabWidth(), 2);
    EXPECT_TRUE(f.editor.ruler().isVisible());
    // Line numbers on give margin 0 a width, and word wrap off sets Scintilla to no wrap.
    EXPECT_GT(f.view().marginWidth(0), 0);
    EXPECT_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE),
              QsciScintillaBase::SC_WRAP_NONE);
    settings.lineNumbers = false;
    settings.wordWrap = true;
    f.editor.apply(settings, BuiltInThemes::light());
    EXPECT_EQ(f.view().marginWidth(0), 0);
    EXPECT_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE),
              QsciScintillaBase::SC_WRAP_WORD);
}

TEST(TextViewEditor, InsetFollowsTheThemeMargin)
{
    struct Row {
        const char* name;
        std::optional<double> margin;
        QSizeF inset;
    };
    const Row rows[] = {
        {"none", std::nullopt, {6, 8}}, {"56", 56.0, {56, 28}},      {"small", 4.0, {4, 8}},
        {"negative", -5.0, {0, 8}},     {"huge", 900.0, {200, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Theme theme = BuiltInThemes::mariana();
        theme.margin = row.margin;
        EXPECT_EQ(TextViewEditor::inset(theme), row.inset);
    }
}

TEST(TextViewEditor, LoadSetsTextWithoutHistoryOrReports)
{
    EditorFixture f;
    QTest::keyClicks(&f.view(), QStringLiteral("typed"));
    f.reports.clear();
    // Caret 99 lies past the 11 units of the text and ends at its end.
    f.editor.load(QStringLiteral("fresh\r\ntext"), 99, 0);
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_EQ(f.editor.storage(), QStringLiteral("fresh\r\ntext"));
    EXPECT_FALSE(f.editor.undoManager().canUndo());
    EXPECT_EQ(f.view().selectedRange(), (TextRange{11, 11}));
    // Scintilla holds 11 bytes too, since the text is ASCII.
    EXPECT_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_GETTEXTLENGTH), 11);
}

TEST(TextViewEditor, APositionBetweenCRAndLFGoesToTheLineEnd)
{
    // A caret kept from another text (a reload after CR LF came in, a restored session, a
    // screen reader's offset) must not split the pair when the user types there.
    const struct {
        const char* name;
        std::function<void(EditorFixture&)> place;
    } rows[] = {
        {"loaded with the caret", [](EditorFixture& f) { f.load(QStringLiteral("ab\r\ncd"), 3); }},
        {"selected by position", [](EditorFixture& f) { f.view().setSelectedRange({3, 3}); }},
        {"placed by a screen reader",
         [](EditorFixture& f) {
             // The accessible text interface places the caret by offset, like a screen reader.
             QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(&f.view());
             ASSERT_TRUE(editor && editor->textInterface());
             editor->textInterface()->setCursorPosition(3);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EditorFixture f;
        f.load(QStringLiteral("ab\r\ncd"));
        row.place(f);
        // The caret moves back to 2, before the CR, so the typed 'x' goes in front of the pair.
        EXPECT_EQ(f.view().selectedRange(), (TextRange{2, 2}));
        QTest::keyClicks(&f.view(), QStringLiteral("x"));
        EXPECT_EQ(f.editor.storage(), QStringLiteral("abx\r\ncd"));
    }
}

TEST(TextViewEditor, LoadClampsTheScrollOffsetIntoTheText)
{
    const QString text = QString(QStringLiteral("line\n")).repeated(400);
    // Loads the text with a scroll offset of the given number of lines, in pixels of the view's
    // line height, and returns the first line shown.
    const auto firstLineAfterLoad = [&](double scrollY) {
        EditorFixture f;
        const ScintillaCalls& sci = f.view().scintilla();
        f.editor.load(text, 0, scrollY * double(sci.textHeight()));
        return sci.firstVisibleLine();
    };
    // What the editor makes of an offset far past the end while it still rounds exactly.
    const qsizetype last = firstLineAfterLoad(1e6);
    // The line so reached must be at least 400, as deep as the text goes.
    ASSERT_GE(last, 400);
    const struct {
        const char* name;
        double lines;
        qsizetype firstLine;
    } rows[] = {
        {"a middle line", 10, 10},
        {"the top", 0, 0},
        {"negative", -50, 0},
        {"not a number", std::nan(""), 0},
        {"far past the end", 1e300, last},
        {"infinite", std::numeric_limits<double>::infinity(), last},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(firstLineAfterLoad(row.lines), row.firstLine);
    }
}

namespace {

// Grey level of a pixel, from 0 for black to 255 for white.
int lightness(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

// The lowest row of [top, bottom) in columns [left, right) holding a pixel far from `ground`.
bool isInk(const QImage& image, int x, int y, QRgb ground)
{
    // A pixel counts as ink when its grey level differs from the background's by more than 40.
    return std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 40;
}

// Scans from the lowest row of [top, bottom) up, within columns [left, right), both clamped to the
// image; -1 when no pixel there is ink.
int lowestInkRow(const QImage& image, int left, int right, int top, int bottom, QRgb ground)
{
    for (int y = std::min(bottom, image.height()) - 1; y >= std::max(top, 0); --y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            if (isInk(image, x, y, ground))
                return y;
        }
    }
    return -1;
}

// Scans columns from the right edge of the image over rows [top, bottom); -1 when no pixel there
// is ink.
int rightmostInkColumn(const QImage& image, int top, int bottom, QRgb ground)
{
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            if (isInk(image, x, y, ground))
                return x;
        }
    }
    return -1;
}

} // namespace

TEST(TextViewEditor, ScrollerKnobsContrastWithTheBackground)
{
    struct Row {
        const char* name;
        QString background;
        bool light;
    };
    const Row rows[] = {
        {"dark", QStringLiteral("#1B2B34"), true},
        {"light", QStringLiteral("#FDFDFD"), false},
        {"middle grey is light enough", QStringLiteral("#808080"), false},
        {"just below the middle", QStringLiteral("#7F7F7F"), true},
        {"not a colour", QStringLiteral("nonsense"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Theme theme = BuiltInThemes::mariana();
        theme.background = row.background;
        EXPECT_EQ(TextViewEditor::lightScrollerKnobs(theme), row.light);
    }
    // Drawn: the knob at the top of a long text is lighter than the track below it on a dark
    // theme, and darker on a light one.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        Theme theme = dark ? BuiltInThemes::mariana() : BuiltInThemes::light();
        EditorFixture f;
        f.editor.apply(Settings{}, theme);
        f.load(QString(QStringLiteral("line\n")).repeated(400));
        f.editor.scrollView()->show();
        QScrollBar* bar = f.view().verticalScrollBar();
        // Four hundred lines make the text overflow, so a scroll bar with a knob at the top
        // appears once the view is shown.
        ASSERT_EVENTUALLY(bar->isVisible() && bar->height() > 100);
        const QImage image = bar->grab().toImage();
        // Samples 8 pixels from the top, on the knob, and 8 pixels from the bottom, on the track.
        const int knob = lightness(image, image.width() / 2, 8);
        const int track = lightness(image, image.width() / 2, image.height() - 8);
        EXPECT_EQ(knob > track, dark) << "knob " << knob << ", track " << track;
    }
}

TEST(TextViewEditor, LineSpacingFollowsTheTheme)
{
    EditorFixture f;
    f.load(QStringLiteral("one\ntwo"));
    const long single = f.view().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    Theme theme = BuiltInThemes::mariana();
    theme.lineSpacing = 1.6;
    theme.margin = 56;
    f.editor.apply(Settings{}, theme);
    const long spaced = f.view().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    // With a line spacing of 1.6 the line height grows by that factor, to within a pixel.
    EXPECT_NEAR(double(spaced), 1.6 * double(single), 1.0);
    EXPECT_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_GETMARGINLEFT), 56);
    EXPECT_EQ(f.editor.storage(), QStringLiteral("one\ntwo"));
}

TEST(TextViewEditor, WordWrapWrapsAtTheEdgeOrShowsAHorizontalScroller)
{
    EditorFixture f;
    f.editor.scrollView()->show();
    f.load(QString(QStringLiteral("word ")).repeated(400) + QStringLiteral("\nshort"));
    Settings settings;
    settings.wordWrap = true;
    f.editor.apply(settings, BuiltInThemes::mariana());
    // The first line of 2000 characters wraps into several display lines, the short line into one,
    // and no horizontal scroll bar is needed.
    ASSERT_EVENTUALLY(f.view().SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL) > 1);
    EXPECT_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 1UL), 1);
    EXPECT_FALSE(f.view().horizontalScrollBar()->isVisible());
    settings.wordWrap = false;
    f.editor.apply(settings, BuiltInThemes::mariana());
    // Without wrap, the long line takes one display line and makes a horizontal scroll bar appear.
    EXPECT_EVENTUALLY_EQ(f.view().SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL), 1);
    ASSERT_EVENTUALLY(f.view().horizontalScrollBar()->isVisible());
}

TEST(TextViewEditor, NumbersSitOnTheirLinesBaselines)
{
    EditorFixture f;
    Settings settings;
    settings.lineNumbers = true;
    Theme theme = BuiltInThemes::mariana();
    theme.lineSpacing = 1.4;
    f.editor.apply(settings, theme);
    const QString text = QStringLiteral("xx\nxx\n\nxx\n");
    f.load(text);
    f.editor.scrollView()->show();
    ASSERT_EVENTUALLY(f.view().isVisible());
    const QImage image = f.view().viewport()->grab().toImage();
    // The bottom right corner holds no text or number, so its colour serves as the background.
    const QRgb ground = image.pixel(image.width() - 2, image.height() - 2);
    const int gutter = f.editor.ruler().thickness();
    const long height = f.view().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    const LineIndex& lines = f.editor.ruler().currentLines();
    // "xx\nxx\n\nxx\n" gives 5 lines: three with text, one empty, and the empty line after the
    // final line feed.
    ASSERT_EQ(lines.lineCount(), 5); // the empty last line after the final line feed too
    for (qsizetype line = 1; line <= lines.lineCount(); ++line) {
        SCOPED_TRACE(line);
        const qsizetype start = lines.starts()[line - 1];
        const std::optional<double> baseline = f.editor.ruler().numberBaseline(start);
        ASSERT_TRUE(baseline.has_value());
        const int top = int(f.view().SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL,
                                                   f.view().positions().toBytes(start)));
        // Lowest ink row of the line's number, searched only in the gutter's columns and in the
        // line's band from top to top plus one line height.
        const int number = lowestInkRow(image, 0, gutter, top, top + int(height), ground);
        ASSERT_GE(number, 0) << "no number drawn";
        // The ink of a digit ends on the row just above the baseline.
        EXPECT_NEAR(number + 1, *baseline, 1.0);
        const bool empty = start == text.size() || text[start] == QLatin1Char('\n');
        if (!empty) {
            const int glyph =
                lowestInkRow(image, gutter + 1, image.width(), top, top + int(height), ground);
            // On a line with text, the glyphs' lowest ink must end within a pixel of the number's.
            EXPECT_NEAR(glyph, number, 1.0);
        }
    }
    settings.lineNumbers = false;
    f.editor.apply(settings, theme);
    EXPECT_EQ(f.view().marginWidth(0), 0);
}

// Pieces of plain ASCII in a proportional font are measured a character at a time and drawn
// unshaped to match; any other piece is measured and drawn shaped. Either way the ink must end
// where the line is measured to end: a font that kerns "To" puts a mismatch tens of pixels off.
TEST(TextViewEditor, ProportionalTextIsDrawnWhereItIsMeasured)
{
    struct Row {
        const char* name;
        QString text;
    };
    // Fifty characters of "To", a pair many fonts kern.
    const QString pairs = QStringLiteral("To").repeated(25);
    const Row rows[] = {
        {"printable ASCII", pairs},
        {"a letter beyond ASCII at the end", pairs + QStringLiteral("T\u00f6")},
        {"a combining mark in the middle", pairs + QStringLiteral("e\u0301") + pairs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorFixture f;
        // A 1500-pixel wide view keeps every row's line on screen.
        f.editor.scrollView()->resize(1500, 300);
        f.editor.apply(Settings{}, BuiltInThemes::paper());
        f.load(row.text + QStringLiteral("\n"));
        f.editor.scrollView()->show();
        ASSERT_EVENTUALLY(f.view().isVisible());
        // A short wait lets pending painting finish before the grab.
        QTest::qWait(50);
        const QImage image = f.view().viewport()->grab().toImage();
        // Byte position of the end of the line's text, whose x is where the line is measured to
        // end.
        const long end = f.view().positions().toBytes(row.text.size());
        const int measured =
            int(f.view().SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, end));
        ASSERT_LT(measured, image.width() - 20) << "the line must fit the view";
        const int top = int(f.view().SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL,
                                                   0L));
        const int bottom = top + int(f.view().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        // A pixel near the right edge and just below the top of the first line, away from any
        // glyph, gives the background.
        const QRgb ground = image.pixel(image.width() - 5, top + 2);
        const int inkRight = rightmostInkColumn(image, top, bottom, ground);
        ASSERT_GE(inkRight, 0) << "no text drawn";
        // The last glyph's ink stops a little short of its advance.
        EXPECT_LE(inkRight, measured);
        EXPECT_GE(inkRight, measured - 4);
    }
}

TEST(TextViewEditor, LineNumbersTakeTheThemesOwnColourElseTheForegroundFaded)
{
    EditorFixture f;
    Settings settings;
    settings.lineNumbers = true;
    const Theme own = BuiltInThemes::highContrast();
    Theme none = own;
    none.lineNumber.reset();
    const RGBA foreground = Theme::rgba(own.foreground);
    const RGBA background = Theme::rgba(own.background);
    const auto faded = [&](double RGBA::*channel) {
        // Mixes 40% of the foreground with 60% of the background per channel; a foreground of 1.0
        // on a background of 0.0 gives 0.4.
        return foreground.*channel * 0.4 + background.*channel * 0.6;
    };
    struct Row {
        const char* name;
        Theme theme;
        QColor expected;
    };
    const Row rows[] = {
        {"its own", own, ScintillaCalls::color(Theme::rgba(*own.lineNumber))},
        {"none", none,
         QColor::fromRgbF(float(faded(&RGBA::r)), float(faded(&RGBA::g)), float(faded(&RGBA::b)))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.editor.apply(settings, row.theme);
        // Scintilla packs colours as 0xBBGGRR, so red is the low byte; names are compared to
        // ignore rounding below 8 bits per channel.
        const long bgr = f.view().SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE,
                                                QsciScintillaBase::STYLE_LINENUMBER);
        EXPECT_EQ(QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)).name(),
                  row.expected.name());
    }
}

TEST(TextViewEditor, AMatchTheTextWouldNotReadOnIsFramedInsteadOfFilled)
{
    EditorFixture f;
    const auto flash = [&](unsigned int message) {
        return f.view().SendScintilla(message,
                                      static_cast<unsigned long>(ScintillaCalls::Indicator::flash));
    };
    // A view with no theme applied gives Scintilla's default outline alpha for the flash
    // indicator.
    const QuendrilTextView fresh;
    const long defaultOutline =
        fresh.SendScintilla(QsciScintillaBase::SCI_INDICGETOUTLINEALPHA,
                            static_cast<unsigned long>(ScintillaCalls::Indicator::flash));
    struct Row {
        const char* name;
        Theme theme;
        long style;
        long fill;
        long outline;
    };
    const Row rows[] = {
        {"dark text on a light match", BuiltInThemes::paper(), QsciScintillaBase::INDIC_ROUNDBOX,
         160, defaultOutline},
        {"white text, bright match", BuiltInThemes::highContrast(),
         QsciScintillaBase::INDIC_STRAIGHTBOX, 0, 255},
        {"filled again after a framed one", BuiltInThemes::light(),
         QsciScintillaBase::INDIC_ROUNDBOX, 160, defaultOutline},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.editor.apply(Settings{}, row.theme);
        EXPECT_EQ(flash(QsciScintillaBase::SCI_INDICGETSTYLE), row.style);
        EXPECT_EQ(flash(QsciScintillaBase::SCI_INDICGETALPHA), row.fill);
        EXPECT_EQ(flash(QsciScintillaBase::SCI_INDICGETOUTLINEALPHA), row.outline);
    }
}
