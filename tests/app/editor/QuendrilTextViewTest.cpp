/*
 * Tests QuendrilTextView's conversion between UTF-16 unit positions and UTF-8 byte positions, its
 * key handling, line commands and their undo steps, pastes, JSON formatting, Escape handling,
 * context menu and text moves. ViewFixture gives the view its own optional pasteboard string
 * through pasteboardForPaste and gathers messages from onStatus, so a test sets what a paste sees
 * and reads what the view reported. Each test loads text and selection with set(), acts through
 * key events, direct calls or Qt events, then compares storage(), the selection and undoHistory()
 * with expected values. Table-driven tests build a fresh fixture or view per row, so no row sees
 * another's text or undo history.
 */
#include "QuendrilPad/editor/QuendrilTextView.h"

#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilPad/editor/TextViewClient.h"
#include "ViewPoints.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

namespace {

// A view with a private pasteboard and the status messages collected.
struct ViewFixture {
    QuendrilTextView view;
    // What a paste reads: nullopt stands for a pasteboard with no text, which disables pasting,
    // while an empty string still enables it, as PastesAreEnabledOnlyWithTextIntoAnEditableView
    // checks.
    std::optional<QString> pasteboard;
    // Messages from onStatus in arrival order; FormatJSONCases expects exactly one per refused
    // format.
    QStringList statuses;

    // Both hooks capture this, so the view reads the fixture's pasteboard at paste time; assigning
    // pasteboard after construction is enough for the next paste to see it.
    ViewFixture()
    {
        view.pasteboardForPaste = [this] { return pasteboard; };
        view.onStatus = [this](const QString& message) { statuses << message; };
        view.resize(600, 400);
    }
    // Loads the text before the selection, because the selection is given in UTF-16 units of the
    // new text.
    void set(const QString& text, TextRange selection)
    {
        view.setWholeText(text);
        view.setSelectedRange(selection);
    }
    const QString& text() const { return view.storage(); }
};

// Byte length of text in UTF-8, which is the byte position the view must report for a prefix of
// that many units; for example é followed by a newline is two units and three bytes.
qsizetype utf8Size(QStringView text)
{
    return text.toUtf8().size();
}

} // namespace

// For every text, each unit boundary must map to the UTF-8 length of the text before it, and that
// byte count must map back to the same unit; the empty row checks only position 0.
TEST(QuendrilTextView, PositionsConvertBetweenUnitsAndBytes)
{
    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        {"ascii", QStringLiteral("ab\ncd")},
        {"accents", QStringLiteral("é\nçà x")},
        {"outside the BMP", QStringLiteral("a\U0001D11Eb\n\U0001F600\U0001F600\nc")},
        {"combining marks", QStringLiteral("e\u0301\u0302\nn\u0303")},
        {"CR LF and lone CR", QStringLiteral("a\r\nb\rc\r\n\r\nd")},
        {"line separator", QStringLiteral("a\u2028b\u2029c\nd")},
        {"noncharacters", QStringLiteral("\uFFFE\n\uFDD0x\uFFFF\n\uFDEFy\n\U0001D11E\uFFFE\nz")},
        {"empty", QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QuendrilTextView view;
        view.setWholeText(row.text);
        const TextPositions& positions = view.positions();
        EXPECT_EQ(positions.unitLength(), row.text.size());
        for (qsizetype i = 0; i <= row.text.size(); ++i) {
            // A position between a high and a low surrogate splits a character and has no byte
            // position of its own; in a, U+1D11E, b, unit 1 maps to byte 1 and unit 3 to byte 5,
            // while unit 2 is skipped.
            if (i > 0 && row.text[i - 1].isHighSurrogate())
                continue; // inside a pair
            const qsizetype bytes = utf8Size(QStringView(row.text).left(i));
            EXPECT_EQ(positions.toBytes(i), bytes) << "unit " << i;
            EXPECT_EQ(positions.toUnits(bytes), i) << "byte " << bytes;
        }
    }
}

