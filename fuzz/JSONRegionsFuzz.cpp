// The region finder over arbitrary text: every region is one valid value on its own lines, and
// a limit only filters what the search without one finds.
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/json/JSONRegions.h"

#include <QStringDecoder>

#include <cstdlib>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first four bytes choose the limit, so shorter input has nothing to test.
    if (size < 4)
        return 0;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // ConvertInitialBom drops a leading byte order mark before the search sees the text.
    const QString text = decoder(QByteArrayView(data + 4, qsizetype(size - 4)));
    const QList<TextRange> regions = JSONRegions::find(text);

    qsizetype previousEnd = 0;
    for (const TextRange& region : regions) {
        check(previousEnd <= region.lower && region.lower < region.upper);
        check(region.upper <= text.size());
        check(text[region.lower] == u'{' || text[region.lower] == u'[');
        qsizetype lineStart = region.lower;
        // Only spaces and tabs may stand between a region and the start of its line.
        while (lineStart > 0 && (text[lineStart - 1] == u' ' || text[lineStart - 1] == u'\t'))
            --lineStart;
        check(lineStart == 0 || text[lineStart - 1] == u'\n');
        check(region.upper == text.size() || text[region.upper] == u'\n');
        check(JSONFormatter::isValid(QStringView(text).sliced(region.lower, region.length())));
        previousEnd = region.upper;
    }

    const qsizetype lower = qsizetype(data[0] | (data[1] << 8)) % (text.size() + 1);
    // Upper may run past the text's end. For example, with 10 units and bytes giving 7 and 9, the
    // limit is 7 to 16.
    const qsizetype upper = lower + qsizetype(data[2] | (data[3] << 8)) % (text.size() + 1);
    QList<TextRange> expected;
    for (const TextRange& region : regions) {
        // A region that merely touches the limit at one end still counts as inside it.
        if (region.lower <= upper && region.upper >= lower)
            expected.append(region);
    }
    check(JSONRegions::find(text, TextRange{lower, upper}) == expected);
    return 0;
}
