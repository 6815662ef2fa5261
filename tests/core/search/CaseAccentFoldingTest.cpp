/*
 * Checks CaseAccentFolding against ICU. fold lowercases, drops accents and applies compatibility
 * forms, foldWithMap must give the same text plus the input range each folded unit came from, and
 * foldToUtf8 must give fold's UTF-8 bytes. A reference built directly from ICU normalizers is
 * compared with the library on random mixes of tricky pieces.
 */
#include "QuendrilCore/search/CaseAccentFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// The rule applied to a whole text in one go, without chunks, fast paths or caches.
QString referenceFold(const QString& text)
{
    // An ICU call does nothing once status holds a failure, so one check after the last call
    // covers them all.
    UErrorCode status = U_ZERO_ERROR;
    const auto* caseFold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()),
                                    int32_t(text.size()));
    // The NFKC casefold handles case and compatibility forms, and NFD then splits accented letters
    // so their marks stand alone.
    const icu::UnicodeString decomposed =
        nfd->normalize(caseFold->normalize(source, status), status);
    icu::UnicodeString bare;
    // Steps by code point, so a surrogate pair is read and kept whole.
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        // Only general category Mn is dropped, so spacing marks stay.
        if (u_charType(decomposed.char32At(i)) != U_NON_SPACING_MARK)
            bare.append(decomposed.char32At(i));
    }
    // NFC recomposes what NFD split, which is why Hangul comes back composed.
    const icu::UnicodeString result = nfc->normalize(bare, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

} // namespace

TEST(CaseAccentFolding, FoldsCaseAccentsAndCompatibilityForms)
{
    // Sixteen letters put the mark that follows just past a sixteen-unit block, the case the
    // vector-block rows aim at.
    const QString sixteen = QStringLiteral("ABCDEFGHIJKLMNOP");
    const struct {
        const char* name;
        QString text;
        QString folded;
    } rows[] = {
        {"precomposed", u"Café"_qs, u"cafe"_qs},
        {"capitals", u"CAFÉ"_qs, u"cafe"_qs},
        {"combining mark", u"Cafe\u0301"_qs, u"cafe"_qs},
        {"umlaut", u"Zürich"_qs, u"zurich"_qs},
        {"ligature", u"\uFB01le"_qs, u"file"_qs},
        {"sharp s", u"straße"_qs, u"strasse"_qs},
        {"capital sharp s", u"STRASSE \u1E9E"_qs, u"strasse ss"_qs},
        {"dotted capital I", u"İstanbul"_qs, u"istanbul"_qs},
        {"Greek with tonos", u"ΆΛΦΑ ς"_qs, u"αλφα σ"_qs},
        {"full-width letters", u"ＡＢＣ１"_qs, u"abc1"_qs},
        {"no-break space", u"a\u00A0b"_qs, u"a b"_qs},
        {"Hangul stays composed", u"한국어"_qs, u"한국어"_qs},
        {"emoji", u"x\U0001F600Y"_qs, u"x\U0001F600y"_qs},
        {"mark after a vector block", QString(sixteen + u"E\u0301"_qs), u"abcdefghijklmnope"_qs},
        {"mark ending a vector block", QString(u"ABCDEFGHIJKLMNO\u0301"_qs + sixteen),
         u"abcdefghijklmnoabcdefghijklmnop"_qs},
        {"mark at the start", u"\u0301abc"_qs, u"abc"_qs},
        {"lone surrogate", QString(u"a"_qs + QChar(0xD800) + u"B"_qs),
         QString(u"a"_qs + QChar(0xFFFD) + u"b"_qs)},
        {"empty", QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CaseAccentFolding::fold(row.text), row.folded);
        // The mapped fold must agree with the plain fold on every row.
        EXPECT_EQ(CaseAccentFolding::foldWithMap(row.text).folded,
                  CaseAccentFolding::fold(row.text));
    }
}

