/*
 * Checks that QuitAlert::ask returns true or false according to which button of its modal
 * QMessageBox was used. The cases are Escape, the don't-quit button, and the quit button after its
 * label was changed to carry an accelerator.
 */
#include "QuendrilPad/shell/QuitAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the first button whose text equals text exactly, or nullptr. It must therefore be called
// before any label is changed.
QAbstractButton* buttonLabelled(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The answer comes from the button itself, not from its text: a platform theme (KDE's) puts
// accelerator ampersands into the labels of a shown box.
TEST(QuitAlert, TheAnswerFollowsTheButtonWhateverItsLabelBecame)
{
    struct Row {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool quits;
    };
    const Row rows[] = {
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"dont-quit",
         [](QMessageBox* box) { buttonLabelled(box, QuitAlert::dontQuit)->click(); }, false},
        {"quit-anyway-with-an-accelerator",
         [](QMessageBox* box) {
             QAbstractButton* quit = buttonLabelled(box, QuitAlert::quitAnyway);
             // The label no longer equals QuitAlert::quitAnyway when the click happens, so ask can
             // only see the button itself.
             quit->setText(QStringLiteral("&Quit Anyway"));
             quit->click();
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QuitAlert alert(nullptr);
        bool answered = false;
        // ask() blocks in the box's modal loop. The zero-delay timer runs inside that loop, once
        // the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            row.answer(box);
            answered = true;
        });
        EXPECT_EQ(alert.ask(), row.quits);
        // Shows that the timer really fired inside ask, instead of ask returning before any button
        // was used.
        EXPECT_TRUE(answered);
    }
}

} // namespace
