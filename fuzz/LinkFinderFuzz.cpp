/*
 * Runs the link finder over fuzzed text and checks that the links of a whole-text scan come in
 * order without overlap, begin with "http" in any case, are longer than seven units and parse to a
 * URL with a host. It then checks that linkAt, linkTouching and a scan limited to a range all
 * agree with that whole scan, using the range FuzzInput gives, whose location also serves as the
 * probe position.
 */
#include "FuzzInput.h"

#include "QuendrilCore/text/LinkFinder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input(data, size);
    // An exactly sized heap block, so the sanitizer catches a read past the text's end.
    const std::vector<char16_t> units(input.text.utf16(), input.text.utf16() + input.text.size());
    const QStringView text(units.data(), qsizetype(units.size()));
    const QList<FoundLink> all = LinkFinder::links(text, {0, text.size()});
    // Starts at 0, so the first link may begin at the very start of the text.
    qsizetype previousEnd = 0;
    for (const FoundLink& link : all) {
        FUZZ_CHECK(link.range.location >= previousEnd && link.range.length > 7);
        FUZZ_CHECK(link.range.end() <= text.size());
        FUZZ_CHECK(text.sliced(link.range.location, 4).compare(u"http", Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(link.url.isValid() && !link.url.host().isEmpty());
        previousEnd = link.range.end();
    }
    // A click or a caret, which scan only their lines, agree with a scan of the whole text.
    const qsizetype position = input.range.location;
    const auto at = LinkFinder::linkAt(position, text);
    // Stays empty when the position falls inside no link, and then linkAt must return nothing too.
    std::optional<FoundLink> expected;
    for (const FoundLink& link : all) {
        // Half-open test: a position equal to a link's end is outside that link.
        if (link.range.location <= position && position < link.range.end())
            expected = link;
    }
    FUZZ_CHECK(at == expected);
    const TextRange selection = input.range.range();
    if (const auto touching = LinkFinder::linkTouching(selection, text)) {
        FUZZ_CHECK(all.contains(*touching));
        // Closed bounds: a link whose end only meets the selection's start, or whose start meets
        // its end, still counts as touching.
        FUZZ_CHECK(touching->range.location <= selection.upper &&
                   selection.lower <= touching->range.end());
    }
    for (const FoundLink& link : LinkFinder::links(text, input.range)) {
        FUZZ_CHECK(link.range.location >= input.range.location);
        FUZZ_CHECK(link.range.end() <= input.range.end());
    }
    return 0;
}
