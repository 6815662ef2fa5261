/*
 * Checks UpdatePlace::check, which sorts where the app lives into a kind using its path and three
 * flags, and checks the message for each kind. Rows where several conditions hold show the
 * precedence. Translocation comes first, then a read-only volume, then being inside the updates
 * folder, then a folder that cannot be written. A writable, ordinary place is ok.
 */
#include "QuendrilCore/updates/UpdatePlace.h"

#include <gtest/gtest.h>

TEST(UpdatePlace, TranslocationThenVolumeThenUpdatesFolderThenFolder)
{
    struct Row {
        const char* path;
        bool readOnly;
        bool insideUpdates;
        bool writable;
        UpdatePlace::Kind kind;
    };
    // Translocation is read from the path alone. The last row shows that a path component that
    // only begins with AppTranslocation does not count.
    const Row rows[] = {
        {"/home/a/Applications/Quendril Pad.app", false, false, true, UpdatePlace::ok},
        {"/private/var/AppTranslocation/X/d/Quendril Pad.app", false, false, true,
         UpdatePlace::translocated},
        {"/media/disk/Quendril Pad.app", true, false, true, UpdatePlace::readOnlyVolume},
        {"/media/disk/Updates/Previous/Quendril Pad.app", true, true, true,
         UpdatePlace::readOnlyVolume},
        {"/home/a/Updates/Previous/Quendril Pad.app", false, true, true,
         UpdatePlace::insideUpdatesFolder},
        {"/home/a/Updates/Staged/Quendril Pad.app", false, true, false,
         UpdatePlace::insideUpdatesFolder},
        {"/opt/Quendril Pad.app", false, false, false, UpdatePlace::folderNotWritable},
        {"/opt/AppTranslocationX/Quendril Pad.app", false, false, false,
         UpdatePlace::folderNotWritable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(UpdatePlace::check(QString::fromUtf8(row.path), row.readOnly, row.insideUpdates,
                                     row.writable)
                      .kind,
                  row.kind);
    }
    // ok alone has no message. Translocated, read-only-volume and inside-updates-folder share the
    // move-to-Applications text; only the unwritable folder has its own.
    EXPECT_EQ(UpdatePlace{UpdatePlace::ok}.message(), std::nullopt);
    EXPECT_EQ(UpdatePlace{UpdatePlace::translocated}.message(),
              "Move Quendril Pad to your Applications folder to get updates.");
    EXPECT_EQ(UpdatePlace{UpdatePlace::readOnlyVolume}.message(),
              UpdatePlace{UpdatePlace::translocated}.message());
    EXPECT_EQ(UpdatePlace{UpdatePlace::insideUpdatesFolder}.message(),
              UpdatePlace{UpdatePlace::translocated}.message());
    EXPECT_EQ(UpdatePlace{UpdatePlace::folderNotWritable}.message(),
              "Can't check for updates: the app's folder can't be written.");
}
