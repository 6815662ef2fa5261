/*
 * Tests ByteSearch::contains, which answers whether one byte sequence, given as a pointer and a
 * length, occurs in another.
 */
#include "QuendrilCore/search/ByteSearch.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Against std::string_view::find over texts of a few letters, so that partial matches abound,
// at every length around the vector widths and with the needle at the very end.
TEST(ByteSearch, FindsWhatAPlainSearchFinds)
{
    // The fixed seed makes any failing round repeat on every run.
    QRandomGenerator random(5);
    // The last byte has its high bit set, so it is negative wherever char is signed.
    const std::string alphabet = "ab e\xc3";
    for (int round = 0; round < 20000; ++round) {
        std::string haystack(random.bounded(100), ' ');
        for (char& c : haystack)
            c = alphabet[random.bounded(int(alphabet.size()))];
        std::string needle;
        // Half the rounds cut the needle out of the haystack, so a match is certain, and a length
        // of 1 to size minus from never runs past the end.
        if (!haystack.empty() && random.bounded(2) == 0) {
            const size_t from = random.bounded(int(haystack.size()));
            needle = haystack.substr(from, 1 + random.bounded(int(haystack.size() - from)));
        } else {
            // Lengths 0 to 7 include the empty needle, which string_view::find finds at 0, so
            // contains must answer true for it.
            needle.resize(random.bounded(8));
            for (char& c : needle)
                c = alphabet[random.bounded(int(alphabet.size()))];
        }
        const bool expected = std::string_view(haystack).find(needle) != std::string_view::npos;
        ASSERT_EQ(ByteSearch::contains(haystack.data(), haystack.size(), needle.data(),
                                       needle.size()),
                  expected)
            << '"' << haystack << "\" / \"" << needle << '"';
    }
}

TEST(ByteSearch, APhraseWithCommonEndsInALongText)
{
    std::string text;
    while (text.size() < 100'000)
        text += "creme brule creme and brulee cream ";
    const char phrase[] = "creme brulee";
    EXPECT_FALSE(ByteSearch::contains(text.data(), text.size(), phrase, sizeof phrase - 1));
    // Puts the 12-byte phrase 40 bytes before the end without changing the size of the text.
    text.replace(text.size() - 40, 12, phrase);
    EXPECT_TRUE(ByteSearch::contains(text.data(), text.size(), phrase, sizeof phrase - 1));
}

} // namespace
