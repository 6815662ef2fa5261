/*
 * Checks ThemeManager over a temporary Themes folder. The built-in themes are listed in a fixed
 * order, and JSON files merge over them by name; files that cannot be read are reported by file
 * name. select() matches names in any case and rereads files at each call, and writeExamples()
 * rewrites one JSON file per built-in into Themes/Examples. themeFile builds file contents from
 * Mariana with a chosen name and background, and describe reduces themes to "name background"
 * strings so that whole lists compare at once.
 */
#include "QuendrilPad/appearance/ThemeManager.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray themeFile(const char* name, const char* background = "#101010")
{
    Theme theme = BuiltInThemes::mariana();
    theme.name = QString::fromUtf8(name);
    theme.background = QString::fromUtf8(background);
    return theme.encodedPretty();
}

QStringList describe(const QList<Theme>& themes)
{
    QStringList names;
    for (const Theme& theme : themes)
        names << theme.name + u' ' + theme.background;
    return names;
}

// The built-ins in the order available() lists them: Paper, Mariana, Light, High Contrast.
const QStringList builtInNames = {"Paper #FBF8F1", "Mariana hsl(210, 15%, 22%)",
                                  "Light hsl(40, 20%, 98%)", "High Contrast #000000"};

class ThemeManagerTest : public TempDirTest {
protected:
    // Path only; the folder does not exist until a test creates it.
    QString themes() const { return temp.filePath("Themes"); }
};

} // namespace

TEST_F(ThemeManagerTest, OnlyBuiltInsWithoutFiles)
{
    // With no folder, the current theme is the built-in Paper and nothing is broken.
    ThemeManager missing(themes());
    EXPECT_EQ(missing.current(), BuiltInThemes::paper());
    const ThemeManager::Available none = missing.available();
    EXPECT_EQ(describe(none.themes), builtInNames);
    EXPECT_TRUE(none.broken.isEmpty());

    temp.mkdir("Themes");
    EXPECT_EQ(describe(ThemeManager(themes()).available().themes), builtInNames);
}

