/*
 * Checks which add-ons are offered for a selection or a link, and with what input and anchor
 * range. offered takes the add-on files, the text, the selection and an optional link under the
 * pointer. It returns one request per add-on whose input kind is present and whose show-when
 * pattern, if any, matches. The expected lists keep the order of the files given.
 */
#include "QuendrilCore/addons/AddOnRequest.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Each test add-on lives under /addons/ and is named after its file. showWhen defaults to no
// pattern, and such an add-on is offered for any input of its kind.
AddOnFile file(const QString& name, AddOn::Input input, std::optional<QString> showWhen = {})
{
    return {u"/addons/"_qs + name, AddOn{name, input, std::move(showWhen)}};
}

// The pattern is anchored at both ends, so it accepts only a whole run of lower-case letters, and
// '123' leaves Shout out.
const AddOnFile shout = file(u"Shout"_qs, AddOn::Input::selection, u"^[a-z]+$"_qs);
const AddOnFile upper = file(u"Upper"_qs, AddOn::Input::selection);
const AddOnFile echoLink = file(u"Echo Link"_qs, AddOn::Input::link);
// The pattern matches example.org but not other.net, which is why Example never appears for the
// second link.
const AddOnFile onlyExample = file(u"Example"_qs, AddOn::Input::link, u"example\\.org"_qs);

// Each request as "name: input @lower-upper".
QStringList described(const QList<AddOnRequest>& requests)
{
    QStringList out;
    for (const AddOnRequest& request : requests)
        out << u"%1: %2 @%3-%4"_qs.arg(request.file.addOn.name, request.input)
                   .arg(request.anchor.lower)
                   .arg(request.anchor.upper);
    return out;
}

} // namespace

TEST(AddOnRequest, OffersTheAddOnsWhoseInputIsThereAndMatches)
{
    const QString text = u"hello 123\nsee https://example.org/a and http://other.net/\n"_qs;
    const qsizetype link = text.indexOf(u"https");
    const qsizetype other = text.indexOf(u"http://");
    const FoundLink underPointer{{link, 21}, QUrl(u"https://example.org/a"_qs)};
    const QList<AddOnFile> all = {shout, upper, echoLink, onlyExample};
    const struct {
        const char* name;
        TextRange selection;
        std::optional<FoundLink> pointer;
        QStringList expected;
    } rows[] = {
        {"lower-case word: both selection add-ons",
         {0, 5},
         {},
         {u"Shout: hello @0-5"_qs, u"Upper: hello @0-5"_qs}},
        {"digits: the pattern leaves Shout out", {6, 9}, {}, {u"Upper: 123 @6-9"_qs}},
        {"caret alone: nothing", {2, 2}, {}, {}},
        {"link under the pointer wins over the selection's",
         {other, other},
         underPointer,
         {u"Echo Link: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21),
          u"Example: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21)}},
        {"caret just after a link touches it",
         {other + 17, other + 17},
         {},
         {u"Echo Link: http://other.net/ @%1-%2"_qs.arg(other).arg(other + 17)}},
        {"selection over a link: selection and link add-ons",
         {link, link + 8},
         {},
         {u"Upper: https:// @%1-%2"_qs.arg(link).arg(link + 8),
          u"Echo Link: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21),
          u"Example: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21)}},
        {"selection past the end is clamped; its first link counts",
         {6, 900},
         {},
         {u"Upper: %1 @6-%2"_qs.arg(text.mid(6)).arg(text.size()),
          u"Echo Link: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21),
          u"Example: https://example.org/a @%1-%2"_qs.arg(link).arg(link + 21)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // In the clamped row, 6-900 becomes 6 to the end of the text. Only the first link inside
        // it is offered, not the second.
        EXPECT_EQ(described(AddOnRequest::offered(all, text, row.selection, row.pointer)),
                  row.expected);
    }
}

TEST(AddOnRequest, ASelectionOverTheLimitIsNeverOffered)
{
    // The text is one character over AddOn::maxInput. Selecting all of it offers nothing, while
    // dropping the first character brings it exactly to the limit, and both selection add-ons
    // accept that, since Shout's pattern matches a run of a's.
    QString text(AddOn::maxInput + 1, u'a');
    const QList<AddOnFile> files = {shout, upper};
    EXPECT_TRUE(AddOnRequest::offered(files, text, {0, text.size()}, {}).isEmpty());
    const QList<AddOnRequest> atLimit = AddOnRequest::offered(files, text, {1, text.size()}, {});
    ASSERT_EQ(atLimit.size(), 2);
    EXPECT_EQ(atLimit[0].input.size(), AddOn::maxInput);
}
