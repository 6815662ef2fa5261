#include "QuendrilCore/appearance/RGBA.h"

#include <gtest/gtest.h>

TEST(RGBA, ContrastFollowsWCAG)
{
    const RGBA white{1, 1, 1, 1};
    const RGBA black{0, 0, 0, 1};
    const RGBA grey{0.5, 0.5, 0.5, 0.2};
    EXPECT_DOUBLE_EQ(white.contrast(black), 21.0);
    EXPECT_DOUBLE_EQ(black.contrast(white), 21.0);
    EXPECT_DOUBLE_EQ(grey.contrast(grey), 1.0);
    // Mid grey (0.5 linearises to 0.21404) against white, with the opacity ignored.
    EXPECT_NEAR(grey.contrast(white), 1.05 / (0.2140411 + 0.05), 1e-5);
}
