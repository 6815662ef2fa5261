#include "QuendrilCore/search/TrigramFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> filterOf(const std::string& text)
{
    std::vector<uint8_t> bits(TrigramFilter::sizeFor(text.size()));
    TrigramFilter::build(text.data(), text.size(), bits.data(), bits.size());
    return bits;
}

bool mayContain(const std::vector<uint8_t>& bits, const std::string& term)
{
    return TrigramFilter::mayContain(bits.data(), bits.size(),
                                     TrigramFilter::probesOf(term.data(), term.size()));
}

} // namespace

// The text is read several bytes a step: a sequence or a space at any place, the first bytes
// and the last included, must still be found.
TEST(TrigramFilter, EveryPieceOfTheTextMayBeThere)
{
    std::mt19937 random(3);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz ";
    for (size_t length = 256; length < 300; ++length) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += letters[random() % letters.size()];
        text[0] = text[length - 1] = ' ';
        text[2] = text[length - 3] = ' ';
        const std::vector<uint8_t> bits = filterOf(text);
        ASSERT_FALSE(bits.empty());
        for (size_t at = 0; at < length; ++at) {
            for (size_t size = 3; size <= 7 && at + size <= length; ++size) {
                const std::string piece = text.substr(at, size);
                EXPECT_TRUE(mayContain(bits, piece)) << '"' << piece << "\" at " << at;
            }
        }
    }
}

// A text of two words in turn leaves most bits clear: another word is ruled out, and so is a
// pair of its own words that never stand side by side in that order, though each of its
// sequences occurs.
TEST(TrigramFilter, RulesOutWhatTheTextLacks)
{
    std::string text;
    while (text.size() < 1000)
        text += "lorem ipsum ";
    const std::vector<uint8_t> bits = filterOf(text);
    const struct {
        const char* name;
        std::string term;
        bool possible;
    } rows[] = {
        {"its word", "lorem", true},
        {"its pair", "ipsum lorem", true},
        {"another word", "quokka", false},
        {"its word beside another", "lorem dolor", false},
        {"a pair it never has", "lorem lorem", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mayContain(bits, row.term), row.possible);
    }
}