TEST_F(ThemeManagerTest, WritesTheExamplesAfresh)
{
    ThemeManager manager(themes());
    manager.writeExamples();
    temp.write("Themes/Examples/Paper.json", "edited by the user");
    // The second call overwrites the user's edit, so the examples always match the built-ins.
    manager.writeExamples();

    // Only the Examples folder is created; no theme files land at the top level.
    EXPECT_EQ(QDir(themes()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Examples"});
    EXPECT_EQ(QDir(themes() + "/Examples").entryList(QDir::Files, QDir::Name),
              (QStringList{"High Contrast.json", "Light.json", "Mariana.json", "Paper.json"}));
    for (const Theme& builtIn : BuiltInThemes::all()) {
        SCOPED_TRACE(builtIn.name.toStdString());
        const Result<Theme, ThemeError> example =
            Theme::decode(temp.read("Themes/Examples/" + builtIn.name + ".json"));
        ASSERT_TRUE(example.has_value());
        EXPECT_EQ(*example, builtIn);
    }
    // Being in a subfolder, the examples are not themes of their own.
    const ThemeManager::Available listed = manager.available();
    EXPECT_EQ(describe(listed.themes), builtInNames);
    EXPECT_TRUE(listed.broken.isEmpty());

    // A Themes "folder" that is a file cannot take the examples; nothing fails.
    temp.write("Blocked", "");
    // A plain file where the folder should be is left untouched, and the call returns normally.
    ThemeManager(temp.filePath("Blocked")).writeExamples();
    EXPECT_EQ(temp.read("Blocked"), QByteArray());
}

// A link in place of an example, or of the Examples folder, is never written through: the
// examples are written at every launch, and the link's target may be any file of the user's.
TEST_F(ThemeManagerTest, TheExamplesReplaceLinksInsteadOfWritingThroughThem)
{
    temp.write("elsewhere/victim.txt", "the user's own");
    temp.mkdir("Themes/Examples");
    ASSERT_TRUE(QFile::link(temp.filePath("elsewhere/victim.txt"),
                            temp.filePath("Themes/Examples/Paper.json")));
    // The link is replaced by a real file; its target keeps its contents.
    ThemeManager(themes()).writeExamples();
    EXPECT_EQ(temp.read("elsewhere/victim.txt"), QByteArray("the user's own"));
    EXPECT_FALSE(QFileInfo(temp.filePath("Themes/Examples/Paper.json")).isSymLink());
    EXPECT_EQ(Theme::decode(temp.read("Themes/Examples/Paper.json")).value_or(Theme{}),
              BuiltInThemes::paper());

    temp.mkdir("Linked");
    ASSERT_TRUE(QFile::link(temp.filePath("elsewhere"), temp.filePath("Linked/Examples")));
    // Examples is a link to a directory here, and nothing may be written into the directory it
    // points to.
    ThemeManager(temp.filePath("Linked")).writeExamples();
    EXPECT_EQ(QDir(temp.filePath("elsewhere"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"victim.txt"});
}

TEST_F(ThemeManagerTest, ListsMergesAndReportsBrokenFilesTogether)
{
    temp.write("Themes/mine 10.json", themeFile("Mine", "#000010"));
    temp.write("Themes/Mine 9.JSON", themeFile("Mine", "#000009"));
    temp.write("Themes/paper.json", themeFile("paper", "#0000AA"));
    temp.write("Themes/Sunny.json", themeFile("PAPER", "#0000BB"));
    temp.write("Themes/notes.txt", themeFile("Notes"));
    temp.write("Themes/Nested/Deep.json", themeFile("Deep"));
    temp.mkdir("Themes/Folder.json");
    QByteArray badColour = themeFile("Blue");
    badColour.replace("hsl(210, 50%, 60%)", "blue");
    temp.write("Themes/broken 10.json", badColour);
    temp.write("Themes/broken 9.json", "{ not json");
    // A dangling link and a named pipe, both with a .json name, are expected among the broken
    // files.
    ASSERT_EQ(::symlink("nowhere.json", QFile::encodeName(themes() + "/dangling.json")), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(themes() + "/pipe.json"), 0600), 0);

    const ThemeManager::Available listed = ThemeManager(themes()).available();
    // paper.json replaces the built-in Paper in first place, and Sunny.json, whose theme is also
    // named PAPER, does not appear. Own themes follow the built-ins with digits compared as
    // numbers ("Mine 9.JSON" before "mine 10.json"), and both Mine themes stay. notes.txt,
    // Nested/Deep.json and the folder Folder.json are skipped.
    EXPECT_EQ(describe(listed.themes),
              (QStringList{"paper #0000AA", "Mariana hsl(210, 15%, 22%)", "Light hsl(40, 20%, 98%)",
                           "High Contrast #000000", "Mine #000009", "Mine #000010"}));
    EXPECT_EQ(listed.broken,
              (QStringList{"broken 9.json", "broken 10.json", "dangling.json", "pipe.json"}));
    // Names are joined with ", " after a fixed prefix; an empty list gives a null string.
    EXPECT_EQ(ThemeManager::brokenFilesMessage(listed.broken),
              u"Theme file not valid: broken 9.json, broken 10.json, dangling.json, pipe.json"_qs);
    EXPECT_EQ(ThemeManager::brokenFilesMessage({}), QString());
}

TEST_F(ThemeManagerTest, SelectsByNameAndReadsFilesAfresh)
{
    temp.write("Themes/paper.json", themeFile("paper", "#0000AA"));
    temp.write("Themes/Mine.json", themeFile("Mine", "#000001"));
    ThemeManager manager(themes());

    struct Row {
        const char* name;
        QString select;
        QString expected;
    };
    // "Paper" picks the file's paper theme over the built-in; an unknown or empty name falls back
    // to the built-in Paper.
    const Row rows[] = {
        {"file theme named like a built-in", u"Paper"_qs, u"paper #0000AA"_qs},
        {"built-in in another case", u"mariana"_qs, u"Mariana hsl(210, 15%, 22%)"_qs},
        {"own theme", u"MINE"_qs, u"Mine #000001"_qs},
        {"unknown name", u"Solarized"_qs, u"Paper #FBF8F1"_qs},
        {"no name", u""_qs, u"Paper #FBF8F1"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Theme& selected = manager.select(row.select);
        EXPECT_EQ(describe({selected}), QStringList{row.expected});
        // current() follows the last select().
        EXPECT_EQ(manager.current(), selected);
    }

    // Rewritten after the manager was made; select() is expected to read the new background.
    temp.write("Themes/Mine.json", themeFile("Mine", "#000002"));
    EXPECT_EQ(manager.select(u"Mine").background, u"#000002"_qs);
    temp.write("Themes/Mine.json", "broken now");
    // A file that no longer decodes makes select() fall back to Paper, and available() then
    // reports it as broken.
    EXPECT_EQ(manager.select(u"Mine"), BuiltInThemes::paper());
    EXPECT_EQ(manager.available().broken, QStringList{"Mine.json"});
}
