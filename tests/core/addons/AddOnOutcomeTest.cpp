/*
 * Checks the message shown when the text changed while an add-on ran.
 */
#include "QuendrilCore/addons/AddOnOutcome.h"

#include <gtest/gtest.h>

TEST(AddOnOutcome, TextChangedMessage)
{
    EXPECT_EQ(AddOnOutcome::textChanged(u"Late"_qs),
              u"Late: the text changed, so nothing was added"_qs);
}
