/*
 * Checks that code languages convert to and from their string values, which must match exactly,
 * letter case included.
 */
#include "QuendrilCore/code/CodeLanguage.h"

#include <gtest/gtest.h>

TEST(CodeLanguage, EachLanguageHasItsStringValue)
{
    EXPECT_EQ(codeLanguageFromValue(u"sql"), CodeLanguage::sql);
    EXPECT_EQ(codeLanguageValue(CodeLanguage::bash), u"bash");
    EXPECT_FALSE(codeLanguageFromValue(u"BASH")) << "the value itself is exact";
}