// Edits made through replaceRange must keep the conversion right on lines holding noncharacters,
// not only after a whole load.
TEST(QuendrilTextView, PositionsStayRightAfterEditsWithNoncharacters)
{
    QuendrilTextView view;
    view.setWholeText(QStringLiteral("one\ntwo\nthree"));
    // Inserts at unit 4, the start of two, so U+FFFE and U+FDD5 get a line of their own.
    view.replaceRange({4, 4}, QStringLiteral("\uFFFE\uFDD5\n"));
    // Prepending U+FFFF shifts every later position by one unit and three bytes.
    view.replaceRange({0, 0}, QStringLiteral("\uFFFF"));
    view.replaceRange({1, 2}, QString()); // deletes the "o" of one
    const QString expected = QStringLiteral("\uFFFFne\n\uFFFE\uFDD5\ntwo\nthree");
    ASSERT_EQ(view.storage(), expected);
    for (qsizetype i = 0; i <= expected.size(); ++i) {
        const qsizetype bytes = utf8Size(QStringView(expected).left(i));
        EXPECT_EQ(view.positions().toBytes(i), bytes) << "unit " << i;
        EXPECT_EQ(view.positions().toUnits(bytes), i) << "byte " << bytes;
    }
    // A deletion across lines that takes noncharacters with it.
    view.replaceRange({2, 6}, QStringLiteral("\U0001D11E\n"));
    // Range [2, 6) held e, a newline, U+FFFE and U+FDD5; a surrogate pair and a newline take their
    // place.
    const QString after = QStringLiteral("\uFFFFn\U0001D11E\n\ntwo\nthree");
    ASSERT_EQ(view.storage(), after);
    for (qsizetype i = 0; i <= after.size(); ++i) {
        // The text now holds a pair, so positions inside it are skipped as in the first test.
        if (i > 0 && after[i - 1].isHighSurrogate())
            continue;
        const qsizetype bytes = utf8Size(QStringView(after).left(i));
        EXPECT_EQ(view.positions().toBytes(i), bytes) << "unit " << i;
        EXPECT_EQ(view.positions().toUnits(bytes), i) << "byte " << bytes;
    }
    // Replacing everything with ASCII leaves one byte per unit, so unit 8 and byte 8 must match;
    // an offset left over from the removed noncharacters would show here.
    view.replaceRange({0, after.size()}, QStringLiteral("plain\nagain"));
    EXPECT_EQ(view.positions().toBytes(8), 8);
    EXPECT_EQ(view.positions().toUnits(8), 8);
}

TEST(QuendrilTextView, PositionsStayRightAroundLineEndsAfterAnyEdit)
{
    // Every text of up to four of these characters, every insertion of one or two of the
    // first three and every deletion: Scintilla's own line index goes wrong when CR LF pairs
    // are made or split, and the conversion must not.
    const QString alphabet[] = {QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("\n"),
                                QStringLiteral("\u00E9")};
    // Grows the list while walking it by index, since appending invalidates iterators: each text
    // shorter than four units gets each of the four characters appended, ending with every text of
    // 0 to 4 characters, 1 + 4 + 16 + 64 + 256 = 341 in all.
    QStringList texts{QString()};
    for (qsizetype from = 0; from < texts.size(); ++from) {
        if (texts[from].size() < 4) {
            for (const QString& c : alphabet)
                texts << texts[from] + c;
        }
    }
    // Twelve insertions: the three single characters and the nine ordered pairs of them, such as
    // CR then LF, which can also join with a neighbouring CR or LF.
    QStringList inserts;
    for (const QString& a :
         QStringList{QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("\n")}) {
        inserts << a;
        for (const QString& b :
             QStringList{QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("\n")})
            inserts << a + b;
    }
    QuendrilTextView view;
    // Reporting stops after five mismatches so one broken conversion doesn't flood the output over
    // thousands of cases.
    int failures = 0;
    // Checks every unit boundary of the current text both ways; é is a single unit, so no
    // surrogate pair can occur and nothing is skipped.
    const auto check = [&](const QString& what) {
        const QString& text = view.storage();
        for (qsizetype i = 0; i <= text.size() && failures < 5; ++i) {
            const qsizetype bytes = utf8Size(QStringView(text).left(i));
            if (view.positions().toBytes(i) != bytes || view.positions().toUnits(bytes) != i) {
                ADD_FAILURE() << what.toStdString() << ": unit " << i;
                ++failures;
            }
        }
    };
    for (const QString& text : texts) {
        for (qsizetype at = 0; at <= text.size(); ++at) {
            for (const QString& insert : inserts) {
                // Each edit starts from a fresh load of the text, so the cases stay independent.
                view.setWholeText(text);
                view.replaceRange({at, at}, insert);
                // Hex of the UTF-8 bytes names the case readably even when it holds only CR and
                // LF.
                check(
                    QStringLiteral("insert %1 at %2 of %3")
                        .arg(insert.toUtf8().toHex(), QString::number(at), text.toUtf8().toHex()));
            }
            // Deletes every nonempty range [at, to), including ones that split a CR LF pair or
            // bring a CR next to a later LF.
            for (qsizetype to = at + 1; to <= text.size(); ++to) {
                view.setWholeText(text);
                view.replaceRange({at, to}, QString());
                check(QStringLiteral("delete %1..%2 of %3")
                          .arg(at)
                          .arg(to)
                          .arg(text.toUtf8().toHex()));
            }
        }
    }
}

