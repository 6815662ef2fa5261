/*
 * Checks that AppFolder::containing maps an executable at Contents/bin inside a folder with
 * Contents/Info.plist to that .app folder, and gives std::nullopt for other paths.
 */
#include "QuendrilCore/updates/AppFolder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(AppFolder, TheExecutableSitsInContentsBin)
{
    TempDir temp;
    temp.write(QStringLiteral("Quendril Pad.app/Contents/Info.plist"), "<plist/>");
    temp.write(QStringLiteral("Quendril Pad.app/Contents/bin/quendril-pad"), "x");
    EXPECT_EQ(AppFolder::containing(
                  temp.filePath(QStringLiteral("Quendril Pad.app/Contents/bin/quendril-pad"))),
              temp.filePath(QStringLiteral("Quendril Pad.app")));
    EXPECT_EQ(AppFolder::containing(QStringLiteral("/usr/bin/quendril-pad")), std::nullopt);
    // This folder has an Info.plist but no .app suffix, and its executable is never written; the
    // result is still std::nullopt.
    temp.write(QStringLiteral("Plain/Contents/Info.plist"), "<plist/>");
    EXPECT_EQ(
        AppFolder::containing(temp.filePath(QStringLiteral("Plain/Contents/bin/quendril-pad"))),
        std::nullopt);
}
