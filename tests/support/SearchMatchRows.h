#pragma once

#include <QList>
#include <QString>

// The search's matching rule as a table, so that every way of searching (the index, the
// one-shot folder search, the command line) is held to the same answers: whether one sheet
// holding `text` matches `query`. Sheets live in a folder named "notes".
namespace SearchMatchRows {

struct Row {
    const char* name;
    QString text;
    QString query;
    bool matches;
};

inline const QList<Row>& rows()
{
    static const QList<Row> table = {
        {"plain query, accented capitals", u"Menu: CAFÉ NOIR"_qs, u"cafe"_qs, true},
        {"accented query, plain text", u"the Cafe on the corner"_qs, u"CAFÉ"_qs, true},
        {"combining mark in the text", u"cafe\u0301"_qs, u"Café"_qs, true},
        {"umlaut", u"Zürich HB"_qs, u"zurich"_qs, true},
        {"sharp s", u"STRASSE"_qs, u"straße"_qs, true},
        {"ligature", u"the \uFB01le"_qs, u"file"_qs, true},
        {"two words in any order", u"beta then alpha"_qs, u"alpha beta"_qs, true},
        {"two words, one missing", u"alpha only"_qs, u"alpha beta"_qs, false},
        {"phrase as written", u"in New York today"_qs, u"\"new york\""_qs, true},
        {"phrase with the words apart", u"New and York"_qs, u"\"new york\""_qs, false},
        {"phrase spaces count", u"new york"_qs, u"\"new  york\""_qs, false},
        {"term longer than the text", u"ab"_qs, u"abc"_qs, false},
        {"standalone accent keeps its word whole", u"London at"_qs, u"don\u00B4t"_qs, false},
        {"standalone accent finds itself", u"I don\u00B4t know"_qs, u"DON\u00B4T"_qs, true},
        {"path is not searched", u"text"_qs, u"notes"_qs, false},
    };
    return table;
}

} // namespace SearchMatchRows
