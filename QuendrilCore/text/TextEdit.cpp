/*
 * Builds the edited text in one pass: the text before the range, then the replacement, then the
 * text after the range.
 */
#include "QuendrilCore/text/TextEdit.h"

QString TextEdit::applied(QStringView text) const
{
    Q_ASSERT(0 <= range.lower && range.lower <= range.upper && range.upper <= text.size());
    QString result;
    result.reserve(text.size() + changeInLength());
    result.append(text.first(range.lower));
    result.append(replacement);
    result.append(text.sliced(range.upper));
    return result;
}
