#pragma once

#include "QuendrilCore/code/CodeToken.h"
#include "QuendrilCore/code/CodeTokenKind.h"

#include <QList>
#include <QStringList>

namespace CodeTokenText {

// One row of a tokenizer's table: a block body and the tokens it colours, as `shown` prints them.
struct Row {
    const char* name;
    QString body;
    QStringList tokens;
};

// Tokens as "kind text" lines, so a table row reads as what gets coloured.
inline QStringList shown(QStringView text, const QList<CodeToken>& tokens)
{
    QStringList out;
    for (const CodeToken& token : tokens) {
        out << QString(codeTokenKindValue(token.kind) + u' ' +
                       text.sliced(token.range.location, token.range.length));
    }
    return out;
}

} // namespace CodeTokenText
