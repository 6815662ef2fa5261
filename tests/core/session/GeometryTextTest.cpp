/*
 * Checks the text forms of rectangles and sizes: numbers print in their shortest form, parsing
 * takes back its own output with or without spaces, and malformed, partial, trailing or non-finite
 * text parses to nothing.
 */
#include "QuendrilCore/session/GeometryText.h"

#include <gtest/gtest.h>

TEST(GeometryText, PrintsShortestNumbersAndParsesItsOwnForms)
{
    using namespace GeometryText;
    EXPECT_EQ(rectText({200, 150, 900, 640}), u"{{200, 150}, {900, 640}}"_qs);
    EXPECT_EQ(rectText({-0.5, 0, 1e21, 0.1}), u"{{-0.5, 0}, {1e+21, 0.1}}"_qs);
    EXPECT_EQ(sizeText({640, 320}), u"{640, 320}"_qs);
    EXPECT_EQ(parseRect(u"{{200, 150}, {900, 640}}"_qs), (Rect{200, 150, 900, 640}));
    EXPECT_EQ(parseRect(rectText({-0.5, 3.25, 1e21, 0.1})), (Rect{-0.5, 3.25, 1e21, 0.1}));
    EXPECT_EQ(parseSize(u"{640,320}"_qs), (Size{640, 320}));
    // Each bad text must be refused by both parsers.
    for (const QString& bad : {u""_qs, u"{640, 320"_qs, u"{640}"_qs, u"{a, b}"_qs, u"{1, 2} x"_qs,
                               u"{{1, 2}, {3}}"_qs, u"{nan, 1}"_qs, u"{inf, 1}"_qs}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(parseSize(bad));
        EXPECT_FALSE(parseRect(bad));
    }
}
