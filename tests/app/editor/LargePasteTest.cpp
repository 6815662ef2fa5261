// Pastes of many megabytes into an editor with word wrap and line numbers on: the same steps,
// reports and copies as a small paste. Texts this size are compared with EXPECT_TRUE, so that a
// failure does not print them.
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/text/LineIndex.h"
#include "QuendrilPad/editor/LineNumberRuler.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"

#include <gtest/gtest.h>

namespace {

// Lines of about 60 units with CR LF, a lone CR, accents, a character outside the BMP, a
// noncharacter and a link among them, until `units`.
QString prose(qsizetype units)
{
    static const QString lines[] = {
        QStringLiteral("plain words of a pasted log line, nothing special in it\n"),
        QStringLiteral("accents é ç à and \U0001F600 outside the BMP, ended by CR LF\r\n"),
        QStringLiteral("a noncharacter \uFFFE and a lone CR\r"),
        QStringLiteral("see https://example.org/pasted for more\n"),
    };
    QString text;
    text.reserve(units + 80);
    for (qsizetype i = 0; text.size() < units; ++i)
        text += lines[i % std::size(lines)];
    return text;
}

// Minified JSON on one line, about `units` long.
QString minifiedJSON(qsizetype units)
{
    QString text = QStringLiteral("[");
    text.reserve(units + 80);
    for (int i = 0; text.size() < units; ++i)
        text += QStringLiteral("{\"id\":%1,\"name\":\"item é %1\",\"ok\":true},").arg(i);
    return text + QStringLiteral("{}]");
}

struct PasteFixture {
    TextViewEditor editor{settings(), BuiltInThemes::mariana()};
    std::optional<QString> pasteboard;
    // The text as the reports describe it.
    QString shadow;

    PasteFixture()
    {
        editor.scrollView()->resize(700, 500);
        view().pasteboardForPaste = [this] { return pasteboard; };
        editor.onEdit = [this](const TextEdit& edit, EditOrigin) {
            if (edit.range.lower < 0 || edit.range.upper > shadow.size() ||
                edit.range.lower > edit.range.upper) {
                ADD_FAILURE() << "edit outside the text";
                return;
            }
            shadow = edit.applied(shadow);
        };
    }
    static Settings settings()
    {
        Settings s;
        s.wordWrap = true;
        s.lineNumbers = true;
        return s;
    }
    QuendrilTextView& view() { return *editor.textView(); }
    void load(const QString& text)
    {
        editor.load(text, 0, 0);
        shadow = text;
    }
    QString scintillaText()
    {
        const long bytes = view().SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const auto* buffer = reinterpret_cast<const char*>(
            view().SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        return QString::fromUtf8(buffer, bytes);
    }
    // The editor's copy, Scintilla's buffer, the reports and the line numbers all hold `text`.
    void expectText(const QString& text)
    {
        EXPECT_TRUE(view().storage() == text) << "the editor's copy is not the text expected";
        EXPECT_TRUE(scintillaText() == view().storage()) << "the copy left Scintilla's text";
        EXPECT_TRUE(shadow == view().storage()) << "the reports do not describe the change";
        EXPECT_TRUE(editor.ruler().currentLines() == LineIndex(view().storage()))
            << "the line numbers lost count";
    }
};

} // namespace

TEST(LargePaste, IsOneStepWithTheCopiesAndReportsExact)
{
    struct Row {
        const char* name;
        QString pasted;
        // The step names from the last down to the paste's own.
        QStringList steps;
    };
    const Row rows[] = {
        {"10 MB of prose", prose(10'000'000), {QStringLiteral("Paste")}},
        {"5 MB of JSON, pretty-printed",
         minifiedJSON(5'000'000),
         {QStringLiteral("Format JSON"), QStringLiteral("Paste")}},
    };
    const QString before = QStringLiteral("head\r\nthe selection\ntail");
    const TextRange selection{6, 19};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PasteFixture f;
        f.load(before);
        f.view().setSelectedRange(selection);
        f.pasteboard = row.pasted;
        f.view().paste();

        const QString inserted = JSONFormatter::prettyPrint(row.pasted, 4).value_or(row.pasted);
        const QString after = before.left(selection.lower) + inserted + before.mid(selection.upper);
        f.expectText(after);
        // After the text, unless that is between a CR it ends with and the LF after it, where
        // typing would split the pair.
        qsizetype caret = selection.lower + inserted.size();
        if (after[caret - 1] == u'\r' && after[caret] == u'\n')
            --caret;
        EXPECT_EQ(f.view().selectedRange(), TextRange(caret, caret));
        UndoHistory& undo = f.editor.undoManager();
        ASSERT_EQ(undo.undoCount(), row.steps.size());
        for (const QString& step : row.steps) {
            EXPECT_EQ(undo.undoActionName(), step);
            f.view().undo();
        }
        f.expectText(before);
        EXPECT_FALSE(undo.canUndo());
        while (undo.canRedo())
            f.view().redo();
        f.expectText(after);
    }
}
