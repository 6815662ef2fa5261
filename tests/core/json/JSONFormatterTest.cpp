/*
 * Table and random tests for JSONFormatter: isValid on bytes and UTF-16, a nesting limit of 512,
 * tokenize's kinds and UTF-16 ranges, prettyPrint and prettyPrintUTF8 layout, white-space
 * trimming, and limits on input and output size. Most tables feed the same text to both the byte
 * path and the UTF-16 path, and validity rows also go to JSONReference, so all three must agree. A
 * seeded generator then builds thousands of whole and mutated texts. They are compared with the
 * reference grammar and used to check that printed output is valid, stable under reprinting and
 * keeps the content.
 */
#include "QuendrilCore/json/JSONFormatter.h"

#include "JSONReference.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace Qt::StringLiterals;

// Lets gtest show a token in failure messages as its kind number and half-open range.
void PrintTo(const JSONToken& token, std::ostream* out)
{
    *out << "{kind " << int(token.kind) << ", " << token.range.lower << ".." << token.range.upper
         << "}";
}

namespace {

using Kind = JSONTokenKind;

// Count copies of unit joined together; used to build deep nesting and long padding.
QByteArray repeated(const char* unit, qsizetype count)
{
    return QByteArray(unit).repeated(count);
}

TEST(JSONFormatter, IsValidTable)
{
    struct Row {
        const char* name;
        QByteArray text;
        bool valid;
    };
    const Row rows[] = {
        {"empty object", "{}", true},
        {"empty array", "[]", true},
        {"nested", R"({"a":[1,{"b":null}],"c":"d"})", true},
        {"bare number", "42", true},
        {"bare string", R"("s")", true},
        {"bare true", "true", true},
        {"only the four blanks around", " \t\r\n[1]\n\r\t ", true},
        {"negative zero with fraction and exponent", "-0.0e+1", true},
        {"capital exponent, minus sign", "1E-2", true},
        {"every simple escape", R"("\"\\\/\b\f\n\r\t")", true},
        {"unicode escape in either case", R"("\u00aF\uABCD")", true},
        {"raw UTF-8 in a string", "[\"\xc3\xa9\xf0\x9f\x98\x80\"]", true},
        {"empty text", "", false},
        {"blanks only", " \n ", false},
        {"raw tab in a string", "\"a\tb\"", false},
        {"raw LF in a string", "\"a\nb\"", false},
        {"leading zero", "01", false},
        {"full stop without digits", "1.", false},
        {"exponent without digits", "1e", false},
        {"exponent sign without digits", "1e+", false},
        {"lone minus sign", "-", false},
        {"plus sign", "+1", false},
        {"fraction without integer", ".5", false},
        {"short word", "tru", false},
        {"word with a letter after it", "truex", false},
        {"capitalised word", "True", false},
        {"missing comma", "[1 2]", false},
        {"trailing comma in an array", "[1,]", false},
        {"trailing comma in an object", R"({"a":1,})", false},
        {"second top-level value", "1 2", false},
        {"second top-level container", "{}{}", false},
        {"missing colon", R"({"a" 1})", false},
        {"number as key", "{1:2}", false},
        {"unclosed string", R"("abc)", false},
        {"unknown escape", R"("\x")", false},
        {"short unicode escape", R"("\u12")", false},
        {"bad hex digit", R"("\u12G4")", false},
        {"mismatched brackets", "[1}", false},
        {"close before open", "]", false},
        {"unclosed array", "[1,[2]", false},
        {"no-break space around", "\xc2\xa0[1]", false},
        {"byte order mark", "\xef\xbb\xbf{}", false},
        {"NUL after the value", QByteArray("[]\0", 3), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The explicit QByteArray selects the byte overload; the next line runs the same text
        // through the UTF-16 overload.
        EXPECT_EQ(JSONFormatter::isValid(QByteArray(row.text)), row.valid);
        EXPECT_EQ(JSONFormatter::isValid(JSONReference::decodeUTF8(row.text)), row.valid);
        EXPECT_EQ(JSONReference::isValid(row.text), row.valid) << "the reference disagrees";
    }
}

TEST(JSONFormatter, NestingStopsAtMaxDepth)
{
    // 512 open brackets at once is the deepest accepted; 513 is refused.
    const QByteArray deepest = repeated("[", 512) + repeated("]", 512);
    const QByteArray tooDeep = repeated("[", 513) + repeated("]", 513);
    // 511 objects plus the innermost array make 512 levels, so objects count toward depth just as
    // arrays do.
    const QByteArray deepObjects = repeated("{\"k\":", 511) + "[]" + repeated("}", 511);
    EXPECT_TRUE(JSONFormatter::isValid(QByteArray(deepest)));
    EXPECT_TRUE(JSONFormatter::isValid(QByteArray(deepObjects)));
    EXPECT_FALSE(JSONFormatter::isValid(QByteArray(tooDeep)));
    // 513 opens with no closes are refused too, whether for depth or for being unclosed.
    EXPECT_FALSE(JSONFormatter::isValid(QByteArray(repeated("[", 513))));
    // Wrapping the deepest accepted array in one object makes 513 levels.
    EXPECT_FALSE(JSONFormatter::isValid(QByteArray("{\"k\":" + deepest + "}")));
    // The pretty printer keeps the same limit, printing 512 levels and refusing 513.
    EXPECT_TRUE(JSONFormatter::prettyPrintUTF8(deepest, 4).has_value());
    EXPECT_FALSE(JSONFormatter::prettyPrintUTF8(tooDeep, 4).has_value());
    // Depth is about what is open at once, not how many containers there are.
    EXPECT_TRUE(JSONFormatter::isValid(QByteArray("[" + repeated("[[]],", 1000) + "1]")));
}

TEST(JSONFormatter, TokenizeTable)
{
    struct Row {
        const char* name;
        QString text;
        qsizetype offset;
        std::optional<QList<JSONToken>> tokens;
    };
    // Worked example for the first row: the emoji is two UTF-16 units, so its quoted string spans
    // 4 units, 1..5, and becomes {11, 15} with the offset of 10. The tokenizer only lexes: order
    // goes unchecked, and "01" and "false1" split into separate tokens rather than failing. It
    // refuses an unclosed string, a letter straight after a word, a lone minus, non-ASCII outside
    // strings and a form feed.
    const Row rows[] = {
        {"positions in UTF-16 units, offset added",
         QString::fromUtf8("[\"\xf0\x9f\x98\x80\", -1.5e3 ,true]"), 10,
         QList<JSONToken>{{Kind::beginArray, {10, 11}},
                          {Kind::string, {11, 15}},
                          {Kind::comma, {15, 16}},
                          {Kind::number, {17, 23}},
                          {Kind::comma, {24, 25}},
                          {Kind::literal, {25, 29}},
                          {Kind::endArray, {29, 30}}}},
        {"object punctuation", u"{\"a\\\"b\":null}"_s, 0,
         QList<JSONToken>{{Kind::beginObject, {0, 1}},
                          {Kind::string, {1, 7}},
                          {Kind::colon, {7, 8}},
                          {Kind::literal, {8, 12}},
                          {Kind::endObject, {12, 13}}}},
        {"order is not checked", u"]]:"_s, 0,
         QList<JSONToken>{
             {Kind::endArray, {0, 1}}, {Kind::endArray, {1, 2}}, {Kind::colon, {2, 3}}}},
        {"a leading zero ends the number", u"01"_s, 0,
         QList<JSONToken>{{Kind::number, {0, 1}}, {Kind::number, {1, 2}}}},
        {"nothing is checked after a word", u"false1"_s, 0,
         QList<JSONToken>{{Kind::literal, {0, 5}}, {Kind::number, {5, 6}}}},
        {"blanks only", u" \t\r\n"_s, 0, QList<JSONToken>{}},
        {"unclosed string", u"[\"a"_s, 0, std::nullopt},
        {"letter after a word", u"nullx"_s, 0, std::nullopt},
        {"lone minus sign", u"[-]"_s, 0, std::nullopt},
        {"non-ASCII outside a string", u"[1]\u00e9"_s, 0, std::nullopt},
        {"form feed between tokens", u"[1,\f2]"_s, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A refused text gives nullopt, so the optional comparison checks refusal and tokens in
        // one step.
        EXPECT_EQ(JSONFormatter::tokenize(row.text, row.offset), row.tokens);
    }
}

TEST(JSONFormatter, PrettyPrintTable)
{
    struct Row {
        const char* name;
        QString text;
        int indent;
        std::optional<QString> printed;
    };
    // Only an array or object prints: bare scalars are refused even though isValid accepts them.
    // Scalars are copied as spelled, empty containers print as {} or [] even with blanks inside,
    // and an indent of zero or less puts no spaces before lines.
    const Row rows[] = {
        {"keys keep their order", uR"({"b":1,"a":[1,2]})"_s, 4, uR"({
    "b": 1,
    "a": [
        1,
        2
    ]
})"_s},
        {"array of numbers", u"[1,2]"_s, 4, u"[\n    1,\n    2\n]"_s},
        {"empty object", u"{}"_s, 4, u"{}"_s},
        {"empty array with blanks inside", u"[ \n ]"_s, 4, u"[]"_s},
        {"member holding an empty object", uR"({"a":{}})"_s, 4, u"{\n    \"a\": {}\n}"_s},
        {"empty containers in an array", u"[[],{}]"_s, 4, u"[\n    [],\n    {}\n]"_s},
        {"existing layout is replaced", u"{ \"a\" :\t[ 1 ,\r\n 2 ] }"_s, 2,
         u"{\n  \"a\": [\n    1,\n    2\n  ]\n}"_s},
        {"scalars spelled as they stand", uR"([1.0E+2,-0,"\u00e9\/",null])"_s, 4, uR"([
    1.0E+2,
    -0,
    "\u00e9\/",
    null
])"_s},
        {"non-ASCII text kept", u"[\"\u00e9\U0001F600\"]"_s, 4,
         u"[\n    \"\u00e9\U0001F600\"\n]"_s},
        {"indent 0", u"[1,[2]]"_s, 0, u"[\n1,\n[\n2\n]\n]"_s},
        {"negative indent counts as 0", u"[1]"_s, -3, u"[\n1\n]"_s},
        {"blank lines around are dropped", u"\n\n  [1]  \n\n"_s, 4, u"[\n    1\n]"_s},
        {"Unicode white space around is dropped", u"\u2028\u00a0\u3000[1]\u2029\u0085"_s, 4,
         u"[\n    1\n]"_s},
        {"already formatted input comes back unchanged", u"[\n    1\n]"_s, 4, u"[\n    1\n]"_s},
        {"bare number", u"42"_s, 4, std::nullopt},
        {"bare string", u"\"s\""_s, 4, std::nullopt},
        {"bare word", u"true"_s, 4, std::nullopt},
        {"empty text", QString(), 4, std::nullopt},
        {"white space only", u" \u00a0\n"_s, 4, std::nullopt},
        {"trailing comma", u"[1,]"_s, 4, std::nullopt},
        {"unclosed", u"{\"a\":1"_s, 4, std::nullopt},
        {"text after the value", u"[1] x"_s, 4, std::nullopt},
        {"second value", u"[1][2]"_s, 4, std::nullopt},
        {"Unicode white space between tokens", u"[1,\u00a02]"_s, 4, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JSONFormatter::prettyPrint(row.text, row.indent), row.printed);
        // The UTF-8 path must refuse exactly the same rows and, where it prints, give the UTF-8
        // encoding of the UTF-16 result.
        const auto bytes = JSONFormatter::prettyPrintUTF8(row.text.toUtf8(), row.indent);
        EXPECT_EQ(bytes.has_value(), row.printed.has_value());
        if (bytes && row.printed) {
            EXPECT_EQ(*bytes, row.printed->toUtf8());
        }
    }
}

// The pretty printer trims exactly what QChar::isSpace calls white space, for every code point.
TEST(JSONFormatter, TrimsTheWholeUnicodeWhiteSpaceSet)
{
    int trimmed = 0;
    for (char32_t c = 1; c <= 0x10ffff; ++c) {
        // Surrogates are not code points on their own, so they are skipped.
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        const auto units = QChar::fromUcs4(c); // QString::fromUcs4 would drop U+FEFF
        const QString around = QStringView(units).toString();
        // The same character goes on both sides, so trimming must handle it at the start and at
        // the end.
        const QString text = around + u"[]"_s + around;
        const bool isSpace = QChar::isSpace(c);
        // Any character left around [] is refused, so printing succeeds exactly when the character
        // counts as white space.
        ASSERT_EQ(JSONFormatter::prettyPrint(text, 4).has_value(), isSpace)
            << "U+" << std::hex << unsigned(c);
        trimmed += isSpace;
    }
    EXPECT_EQ(trimmed, 25); // 6 ASCII and 19 further Unicode separators and breaks
}

TEST(JSONFormatter, InputSizeLimitCountsUTF8BytesBeforeTrimming)
{
    const qsizetype max = JSONFormatter::maxPrettyPrintBytes;
    // 5,242,880 is 5 × 1024 × 1024 bytes.
    ASSERT_EQ(max, 5'242'880);
    const auto stringDocument = [](qsizetype bytes) -> QByteArray {
        // Two brackets and two quotes plus bytes - 4 letters make a document of exactly bytes
        // bytes.
        return "[\"" + QByteArray(bytes - 4, 'a') + "\"]";
    };
    EXPECT_TRUE(JSONFormatter::prettyPrintUTF8(stringDocument(max), 4));
    EXPECT_FALSE(JSONFormatter::prettyPrintUTF8(stringDocument(max + 1), 4));
    EXPECT_TRUE(JSONFormatter::prettyPrint(QString::fromUtf8(stringDocument(max)), 4));
    EXPECT_FALSE(JSONFormatter::prettyPrint(QString::fromUtf8(stringDocument(max + 1)), 4));

    // Three bytes of array plus max - 3 spaces make exactly max, so trailing blanks count toward
    // the limit even though they are trimmed.
    const QByteArray padded = "[1]" + QByteArray(max - 3, ' ');
    EXPECT_TRUE(JSONFormatter::prettyPrintUTF8(padded, 4));
    EXPECT_FALSE(JSONFormatter::prettyPrintUTF8(QByteArray(padded + ' '), 4));

    // Unicode blanks trimmed off either end still count, in bytes: U+00A0 takes two.
    const QString blanks((max - 4) / 4, u'\u00a0');
    // Worked example: (max - 4) / 4 = 1,310,719 no-break spaces of two bytes each give 2,621,438
    // bytes per side, and with the four bytes of "[1] " the total is exactly max.
    const QString surrounded = blanks + u"[1] "_s + blanks;
    ASSERT_EQ(surrounded.toUtf8().size(), max);
    EXPECT_TRUE(JSONFormatter::prettyPrint(surrounded, 4));
    EXPECT_FALSE(JSONFormatter::prettyPrint(QString(surrounded + u' '), 4));

    // Two bytes per "é": the limit counts bytes, not the (half as many) UTF-16 units.
    const auto accents = [](qsizetype bytes) -> QString {
        // (bytes - 4) / 2 two-byte characters plus four ASCII bytes give bytes bytes whenever
        // bytes is even, in about half as many UTF-16 units.
        return u"[\""_s + QString((bytes - 4) / 2, u'\u00e9') + u"\"]"_s;
    };
    ASSERT_EQ(accents(max + 2).toUtf8().size(), max + 2);
    EXPECT_TRUE(JSONFormatter::prettyPrint(accents(max), 4));
    EXPECT_FALSE(JSONFormatter::prettyPrint(accents(max + 2), 4));
}

// The UTF-16 path counts the bytes each unit stands for, sixteen or eight units at a time and
// one by one at the end: every UTF-8 length, alone and mixed, at the edge of the limit.
TEST(JSONFormatter, InputSizeLimitCountsEveryUTF8Length)
{
    const qsizetype max = JSONFormatter::maxPrettyPrintBytes;
    const struct {
        const char* name;
        QString piece;
    } rows[] = {
        {"one byte", u"a"_s},
        {"two bytes", u"\u00e9"_s},
        {"three bytes", u"\u20ac"_s},
        {"four bytes, a surrogate pair", u"\U0001F600"_s},
        {"all four, with a unit left over", u"a\u00e9\u20ac\U0001F600b"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype pieceBytes = row.piece.toUtf8().size();
        // The text is filled with as many whole pieces as fit in max - 4 bytes and topped up with
        // one-byte x characters to reach max exactly. For the mixed piece of 11 bytes that is
        // 476,625 pieces and one x; for the four-byte piece no x is needed.
        const qsizetype pieces = (max - 4) / pieceBytes;
        const QString inside =
            row.piece.repeated(pieces) + QString(max - 4 - pieces * pieceBytes, u'x');
        const QString exact = QString(u"[\""_s + inside + u"\"]"_s);
        ASSERT_EQ(exact.toUtf8().size(), max);
        EXPECT_TRUE(JSONFormatter::prettyPrint(exact, 4));
        // One more piece, of any UTF-8 length, pushes the total over the limit.
        EXPECT_FALSE(
            JSONFormatter::prettyPrint(QString(u"[\""_s + inside + row.piece + u"\"]"_s), 4));
    }
}

// A one-element array prints as its indent-0 size plus the indent, which puts the output limit
// at an exact indent; both paths count the limit and the output in UTF-8 bytes.
TEST(JSONFormatter, OutputLimitTable)
{
    // 124,998 two-byte characters make 249,996 bytes, so with brackets and quotes the input is
    // 250,000 bytes in 125,002 UTF-16 units.
    const QByteArray accents = QByteArray("\xc3\xa9").repeated(124'998);
    struct Row {
        const char* name;
        QByteArray input;
        qsizetype limit;
    };
    // The rows pin the output limit: at least 4,000,000, otherwise 20 times the trimmed input
    // size, and at most maxPrettyPrintOutputBytes. The last row's 400,000 trailing spaces are
    // trimmed, so its tiny input gets the floor.
    const Row rows[] = {
        {"small input: the floor of 4,000,000", "[1]", 4'000'000},
        {"input of 250,000 bytes: 20 times its size", "[1" + QByteArray(249'997, ' ') + "]",
         5'000'000},
        {"250,000 bytes in half as many UTF-16 units", "[\"" + accents + "\"]", 5'000'000},
        {"input of 5,000,000 bytes: the ceiling", "[1" + QByteArray(4'999'997, '\n') + "]",
         JSONFormatter::maxPrettyPrintOutputBytes},
        {"blanks trimmed off do not count", "[1]" + QByteArray(400'000, ' '), 4'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto flat = JSONFormatter::prettyPrintUTF8(row.input, 0);
        ASSERT_TRUE(flat);
        // Worked example: "[1]" printed with indent 0 is the 5 bytes "[\n1\n]", so an indent of
        // 3,999,995 makes the output exactly 4,000,000.
        const int fits = int(row.limit - flat->size());
        const auto printed = JSONFormatter::prettyPrintUTF8(row.input, fits);
        ASSERT_TRUE(printed);
        EXPECT_EQ(printed->size(), row.limit);
        // One more indent byte puts the output one over the limit.
        EXPECT_FALSE(JSONFormatter::prettyPrintUTF8(row.input, fits + 1));

        const QString text = QString::fromUtf8(row.input);
        // The UTF-16 path must find the same limit and measure its output in UTF-8 bytes, or the
        // two-byte row would get a different fits.
        const auto printedText = JSONFormatter::prettyPrint(text, fits);
        ASSERT_TRUE(printedText);
        EXPECT_EQ(printedText->toUtf8(), *printed);
        EXPECT_FALSE(JSONFormatter::prettyPrint(text, fits + 1));
    }
    // Huge indents are refused by the limit, not multiplied into an allocation.
    EXPECT_FALSE(JSONFormatter::prettyPrintUTF8(QByteArray(repeated("[", 500) + repeated("]", 500)),
                                                std::numeric_limits<int>::max()));
    // Even a single indented line at the largest int indent goes over every limit, so it is
    // refused without building the text.
    EXPECT_FALSE(JSONFormatter::prettyPrintUTF8("[[1]]", std::numeric_limits<int>::max()));
}

// Random texts built from JSON's pieces, some whole and some broken.
class JSONTextGenerator {
public:
    // A fixed seed gives the same sequence of texts on every run, so a failure can be reproduced.
    explicit JSONTextGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    QByteArray validValue(int depth)
    {
        // Cases 5 and 6 build arrays and case 7 an object; above depth 6 only scalars and empty
        // containers are drawn, which bounds the recursion.
        const int choice = pick(depth > 6 ? 5 : 8);
        switch (choice) {
        case 0:
            return pickFrom({"0", "-0", "12", "-3.25", "1e9", "2E-3", "0.5e+10", "1234567890123"});
        case 1:
            return pickFrom({R"("")", R"("a b")", R"("\"\\\/\b\f\n\r\t")",
                             R"("\u00e9\uD83D\ude00")", "\"\xc3\xa9\xe2\x82\xac\"", R"("[{,:}]")"});
        case 2:
            return pickFrom({"true", "false", "null"});
        case 3:
            return "[]";
        case 4:
            return "{}";
        case 5:
        case 6: {
            QByteArray out = "[" + blanks();
            // Zero to four elements, each followed by random blanks and separated by commas that
            // may have blanks after them.
            const int count = pick(5);
            for (int i = 0; i < count; ++i)
                out += (i ? "," + blanks() : QByteArray()) + validValue(depth + 1) + blanks();
            return out + "]";
        }
        default: {
            QByteArray out = "{" + blanks();
            const int count = pick(5);
            for (int i = 0; i < count; ++i) {
                out += (i ? "," + blanks() : QByteArray()) +
                       pickFrom({R"("k")", R"("")", R"("a\"")"}) + blanks() + ":" + blanks() +
                       validValue(depth + 1) + blanks();
            }
            return out + "}";
        }
        }
    }

    // A valid document with a few bytes inserted, deleted or replaced.
    QByteArray mutated(QByteArray text)
    {
        // Mutations use JSON punctuation, digits, letters of the literals, control bytes and a
        // lone UTF-8 lead byte.
        static const char pieces[] = "{}[]:,\"\\ \t\n\r-+.eE0123456789tfnurlsax\x01\x7f\xc3";
        // One to three edits; the loop stops early on an empty text because the position below is
        // taken modulo the length.
        const int edits = 1 + pick(3);
        for (int i = 0; i < edits && !text.isEmpty(); ++i) {
            // The position is always below the current length, so inserts never land at the very
            // end.
            const qsizetype at = qsizetype(m_random() % quint64(text.size()));
            // sizeof - 1 leaves out the terminating NUL.
            const char piece = pieces[pick(int(sizeof pieces) - 1)];
            switch (pick(3)) {
            case 0:
                text.insert(at, piece);
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                text[at] = piece;
                break;
            }
        }
        return text;
    }

    // Returns a value from 0 to count - 1; count must be positive.
    int pick(int count) { return int(m_random() % unsigned(count)); }

private:
    QByteArray pickFrom(std::initializer_list<const char*> choices)
    {
        return *(choices.begin() + pick(int(choices.size())));
    }
    // Three of the seven choices are empty, so most joins have no blank at all.
    QByteArray blanks() { return pickFrom({"", "", "", " ", "\n", "\t", "\r\n  "}); }

    std::mt19937 m_random;
};

TEST(JSONFormatter, IsValidAgreesWithTheGrammarOnRandomTexts)
{
    JSONTextGenerator generator(20240611);
    int validCount = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray whole = generator.validValue(0);
        // Every fourth text stays whole and the rest are mutated, so both valid and invalid texts
        // are common.
        const QByteArray text = i % 4 == 0 ? whole : generator.mutated(whole);
        SCOPED_TRACE(text.toStdString());
        const bool expected = JSONReference::isValid(text);
        ASSERT_EQ(JSONFormatter::isValid(QByteArray(text)), expected);
        const QString units = JSONReference::decodeUTF8(text);
        // Decoding may change invalid bytes, so the UTF-16 verdict is compared with the reference
        // on the re-encoded text, not on the original bytes.
        ASSERT_EQ(JSONFormatter::isValid(units), JSONReference::isValid(units.toUtf8()));
        const auto tokens = JSONFormatter::tokenize(units);
        ASSERT_EQ(tokens && JSONReference::isValidTokenSequence(*tokens),
                  JSONReference::isValid(units.toUtf8()));
        validCount += expected;
    }
    // Both kinds must be well represented for the agreement to mean anything.
    EXPECT_GT(validCount, 5000);
    EXPECT_LT(validCount, 15000);
}

TEST(JSONFormatter, PrettyPrintedOutputIsValidStableAndKeepsTheContent)
{
    JSONTextGenerator generator(7);
    int printedCount = 0;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray text = generator.validValue(0);
        SCOPED_TRACE(text.toStdString());
        const auto printed = JSONFormatter::prettyPrintUTF8(text, 4);
        // Generated values never start with blanks, so a text prints exactly when its top level is
        // a container.
        ASSERT_EQ(printed.has_value(), text.startsWith('[') || text.startsWith('{'));
        if (!printed)
            continue;
        ++printedCount;
        EXPECT_TRUE(JSONFormatter::isValid(QByteArray(*printed)));
        // With layout stripped, the printed output and the input must hold the same tokens.
        EXPECT_EQ(JSONReference::withoutLayout(*printed), JSONReference::withoutLayout(text));
        // Reprinting the output must return it unchanged.
        EXPECT_EQ(JSONFormatter::prettyPrintUTF8(*printed, 4), printed);
        EXPECT_FALSE(printed->endsWith('\n'));
    }
    // At depth 0, five of the eight choices are containers, about 3,125 of 5,000 texts, well above
    // the bound.
    EXPECT_GT(printedCount, 2500);
}

} // namespace
