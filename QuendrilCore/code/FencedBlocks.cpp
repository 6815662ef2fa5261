/*
 * Scans the text one line at a time, trimming each line and counting its leading backticks; lines
 * with fewer than three are skipped. One optional block in progress carries the state across
 * lines. It opens on the first fence line and closes on the next line made only of backticks, when
 * its body length is set and it is stored. A block still open at the end takes the rest of the
 * text as its body.
 */
#include "QuendrilCore/code/FencedBlocks.h"

#include "QuendrilCore/text/LineEditing.h"

namespace FencedBlocks {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The line's content without its line terminator and its surrounding spaces and tabs.
TextSpan trimmedContent(QStringView text, TextRange line)
{
    qsizetype lower = line.lower, upper = line.upper;
    // A loop rather than a single step, so both units of a CRLF are dropped. Example: `  ```sql
    // \n` trims to the span of ```sql.
    while (upper > lower && LineEditing::isLineTerminator(text[upper - 1]))
        --upper;
    while (lower < upper && isSpaceOrTab(text[lower]))
        ++lower;
    while (upper > lower && isSpaceOrTab(text[upper - 1]))
        --upper;
    return {lower, upper - lower};
}

qsizetype backtickRun(QStringView content)
{
    qsizetype n = 0;
    while (n < content.size() && content[n] == u'`')
        ++n;
    return n;
}

} // namespace

QList<FencedBlock> find(QStringView text)
{
    QList<FencedBlock> blocks;
    std::optional<FencedBlock> open;
    for (qsizetype position = 0; position < text.size();) {
        const TextRange line = LineEditing::lineRange(text, position);
        position = line.upper;
        const TextSpan fence = trimmedContent(text, line);
        const QStringView content = text.sliced(fence.location, fence.length);
        const qsizetype run = backtickRun(content);
        if (run < 3)
            continue;
        if (!open) {
            // The body starts right after the fence line's terminator with length 0; the length is
            // filled in when the block closes or the text ends.
            open = FencedBlock{language(content.sliced(run).trimmed()), fence, {line.upper, 0}, {}};
        } else if (run == content.size()) {
            open->body.length = line.lower - open->body.location;
            open->closeFence = fence;
            blocks.append(*open);
            open.reset();
        }
    }
    if (open) {
        open->body.length = text.size() - open->body.location;
        blocks.append(*open);
    }
    return blocks;
}

std::optional<CodeLanguage> language(QStringView afterBackticks)
{
    // Splits on spaces only, so ```Bash extra gives `bash`; an empty or all-space remainder gives
    // none.
    const auto pieces = afterBackticks.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString word = pieces.front().toString().toLower();
    if (word == u"bash" || word == u"sh" || word == u"shell" || word == u"zsh")
        return CodeLanguage::bash;
    if (word == u"sql")
        return CodeLanguage::sql;
    return std::nullopt;
}

} // namespace FencedBlocks