// Chunking, the ASCII fast path and the per-character cache must give what folding the whole
// text at once gives, or queries and texts would fold apart.
TEST(CaseAccentFolding, PiecewiseFoldingEqualsWholeCaseAccentFolding)
{
    // Some pieces only combine with their neighbours under NFC, such as Hangul jamo and combining
    // marks, so random joins create compositions across piece boundaries. The long run of capitals
    // feeds the ASCII path.
    const QList<QString> alphabet = {
        u"a"_qs,          u"Z"_qs,      u" "_qs,      u"\n"_qs,
        u"é"_qs,          u"\u0301"_qs, u"\u0323"_qs, u"\u0338"_qs,
        u"ß"_qs,          u"\uFB01"_qs, u"İ"_qs,      u"Σ"_qs,
        u"\u1100"_qs,     u"\u1161"_qs, u"\u11A8"_qs, u"한"_qs,
        u"\U0001D400"_qs, u"\u00AD"_qs, u"Å"_qs,      u"\u212B"_qs,
        u"ｶ"_qs,          u"\uFF9E"_qs, u"\u0915"_qs, u"\u093C"_qs,
        u"\u0BC6"_qs,     u"\u0BBE"_qs, u"="_qs,      u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_qs,
    };
    std::mt19937 random(20240305);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = length(random); i > 0; --i)
            text += alphabet[pick(random)];
        SCOPED_TRACE(text.toStdString());
        // ASSERT ends the test at the first mismatch, so one bad text is reported instead of
        // thousands.
        ASSERT_EQ(CaseAccentFolding::fold(text), referenceFold(text));
        ASSERT_EQ(CaseAccentFolding::foldWithMap(text).folded, referenceFold(text));
    }
}

TEST(CaseAccentFolding, MapLeadsBackToWholeOriginalCharacters)
{
    // Each row names one folded unit and the half-open range of input units it came from. In xCafe
    // followed by a combining acute, folded unit 4 is e and maps to [4, 6), which covers the mark.
    // In aßb the second s still maps to [1, 2). Three hundred ß fold to 600 s, so x is folded unit
    // 600 and maps to [300, 301).
    const struct {
        const char* name;
        QString text;
        qsizetype foldedUnit;
        qsizetype start;
        qsizetype end;
    } rows[] = {
        {"ASCII maps one to one", u"Hello"_qs, 4, 4, 5},
        {"precomposed letter", u"xCafé!"_qs, 4, 4, 5},
        {"letter with combining mark", u"xCafe\u0301!"_qs, 4, 4, 6},
        {"unit after a combining mark", u"xCafe\u0301!"_qs, 5, 6, 7},
        {"sharp s gives two units of one origin", u"aßb"_qs, 2, 1, 2},
        {"ligature", u"\uFB01x"_qs, 1, 0, 1},
        {"after a vector block", QString(u"ABCDEFGHIJKLMNOPE\u0301z"_qs), 17, 18, 19},
        {"past the room first made for the folded text", QString(300, u'ß') + u"x"_qs, 600, 300,
         301},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CaseAccentFolding::Mapped mapped = CaseAccentFolding::foldWithMap(row.text);
        // Both origin arrays hold one entry per folded UTF-16 unit.
        ASSERT_EQ(mapped.originStart.size(), size_t(mapped.folded.size()));
        ASSERT_EQ(mapped.originEnd.size(), size_t(mapped.folded.size()));
        EXPECT_EQ(mapped.originStart[size_t(row.foldedUnit)], row.start);
        EXPECT_EQ(mapped.originEnd[size_t(row.foldedUnit)], row.end);
    }
}

TEST(CaseAccentFolding, Utf8IsTheFoldedTextsBytes)
{
    const QString text = u"Ünïcödé ﬁles and STRASSE straße 😀, plain ASCII tail to fill a block"_qs;
    EXPECT_EQ(CaseAccentFolding::foldToUtf8(text), CaseAccentFolding::fold(text).toUtf8());
    // Equal bytes for straße and STRASSE show that ß folds to ss in the UTF-8 form too.
    EXPECT_EQ(CaseAccentFolding::foldToUtf8(u"straße"), CaseAccentFolding::foldToUtf8(u"STRASSE"));
}
