#include "QuendrilPad/base/Perf.h"

#include "InChild.h"
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Perf reads its switch once per process, so each case runs in a child of its own.
QString linesWith(const char* value, const std::function<void()>& probes)
{
    return inChild([&]() -> QString {
        if (value)
            ::setenv("QUENDRIL_PERF", value, 1);
        else
            ::unsetenv("QUENDRIL_PERF");
        QStringList seen;
        Log::setSink([&](LogCategory category, const QString& line) {
            if (category == LogCategory::perf)
                seen.append(line.section(u' ', 0, -3));
        });
        probes();
        return seen.join(u'|');
    });
}

void typicalRun()
{
    Perf::editorDrew(); // the first drawing after launch
    Perf::editorDrew(); // a drawing with no key pending
    Perf::begin(QStringLiteral("keystroke→draw"));
    Perf::begin(QStringLiteral("keystroke→draw"));
    Perf::editorDrew();                  // two keys, one drawing
    Perf::end(QStringLiteral("search")); // never begun
    Perf::begin(QStringLiteral("search"));
    Perf::end(QStringLiteral("search"));
}

} // namespace

TEST(Perf, OnlyOneTurnsTheProbesOn)
{
    EXPECT_EQ(linesWith(nullptr, typicalRun), QString());
    EXPECT_EQ(linesWith("true", typicalRun), QString());
    EXPECT_EQ(linesWith("1", typicalRun),
              QStringLiteral("PERF launch→first editor draw|PERF keystroke→draw|PERF search"));
}

TEST(Perf, TheProcessStartIsReadFromTheKernel)
{
    const double ms = Perf::msSinceProcessStart();
    EXPECT_GT(ms, 0);
    // This test binary started moments ago, not minutes.
    EXPECT_LT(ms, 120'000);
}

// A key is timed until the next drawing of an editor; a modifier pressed on its own draws nothing,
// so it must not start the probe, or whatever draws next (the caret's blink, a shortcut's window)
// would be logged as its figure.
TEST(Perf, OnlyKeysThatDrawStartTheKeystrokeProbe)
{
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool timed;
    };
    const Row rows[] = {
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, false},
        {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, false},
        {"Alt alone", Qt::Key_Alt, Qt::AltModifier, false},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, false},
        {"a letter", Qt::Key_A, Qt::NoModifier, true},
        {"an arrow", Qt::Key_Left, Qt::NoModifier, true},
        {"a capital", Qt::Key_B, Qt::ShiftModifier, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString lines = linesWith("1", [&] {
            TextViewEditor editor(Settings{}, BuiltInThemes::mariana());
            editor.scrollView()->resize(500, 300);
            editor.scrollView()->show();
            editor.load(QStringLiteral("one\ntwo\n"), 4, 0);
            QTest::qWait(20);
            QTest::keyClick(editor.textView(), row.key, row.modifiers);
            Perf::editorDrew(); // whatever draws next
        });
        EXPECT_EQ(lines.contains(u"PERF keystroke→draw"), row.timed) << lines.toStdString();
    }
}
