/*
 * Checks the add-on listing helpers: reading an add-on's header from the start of its file,
 * wording the log lines for skipped add-ons, and sorting add-ons by name. parseHeader returns a
 * nested result. The outer result fails only on a header problem. The inner optional is empty when
 * no name line is found, so each row asserts the outer value before comparing the name.
 */
#include "QuendrilCore/addons/AddOnListing.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using Problem = AddOn::HeaderProblem;

TEST(AddOnListing, ReadsTheHeaderFromTheFirstBytes)
{
    // A name line that starts past the first 4,096 bytes is never seen.
    const QByteArray padding = "# " + QByteArray(4096 - 3, 'x') + "\n";
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    } rows[] = {
        {"plain", "#!/bin/sh\n# name: Shout\ntr a-z A-Z\n", u"Shout"_qs},
        {"invalid UTF-8 around the header", "\xff\xfe\n# name: Caf\xc3\xa9 \xff\n",
         u"Caf\u00e9 \ufffd"_qs},
        {"name within the first 4,096 bytes", "# name: Early\n" + padding, u"Early"_qs},
        {"name after them", padding + "# name: Late\n", std::nullopt},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0",
                    10),
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = AddOnListing::parseHeader(row.bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->has_value() ? std::optional<QString>((*parsed)->name) : std::nullopt,
                  row.expected);
    }
    // A show-when pattern that does not compile fails the whole parse instead of yielding an
    // add-on, and the problem carries the offending pattern text.
    const auto faulty = AddOnListing::parseHeader("# name: Bad\n# show-when: (\n");
    ASSERT_FALSE(faulty.has_value());
    EXPECT_EQ(faulty.error(), (Problem{Problem::Kind::badPattern, u"("_qs}));
}

TEST(AddOnListing, LogLines)
{
    EXPECT_EQ(AddOnListing::skippedLine(u"shout.sh", {Problem::Kind::unknownInput, u"Text"_qs}),
              u"Add-on shout.sh skipped: unknown input: Text"_qs);
    EXPECT_EQ(AddOnListing::skippedLine(u"a b.py", {Problem::Kind::badPattern, u"(["_qs}),
              u"Add-on a b.py skipped: show-when does not compile: (["_qs);
    EXPECT_EQ(AddOnListing::notExecutableLine(u"no-exec.sh"),
              u"Add-on no-exec.sh skipped: not executable (chmod +x)"_qs);
}

TEST(AddOnListing, SortsByNameAsTheFileManagerDoes)
{
    QList<AddOnFile> files;
    // The expected order shows case being ignored (apple before Echo) and digit runs compared by
    // value (Item 9 before Item 10).
    for (const QString& name : {u"shout"_qs, u"Item 10"_qs, u"Echo"_qs, u"Item 9"_qs, u"apple"_qs})
        files.append({u"/f/"_qs + name, AddOn{name, AddOn::Input::selection, {}}});
    AddOnListing::sortByName(files);
    QStringList names;
    for (const AddOnFile& file : files)
        names << file.addOn.name;
    EXPECT_EQ(names,
              (QStringList{u"apple"_qs, u"Echo"_qs, u"Item 9"_qs, u"Item 10"_qs, u"shout"_qs}));
}
