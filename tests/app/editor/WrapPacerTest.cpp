#include "QuendrilPad/editor/WrapPacer.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include "Eventually.h"

#include <QTest>

#include <gtest/gtest.h>

// Keys keep Scintilla's background wrapping of a large sheet from running between them, and it
// finishes once they pause; the lines in view are wrapped all along.
TEST(WrapPacer, TypingHoldsTheBackgroundWrappingUntilKeysPause)
{
    Settings settings;
    settings.wordWrap = true;
    TextViewEditor editor(settings, BuiltInThemes::mariana());
    editor.scrollView()->resize(500, 300);
    editor.scrollView()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.scrollView()));
    const qsizetype lines = 10'000;
    const QString line = QStringLiteral("%1 words enough to take more than one display line at "
                                        "this width, and then a few more words after them\n");
    QString text;
    for (qsizetype i = 0; i < lines; ++i)
        text += line.arg(i, 5, 10, QLatin1Char('0'));
    QuendrilTextView& view = *editor.textView();
    editor.load(text, 0, 0);
    view.setFocus();
    const ScintillaCalls& sci = view.scintilla();
    QTest::keyClick(&view, Qt::Key_X);
    QTest::qWait(WrapPacer::quietMs / 8);
    const qsizetype wrappedAtFirstKey = sci.displayLineOf(lines);
    for (int i = 1; i < 40; ++i) {
        QTest::keyClick(&view, i % 2 ? Qt::Key_Backspace : Qt::Key_X);
        QTest::qWait(WrapPacer::quietMs / 8);
    }
    const qsizetype perLine = sci.displayLineOf(1) - sci.displayLineOf(0);
    ASSERT_GE(perLine, 2) << "the line in view is wrapped";
    // Each step of the background wrapping takes at least a screenful and 50 lines.
    EXPECT_LT(sci.displayLineOf(lines) - wrappedAtFirstKey, 50) << "wrapping held while keys came";
    EXPECT_LT(sci.displayLineOf(lines), perLine * lines);
    EXPECT_TRUE(view.storage() == text);
    ASSERT_EVENTUALLY_WITHIN(sci.displayLineOf(lines) == perLine * lines, 60'000);
}
