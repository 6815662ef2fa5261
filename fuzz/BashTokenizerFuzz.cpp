/*
 * Runs the shared tokenizer fuzz harness on the Bash tokenizer, passing it whatever text and range
 * the harness supplies.
 */
#include "TokenizerFuzz.h"

#include "QuendrilCore/code/BashTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzTokenizer(data, size, [](QStringView text, TextSpan range) {
        return BashTokenizer::tokens(text, range);
    });
}
