/*
 * Checks that each kind in allCodeTokenKinds converts to its string value and back, in that order,
 * and that a near-miss string is rejected.
 */
#include "QuendrilCore/code/CodeTokenKind.h"

#include <gtest/gtest.h>

TEST(CodeTokenKind, EachKindHasItsStringValue)
{
    QStringList values;
    for (CodeTokenKind kind : allCodeTokenKinds) {
        values << codeTokenKindValue(kind).toString();
        EXPECT_EQ(codeTokenKindFromValue(codeTokenKindValue(kind)), kind);
    }
    EXPECT_EQ(values, (QStringList{u"keyword"_qs, u"command"_qs, u"string"_qs, u"number"_qs,
                                   u"comment"_qs, u"variable"_qs, u"flag"_qs, u"operator"_qs}));
    EXPECT_FALSE(codeTokenKindFromValue(u"operator_"));
}
