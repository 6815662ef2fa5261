#include "QuendrilPad/editor/EditorCommand.h"

#include <gtest/gtest.h>

TEST(EditorCommand, EachIdAndEachKeyFindsItsOwnRow)
{
    // A row out of the order of Id would give a command another's undo name and menu title; a
    // key listed twice would only ever run the first command that lists it.
    for (const EditorCommand& command : EditorCommand::all()) {
        SCOPED_TRACE(testing::Message()
                     << "command " << int(command.id) << " " << command.title.toStdString());
        EXPECT_EQ(&EditorCommand::get(command.id), &command);
        for (const EditorCommand::Key& key : command.keys) {
            if (key.key == 0)
                continue;
            EXPECT_EQ(EditorCommand::forKey(key.key, key.modifiers), &command)
                << QKeySequence(QKeyCombination(key.modifiers, Qt::Key(key.key)))
                       .toString()
                       .toStdString();
        }
    }
    EXPECT_EQ(EditorCommand::forKey(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier), nullptr);
}
