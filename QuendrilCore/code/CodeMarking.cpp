/*
 * Computes the edits for fencing and unfencing code as an EditResult: the range to replace, its
 * replacement and the selection afterwards. `block` finds the fenced block under the selection's
 * start through `FencedBlocks::find`. `mark` either rewrites that block's opening fence or wraps
 * the selection's whole lines in new fences. `removeMarkers` swaps a block for its body. Replaced
 * ranges are positions in the text as given; selections are positions in the text after the edit.
 */
#include "QuendrilCore/code/CodeMarking.h"

#include "QuendrilCore/code/FencedBlocks.h"
#include "QuendrilCore/text/LineEditing.h"

namespace CodeMarking {

std::optional<FencedBlock> block(TextRange selection, QStringView text)
{
    const qsizetype s = selection.lower;
    for (const FencedBlock& b : FencedBlocks::find(text)) {
        const qsizetype end = b.closeFence ? b.closeFence->end() : b.body.end();
        // Both ends are inclusive, so a cursor just after the closing fence still finds the block.
        if (b.openFence.location <= s && s <= end)
            return b;
    }
    return std::nullopt;
}

EditResult mark(QStringView text, TextRange selection, CodeLanguage language)
{
    QString fence = QStringLiteral("```");
    fence.append(codeLanguageValue(language));
    if (const auto b = block(selection, text)) {
        // Example: replacing the six-unit fence ```sql with ```bash, which is seven units, shifts
        // the body by one; any indentation before the fence stays as it is.
        const qsizetype shift = fence.size() - b->openFence.length;
        return {{b->openFence.range(), fence}, {b->body.location + shift, b->body.end() + shift}};
    }
    const TextRange lines = LineEditing::linesBlock(text, selection);
    QString body = text.sliced(lines.lower, lines.length()).toString();
    // A lone CR, U+0085 and the Unicode separators end a line here too; the closing fence needs a
    // line break of its own either way, or it fuses with the next line and the block never closes.
    QStringView closing = u"```\n";
    if (body.isEmpty() || !LineEditing::isLineTerminator(body.back())) {
        body.append(u'\n');
        closing = u"```";
    }
    // The +1 is the line break after the fence. Example: the line `ls\n` at position 0, marked as
    // bash, becomes ```bash\nls\n```\n, and the selection runs from 8 to 11.
    const qsizetype bodyStart = lines.lower + fence.size() + 1;
    QString replacement = fence;
    replacement.append(u'\n').append(body).append(closing);
    return {{lines, replacement}, {bodyStart, bodyStart + body.size()}};
}

std::optional<EditResult> removeMarkers(QStringView text, TextRange selection)
{
    const auto b = block(selection, text);
    if (!b)
        return std::nullopt;
    // Starts at the start of the fence's line, so indentation before the opening fence is removed
    // too; the closing line is taken together with its line break.
    const qsizetype start = LineEditing::lineRange(text, b->openFence.location).lower;
    QStringView body = text.sliced(b->body.location, b->body.length);
    qsizetype end = b->body.end();
    if (b->closeFence) {
        const TextRange closingLine = LineEditing::lineRange(text, b->closeFence->location);
        end = closingLine.upper;
        const bool closingEndsLine =
            !closingLine.isEmpty() && LineEditing::isLineTerminator(text[end - 1]);
        // A closing fence on the text's last line leaves no line break after the block, so the
        // body's final `\n` or `\r\n` is dropped to keep it that way.
        if (!closingEndsLine && body.endsWith(u'\n'))
            body.chop(body.endsWith(u"\r\n") ? 2 : 1);
    }
    return EditResult{{{start, end}, body.toString()}, {start, start + body.size()}};
}

} // namespace CodeMarking