TEST(QuendrilTextView, TypedTextArrivesWhole)
{
    ViewFixture f;
    f.set(QString(), {0, 0});
    // keyClicks sends one key event per character, quotes and spaces included.
    QTest::keyClicks(&f.view, QStringLiteral("say \"hi\" "));
    // One key event holding a character outside the BMP, then one holding two characters.
    QTest::sendKeyEvent(QTest::Click, &f.view, Qt::Key_unknown, QStringLiteral("\U0001D11E"),
                        Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, &f.view, Qt::Key_unknown, QStringLiteral("a\U0001F600"),
                        Qt::NoModifier);
    EXPECT_EQ(f.text(), QStringLiteral("say \"hi\" \U0001D11Ea\U0001F600"));
    // The caret ends after the last character: nine ASCII units, two for U+1D11E, one for a and
    // two for U+1F600 give 14.
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.text().size(), f.text().size()}));
    // Typing is one undo step.
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Typing"));
    // One undo takes the text back to empty, so all three kinds of key event went into the one
    // Typing step.
    f.view.undo();
    EXPECT_EQ(f.text(), QString());
    f.view.redo();
    EXPECT_EQ(f.text(), QStringLiteral("say \"hi\" \U0001D11Ea\U0001F600"));
}

TEST(QuendrilTextView, BackspaceAndReturnKeepTheTextExact)
{
    ViewFixture f;
    // Unit 8 is after b: a, CR, LF and four spaces fill units 0 to 6 and b is unit 7.
    f.set(QStringLiteral("a\r\n    b\u2028c"), {8, 8}); // after "b"
    // Return inserts a bare LF, not the CR LF ending the line above, and repeats the four spaces
    // of indentation; the U+2028 after b stays where it was.
    QTest::keyClick(&f.view, Qt::Key_Return);
    EXPECT_EQ(f.text(), QStringLiteral("a\r\n    b\n    \u2028c"));
    // Backspace removes one space of the copied indentation, not all four.
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    EXPECT_EQ(f.text(), QStringLiteral("a\r\n    b\n   \u2028c"));
    // One undo takes back both the Return and the Backspace.
    f.view.undo();
    EXPECT_EQ(f.text(), QStringLiteral("a\r\n    b\u2028c"));
}

