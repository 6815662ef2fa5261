/*
 * Runs the SQL tokenizer through the shared fuzzTokenizer checks, wrapping its tokens call as the
 * tokenizer.
 */
#include "TokenizerFuzz.h"

#include "QuendrilCore/code/SQLTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzTokenizer(data, size, [](QStringView text, TextSpan range) {
        return SQLTokenizer::tokens(text, range);
    });
}