TEST(QuendrilTextView, KeysMoveAndDeleteWholeCharacters)
{
    // Scintilla takes noncharacters for invalid bytes, one at a time.
    struct Row {
        const char* name;
        QString text;
        qsizetype caret;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString expected;
    };
    // No modifiers, for rows whose keys are plain presses.
    const Qt::KeyboardModifiers none;
    const Row rows[] = {
        {"backspace after U+FFFE",
         QStringLiteral("a\uFFFEb"),
         2,
         {{Qt::Key_Backspace, none}},
         QStringLiteral("ab")},
        {"backspace after U+FDD0",
         QStringLiteral("a\uFDD0b"),
         2,
         {{Qt::Key_Backspace, none}},
         QStringLiteral("ab")},
        {"delete before U+FFFF",
         QStringLiteral("a\uFFFFb"),
         1,
         {{Qt::Key_Delete, none}},
         QStringLiteral("ab")},
        {"backspace after a surrogate pair",
         QStringLiteral("a\U0001F600b"),
         3,
         {{Qt::Key_Backspace, none}},
         QStringLiteral("ab")},
        {"backspace after CR LF",
         QStringLiteral("a\r\nb"),
         3,
         {{Qt::Key_Backspace, none}},
         QStringLiteral("ab")},
        {"delete before CR LF",
         QStringLiteral("a\r\nb"),
         1,
         {{Qt::Key_Delete, none}},
         QStringLiteral("ab")},
        {"backspace after a combining mark takes the mark",
         QStringLiteral("e\u0301"),
         2,
         {{Qt::Key_Backspace, none}},
         QStringLiteral("e")},
        {"left over U+FFFE, then typing",
         QStringLiteral("a\uFFFE"),
         2,
         {{Qt::Key_Left, none}, {Qt::Key_X, none}},
         QStringLiteral("ax\uFFFE")},
        {"shift-left over U+FFFE, then cut",
         QStringLiteral("a\uFFFEb"),
         2,
         {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_X, Qt::ControlModifier}},
         QStringLiteral("ab")},
        {"backspace over a selection",
         QStringLiteral("abc"),
         3,
         {{Qt::Key_Left, Qt::ShiftModifier},
          {Qt::Key_Left, Qt::ShiftModifier},
          {Qt::Key_Backspace, none}},
         QStringLiteral("a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(row.text, {row.caret, row.caret});
        // Keys go in order, so a selection made by Shift+Left is what the next key acts on.
        for (const auto& [key, modifiers] : row.keys)
            QTest::keyClick(&f.view, key, modifiers);
        EXPECT_EQ(f.text(), row.expected);
        // Scintilla's own buffer is compared too, so the text it holds and draws must agree with
        // storage() after each row.
        const qsizetype bytes = f.view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const auto* buffer = reinterpret_cast<const char*>(
            f.view.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        EXPECT_EQ(QString::fromUtf8(buffer, bytes), row.expected) << "Scintilla's text";
        // Each row, even those of two or three keys, must be taken back by a single undo.
        f.view.undo();
        EXPECT_EQ(f.text(), row.text);
    }
}

TEST(QuendrilTextView, EachLineCommandIsOneNamedUndoStep)
{
    struct Row {
        const char* name;
        QString text;
        TextRange selection;
        // The command under test, called on the fixture's view through .* so one loop covers every
        // row.
        void (QuendrilTextView::*action)();
        QString expected;
        QString undoName;
    };
    // In these rows indent puts a tab before each line the selection touches, outdent takes four
    // of six spaces off, join turns the line end and the next line's leading spaces into one
    // space, and insert below copies the current line's two-space indentation.
    const Row rows[] = {
        {"duplicate",
         QStringLiteral("a\nb"),
         {0, 0},
         &QuendrilTextView::duplicateLine,
         QStringLiteral("a\na\nb"),
         QStringLiteral("Duplicate Line")},
        {"delete",
         QStringLiteral("a\nb\nc"),
         {2, 2},
         &QuendrilTextView::deleteLine,
         QStringLiteral("a\nc"),
         QStringLiteral("Delete Line")},
        {"move up",
         QStringLiteral("a\nb"),
         {2, 2},
         &QuendrilTextView::moveLineUp,
         QStringLiteral("b\na"),
         QStringLiteral("Move Line Up")},
        {"move down",
         QStringLiteral("a\nb"),
         {0, 0},
         &QuendrilTextView::moveLineDown,
         QStringLiteral("b\na"),
         QStringLiteral("Move Line Down")},
        {"indent",
         QStringLiteral("a\nb"),
         {0, 3},
         &QuendrilTextView::indentLines,
         QStringLiteral("\ta\n\tb"),
         QStringLiteral("Indent")},
        {"outdent",
         QStringLiteral("      a"),
         {6, 6},
         &QuendrilTextView::outdentLines,
         QStringLiteral("  a"),
         QStringLiteral("Outdent")},
        {"join",
         QStringLiteral("a\n  b"),
         {0, 0},
         &QuendrilTextView::joinLines,
         QStringLiteral("a b"),
         QStringLiteral("Join Lines")},
        {"insert below",
         QStringLiteral("  a\nb"),
         {1, 1},
         &QuendrilTextView::insertLineBelow,
         QStringLiteral("  a\n  \nb"),
         QStringLiteral("Insert Line")},
        {"insert above",
         QStringLiteral("a"),
         {0, 0},
         &QuendrilTextView::insertLineAbove,
         QStringLiteral("\na"),
         QStringLiteral("Insert Line")},
        {"mark as bash",
         QStringLiteral("ls"),
         {0, 0},
         &QuendrilTextView::markAsBash,
         QStringLiteral("```bash\nls\n```"),
         QStringLiteral("Mark as Bash")},
        {"mark as sql",
         QStringLiteral("select 1"),
         {0, 0},
         &QuendrilTextView::markAsSQL,
         QStringLiteral("```sql\nselect 1\n```"),
         QStringLiteral("Mark as SQL")},
        {"remove marker",
         QStringLiteral("```sql\nx\n```"),
         {8, 8},
         &QuendrilTextView::removeCodeMarkers,
         QStringLiteral("x"),
         QStringLiteral("Remove Code Marker")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(row.text, row.selection);
        (f.view.*row.action)();
        EXPECT_EQ(f.text(), row.expected);
        // Exactly one step, and it carries the command's name.
        EXPECT_EQ(f.view.undoHistory().undoCount(), 1);
        EXPECT_EQ(f.view.undoHistory().undoActionName(), row.undoName);
        EXPECT_EQ(f.view.commandDepth(), 0);
        f.view.undo();
        EXPECT_EQ(f.text(), row.text);
        // After that single undo nothing is left to undo.
        EXPECT_FALSE(f.view.undoHistory().canUndo());
    }
}

// Commands that find no line to move, no indentation, no next line or no surrounding block must
// leave the text and the undo history untouched.
TEST(QuendrilTextView, CommandsWithNothingToDoAddNoStep)
{
    struct Row {
        const char* name;
        QString text;
        TextRange selection;
        void (QuendrilTextView::*action)();
    };
    const Row rows[] = {
        {"delete on empty text", QString(), {0, 0}, &QuendrilTextView::deleteLine},
        {"move the first line up", QStringLiteral("a\nb"), {0, 0}, &QuendrilTextView::moveLineUp},
        {"move the last line down",
         QStringLiteral("a\nb"),
         {2, 2},
         &QuendrilTextView::moveLineDown},
        {"outdent without indentation",
         QStringLiteral("a"),
         {0, 0},
         &QuendrilTextView::outdentLines},
        {"join the last line", QStringLiteral("a"), {0, 0}, &QuendrilTextView::joinLines},
        {"remove marker outside a block",
         QStringLiteral("a"),
         {0, 0},
         &QuendrilTextView::removeCodeMarkers},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(row.text, row.selection);
        (f.view.*row.action)();
        EXPECT_EQ(f.text(), row.text);
        EXPECT_FALSE(f.view.undoHistory().canUndo());
    }
}

// Each row starts from one, newline, two with the caret at 0, so each shortcut acts on the first
// line.
TEST(QuendrilTextView, KeysReachTheirCommands)
{
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    const Row rows[] = {
        {"Ctrl+Shift+D duplicates", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("one\none\ntwo")},
        {"Ctrl+Shift+K deletes", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("two")},
        {"Ctrl+Shift+Down moves down", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("two\none")},
        {"Ctrl+] indents", Qt::Key_BracketRight, Qt::ControlModifier, QStringLiteral("\tone\ntwo")},
        {"Ctrl+Shift+J joins", Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("one two")},
        {"Ctrl+Return inserts below", Qt::Key_Return, Qt::ControlModifier,
         QStringLiteral("one\n\ntwo")},
        {"Tab with a caret inserts a tab", Qt::Key_Tab, Qt::NoModifier,
         QStringLiteral("\tone\ntwo")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(QStringLiteral("one\ntwo"), {0, 0});
        // Row keeps the key as an int, so it is cast back to Qt::Key for keyClick.
        QTest::keyClick(&f.view, Qt::Key(row.key), row.modifiers);
        EXPECT_EQ(f.text(), row.expected);
    }
}

// Selection [0, 3) spans a and b, so Tab indents those two lines and leaves c alone.
TEST(QuendrilTextView, TabAndShiftTabWorkOnSelectedLines)
{
    ViewFixture f;
    f.set(QStringLiteral("a\nb\nc"), {0, 3});
    QTest::keyClick(&f.view, Qt::Key_Tab);
    EXPECT_EQ(f.text(), QStringLiteral("\ta\n\tb\nc"));
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Indent"));
    // Shift+Tab is sent as Key_Backtab with Shift held.
    QTest::keyClick(&f.view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Outdent"));
    // A selection within one line is replaced by the tab, as typing.
    f.set(QStringLiteral("abc"), {1, 2});
    // Selection [1, 2) is b alone, within one line, so Tab replaces it with a tab character.
    QTest::keyClick(&f.view, Qt::Key_Tab);
    EXPECT_EQ(f.text(), QStringLiteral("a\tc"));
}

TEST(QuendrilTextView, PasteWithPrettyPrintingIsTwoSteps)
{
    ViewFixture f;
    f.set(QStringLiteral("x\n"), {2, 2});
    f.pasteboard = QStringLiteral("{\"b\":1,\"a\":[1,2]}");
    QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier);
    // Four-space indentation, a space after each colon, and keys kept in their copied order, b
    // before a.
    const QString pretty =
        QStringLiteral("{\n    \"b\": 1,\n    \"a\": [\n        1,\n        2\n    ]\n}");
    EXPECT_EQ(f.text(), QStringLiteral("x\n") + pretty);
    // The caret ends after the formatted text: 2 units for x and the newline, plus its length.
    EXPECT_EQ(f.view.selectedRange().lower, 2 + pretty.size());
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Format JSON"));
    f.view.undo();
    EXPECT_EQ(f.text(), QStringLiteral("x\n{\"b\":1,\"a\":[1,2]}"));
    // The first undo takes back only the formatting, leaving the raw paste as a step of its own.
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Paste"));
    f.view.undo();
    EXPECT_EQ(f.text(), QStringLiteral("x\n"));
}

TEST(QuendrilTextView, PastesInsertTextAsCopied)
{
    struct Row {
        const char* name;
        void (QuendrilTextView::*action)();
        QString pasted;
    };
    // pasteRaw and pasteAsPlainText keep JSON unformatted, and paste leaves prose with braces,
    // mixed line endings and a noncharacter as copied.
    const Row rows[] = {
        {"raw paste keeps JSON", &QuendrilTextView::pasteRaw, QStringLiteral("{\"b\":1}")},
        {"plain as plain text", &QuendrilTextView::pasteAsPlainText, QStringLiteral("{\"b\":1}")},
        {"prose with braces", &QuendrilTextView::paste, QStringLiteral("plain {text}")},
        {"line endings kept", &QuendrilTextView::paste, QStringLiteral("a\r\nb\rc\u2028d\n")},
        {"outside the BMP", &QuendrilTextView::paste, QStringLiteral("\U0001D11E\uFFFE")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        // The caret sits between < and >, so the check sees the paste land in the middle with both
        // ends kept.
        f.set(QStringLiteral("<>"), {1, 1});
        f.pasteboard = row.pasted;
        (f.view.*row.action)();
        EXPECT_EQ(f.text(), QStringLiteral("<") + row.pasted + QStringLiteral(">"));
        // Caret after the pasted text: 1 for < plus its length.
        EXPECT_EQ(f.view.selectedRange().lower, 1 + row.pasted.size());
        EXPECT_EQ(f.view.undoHistory().undoCount(), 1);
        EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Paste"));
    }
    // pasteboard starts as nullopt here, so there is nothing to paste and paste() must add no
    // step.
    ViewFixture empty;
    empty.set(QStringLiteral("a"), {1, 1});
    EXPECT_FALSE(empty.view.canPaste());
    empty.view.paste();
    EXPECT_EQ(empty.text(), QStringLiteral("a"));
    EXPECT_FALSE(empty.view.undoHistory().canUndo());
}

TEST(QuendrilTextView, PastesAreEnabledOnlyWithTextIntoAnEditableView)
{
    struct Row {
        const char* name;
        std::optional<QString> pasteboard;
        bool readOnly;
        bool enabled;
    };
    // The empty string row is enabled yet changes nothing, since there is nothing to insert.
    const Row rows[] = {
        {"text", QStringLiteral("x"), false, true},
        {"empty text still counts", QString(), false, true},
        {"no text", std::nullopt, false, false},
        {"read-only", QStringLiteral("x"), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(QStringLiteral("a"), {1, 1});
        f.pasteboard = row.pasteboard;
        f.view.setReadOnly(row.readOnly);
        EXPECT_EQ(f.view.canPaste(), row.enabled);
        QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // Text changes only when pasting is enabled and the pasteboard holds at least one
        // character; for the nullopt row enabled is false, so the && stops before the dereference.
        EXPECT_EQ(f.text() != QStringLiteral("a"), row.enabled && !row.pasteboard->isEmpty());
    }
}

TEST(QuendrilTextView, FormatJSONCases)
{
    ViewFixture f;
    const QString text = QStringLiteral("note\n[1,2]\nend");
    // Units 5 to 10 are [1,2] on the second line; Ctrl+Alt+J formats just that.
    f.set(text, {5, 10});
    QTest::keyClick(&f.view, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    const QString array = QStringLiteral("[\n    1,\n    2\n]");
    EXPECT_EQ(f.text(), QStringLiteral("note\n") + array + QStringLiteral("\nend"));
    // Afterwards the formatted array is selected, from 5 to 5 plus its length.
    EXPECT_EQ(f.view.selectedRange(), (TextRange{5, 5 + array.size()}));
    EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Format JSON"));

    // The whole text without a selection, keeping the white space around it; caret after it.
    f.set(QStringLiteral("\n  {\"a\":1}  \n"), {0, 0});
    // With an empty selection the whole text is formatted, but the newline and spaces around the
    // object stay; the object's inner lines are indented from column 0, not from the two spaces
    // before it.
    f.view.formatJSON();
    EXPECT_EQ(f.text(), QStringLiteral("\n  {\n    \"a\": 1\n}  \n"));
    // Unit 3 is right after the leading newline and two spaces, where the formatted object begins.
    EXPECT_EQ(f.view.selectedRange(), (TextRange{3, 3}));

    struct Row {
        const char* name;
        QString text;
        QString message;
    };
    // The large row is 1,800,000 copies of three bytes plus three more, 5,400,003 bytes, over 5 MB
    // whether read as 5,000,000 or 5,242,880.
    const Row rows[] = {
        {"prose", QStringLiteral("just words"), QStringLiteral("Not valid JSON")},
        {"formatted", QStringLiteral("{\n    \"a\": 1\n}"),
         QStringLiteral("JSON is already formatted")},
        {"too large",
         QStringLiteral("[") + QStringLiteral("1,\n").repeated(1'800'000) + QStringLiteral("1]"),
         QStringLiteral("Too large to format (over 5 MB)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture g;
        g.set(row.text, {0, row.text.size()});
        g.view.formatJSON();
        // Each refusal gives exactly one status, changes nothing and adds no undo step.
        EXPECT_EQ(g.statuses, QStringList{row.message});
        EXPECT_EQ(g.text(), row.text);
        EXPECT_FALSE(g.view.undoHistory().canUndo());
    }
}

TEST(QuendrilTextView, EscapeClosesTheFindBarFirst)
{
    // closeFindBar reports whether the bar was open and marks it closed: true on the first call,
    // false on every call after.
    struct Client : TextViewClient {
        bool findBarOpen = true;
        bool closeFindBar() override { return std::exchange(findBarOpen, false); }
    } client;
    bool& findBarOpen = client.findBarOpen;
    // client is declared before the fixture, so the view pointing to it is destroyed first.
    ViewFixture f;
    int cancels = 0;
    f.view.setClient(&client);
    f.view.onCancel = [&] { ++cancels; };
    // The first Escape closes the find bar and doesn't reach onCancel.
    QTest::keyClick(&f.view, Qt::Key_Escape);
    EXPECT_FALSE(findBarOpen);
    EXPECT_EQ(cancels, 0);
    // With the bar closed, Escape goes on to onCancel.
    QTest::keyClick(&f.view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

TEST(QuendrilTextView, ContextMenuHoldsOnlyOurItems)
{
    // Lists the menu's titles, a dash standing for each separator.
    const auto titles = [](QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    };
    ViewFixture f;
    // Unit 1 is inside plain, outside any fenced block, so only the two marking items appear.
    f.set(QStringLiteral("plain\n```bash\nls\n```"), {1, 1});
    EXPECT_EQ(titles(*f.view.makeContextMenu()),
              (QStringList{QStringLiteral("Mark as Bash"), QStringLiteral("Mark as SQL")}));
    // Unit 15 lies inside the ls line of the bash block, which adds Remove Code Marker.
    f.view.setSelectedRange({15, 15});
    EXPECT_EQ(titles(*f.view.makeContextMenu()),
              (QStringList{QStringLiteral("Mark as Bash"), QStringLiteral("Mark as SQL"),
                           QStringLiteral("Remove Code Marker")}));
    // Items from addOnItems follow the view's own after one separator; the action is parented to
    // the menu passed in.
    f.view.addOnItems = [](QMenu* menu, const std::optional<FoundLink>&) {
        return QList<QAction*>{new QAction(QStringLiteral("Upper"), menu)};
    };
    EXPECT_EQ(titles(*f.view.makeContextMenu()),
              (QStringList{QStringLiteral("Mark as Bash"), QStringLiteral("Mark as SQL"),
                           QStringLiteral("Remove Code Marker"), QStringLiteral("-"),
                           QStringLiteral("Upper")}));
    // An empty add-on list adds no separator either, leaving the three items.
    f.view.addOnItems = [](QMenu*, const std::optional<FoundLink>&) { return QList<QAction*>{}; };
    EXPECT_EQ(titles(*f.view.makeContextMenu()).size(), 3);
}

// The menu's commands act on the selection, so it must be the one the user right-clicked on.
TEST(QuendrilTextView, RightClickAwayFromTheSelectionMovesTheCaretThere)
{
    ViewFixture f;
    f.view.show();
    const QString text = QStringLiteral("a\n```bash\nls\n```\nb");
    const qsizetype ls = text.indexOf(QLatin1String("ls"));
    f.set(text, {0, 0});
    const QPoint onL = ViewPoints::pointAt(f.view, ls);
    // Sends a context menu event at the ls position and returns the titles the menu offered.
    const auto openMenu = [&](QContextMenuEvent::Reason reason) {
        QStringList offered;
        // The menu opens inside sendEvent and stays there, so this zero timer fires while it is
        // up, reads its titles and closes it, letting sendEvent return; a failed ASSERT only
        // leaves this lambda.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                offered << action->text();
            menu->close();
        });
        // Position in viewport coordinates plus the global one mapped from it, as a real click
        // supplies.
        QContextMenuEvent event(reason, onL, f.view.viewport()->mapToGlobal(onL));
        QApplication::sendEvent(f.view.viewport(), &event);
        return offered;
    };

    const QStringList offered = openMenu(QContextMenuEvent::Mouse);
    const TextRange caret = f.view.selectedRange();
    EXPECT_TRUE(caret.isEmpty());
    // The click point may resolve to either side of l, so ls and ls + 1 both count.
    EXPECT_TRUE(caret.lower == ls || caret.lower == ls + 1) << caret.lower;
    EXPECT_TRUE(offered.contains(QStringLiteral("Remove Code Marker")))
        << offered.join(u", ").toStdString();

    // A selection covering ls contains the click point, so it must stay as it was.
    f.set(text, {ls, ls + 2});
    openMenu(QContextMenuEvent::Mouse);
    EXPECT_EQ(f.view.selectedRange(), (TextRange{ls, ls + 2})) << "clicked inside the selection";

    // A menu opened from the keyboard leaves the caret at 0, outside the block, so no marker
    // removal is offered.
    f.set(text, {0, 0});
    EXPECT_FALSE(
        openMenu(QContextMenuEvent::Keyboard).contains(QStringLiteral("Remove Code Marker")));
    EXPECT_EQ(f.view.selectedRange(), (TextRange{0, 0})) << "opened from the keyboard";
}

TEST(QuendrilTextView, MovingTextIsOneStepEitherWay)
{
    struct Row {
        const char* name;
        TextRange range;
        qsizetype to;
        QString expected;
        TextRange selected;
    };
    // Units: one and a space 0 to 3, CR LF 4 and 5, two and a space 6 to 9, U+1F600 10 and 11, a
    // space 12, three from 13.
    const QString text = QStringLiteral("one \r\ntwo \U0001F600 three");
    // Forward takes four units out before 13, so the moved text lands at 9 to 13; backward puts
    // the pair and its space at 0 to 3; a target of 2 lies inside [0, 4) and leaves text and
    // selection as they were.
    const Row rows[] = {
        {"forward", {0, 4}, 13, QStringLiteral("\r\ntwo \U0001F600 one three"), {9, 13}},
        {"backward", {10, 13}, 0, QStringLiteral("\U0001F600 one \r\ntwo three"), {0, 3}},
        {"onto itself", {0, 4}, 2, text, {0, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.set(text, row.range);
        f.view.moveText(row.range, row.to);
        EXPECT_EQ(f.text(), row.expected);
        EXPECT_EQ(f.view.selectedRange(), row.selected);
        // Only a real move is checked for its single Move step, which one undo fully reverts.
        if (row.expected != text) {
            EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Move"));
            f.view.undo();
            EXPECT_EQ(f.text(), text);
            EXPECT_FALSE(f.view.undoHistory().canUndo());
        }
    }
}
