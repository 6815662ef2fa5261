/*
 * Pins the JSON form and the helpers of the Settings record. decode turns bytes into Settings or a
 * SettingsError: missing, null and unknown members become defaults, wrong types are refused, and
 * oversized whole numbers are clamped into int. encodedPretty writes sorted, indented JSON that
 * decodes back to an equal record. notesFolderURL resolves the notes folder against a home folder
 * it is given, and the static font-size steppers keep sizes between nine and thirty-six. The only
 * state the tests share is the process working folder, which the resolution test changes and then
 * restores.
 */
#include "QuendrilCore/appearance/Settings.h"

#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST(Settings, DecodesMissingUnknownAndNullMembersAsTheDefaults)
{
    struct Row {
        const char* name;
        QByteArray json;
    };
    // Every row must decode to a default-constructed record. An empty object, unknown members
    // only, null for all thirteen members, and blanks around the JSON all fall back to defaults
    // rather than failing.
    const Row rows[] = {
        {"empty object", "{}"},
        {"only unknown members", R"({"colour": "red", "tabs": 9})"},
        {"every member null", R"({"notes_folder": null, "global_shortcut": null,
            "new_sheet_shortcut": null, "font_face": null, "font_size": null, "theme": null,
            "tab_size": null, "line_numbers": null, "word_wrap": null, "start_at_login": null,
            "close_tabs_after_days": null, "update_automatically": null,
            "history_max_mb": null})"},
        {"surrounding white space", " \n{ }\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = Settings::decode(row.json);
        ASSERT_TRUE(settings);
        // Comparing whole records relies on Settings' operator== covering each member, so a single
        // wrongly decoded member fails the row.
        EXPECT_EQ(*settings, Settings{});
    }
}

TEST(Settings, DefaultsAreTheDesignedValues)
{
    // These are the values decode uses for any member that is missing or null, as the previous
    // test shows by comparing against this record.
    const Settings settings;
    EXPECT_EQ(settings.notesFolder, QStringLiteral("~/Quendrils"));
    EXPECT_EQ(settings.globalShortcut, QStringLiteral("ctrl+alt+s"));
    EXPECT_EQ(settings.newSheetShortcut, QStringLiteral("hyper+s"));
    EXPECT_EQ(settings.fontFace, QString());
    EXPECT_EQ(settings.fontSize, 16.0);
    EXPECT_EQ(settings.theme, QStringLiteral("Paper"));
    EXPECT_EQ(settings.tabSize, 4);
    EXPECT_FALSE(settings.lineNumbers);
    EXPECT_TRUE(settings.wordWrap);
    EXPECT_TRUE(settings.startAtLogin);
    EXPECT_EQ(settings.closeTabsAfterDays, 3);
    EXPECT_TRUE(settings.updateAutomatically);
    EXPECT_EQ(settings.historyMaxMB, 200);
}

TEST(Settings, TakesGivenMembersAsTheyAre)
{
    // Only the members given change; every other member keeps its default.
    const auto partial = Settings::decode(R"({"theme": "Mariana", "line_numbers": true})");
    ASSERT_TRUE(partial);
    Settings expected;
    expected.theme = QStringLiteral("Mariana");
    expected.lineNumbers = true;
    EXPECT_EQ(*partial, expected);

    // Values are taken without range checks. Empty and blank shortcuts, a negative tab size and
    // zeros all pass through, and the unknown tab_size_extra is ignored.
    const auto full = Settings::decode(R"({"notes_folder": "/srv/notes", "global_shortcut": "",
        "new_sheet_shortcut": "  ", "font_face": "Iosevka", "font_size": 18, "theme": "x",
        "tab_size": -2, "line_numbers": true, "word_wrap": false, "start_at_login": false,
        "close_tabs_after_days": 0, "update_automatically": false, "history_max_mb": 0,
        "tab_size_extra": "x"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->notesFolder, QStringLiteral("/srv/notes"));
    EXPECT_EQ(full->globalShortcut, QString());
    EXPECT_EQ(full->newSheetShortcut, QStringLiteral("  "));
    EXPECT_EQ(full->fontFace, QStringLiteral("Iosevka"));
    EXPECT_EQ(full->fontSize, 18.0);
    EXPECT_EQ(full->tabSize, -2);
    EXPECT_TRUE(full->lineNumbers);
    EXPECT_FALSE(full->wordWrap);
    EXPECT_FALSE(full->startAtLogin);
    EXPECT_EQ(full->closeTabsAfterDays, 0);
    EXPECT_FALSE(full->updateAutomatically);
    EXPECT_EQ(full->historyMaxMB, 0);

    // A fractional font size is kept as is. An integer setting accepts a whole number written with
    // a decimal point, so 8.0 becomes 8.
    EXPECT_EQ(Settings::decode(R"({"font_size": 12.75})")->fontSize, 12.75);
    EXPECT_EQ(Settings::decode(R"({"tab_size": 8.0})")->tabSize, 8);
}

TEST(Settings, ClampsWholeNumbersOfAnySizeIntoTheIntegerSettings)
{
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    struct Row {
        const char* name;
        QByteArray json;
        int tabSize;
        int closeTabsAfterDays;
        int historyMaxMB;
    };
    // Whole numbers outside int are clamped to int's range rather than refused. 2147483648 becomes
    // 2147483647 and -2147483649 becomes -2147483648. The same holds beyond 64 bits and in
    // exponent form, where 3e10 clamps to the maximum and 2e1 reads as 20.
    const Row rows[] = {
        {"the edges of 32 bits",
         R"({"tab_size": 2147483647, "close_tabs_after_days": -2147483648,
             "history_max_mb": 2147483647})",
         most, least, most},
        {"just past 32 bits",
         R"({"tab_size": 2147483648, "close_tabs_after_days": -2147483649,
             "history_max_mb": -2147483649})",
         most, least, least},
        {"64-bit integers",
         R"({"tab_size": 9223372036854775807, "close_tabs_after_days": -9223372036854775808,
             "history_max_mb": 9223372036854775807})",
         most, least, most},
        {"past 64 bits",
         R"({"tab_size": 123456789012345678901234567890, "close_tabs_after_days": -1e300,
             "history_max_mb": 1e300})",
         most, least, most},
        {"exponent form",
         R"({"tab_size": 3e10, "close_tabs_after_days": 2e1, "history_max_mb": 5e2})", most, 20,
         500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = Settings::decode(row.json);
        // EXPECT plus continue rather than ASSERT, so a refused row is reported and the remaining
        // rows still run.
        EXPECT_TRUE(settings);
        if (!settings)
            continue;
        EXPECT_EQ(settings->tabSize, row.tabSize);
        EXPECT_EQ(settings->closeTabsAfterDays, row.closeTabsAfterDays);
        EXPECT_EQ(settings->historyMaxMB, row.historyMaxMB);
    }
}

TEST(Settings, RefusesBytesThatAreNotASettingsObject)
{
    struct Row {
        const char* name;
        QByteArray json;
        SettingsError error;
    };
    // Errors come in three kinds. Bytes that are not JSON (empty, unterminated, or with text after
    // the value) give notJSON. Valid JSON that is not an object gives notAnObject. A known member
    // of the wrong type gives wrongType. A fraction in an integer setting counts as a wrong type
    // rather than being rounded, and one bad member fails the whole decode.
    const Row rows[] = {
        {"empty bytes", "", SettingsError::notJSON},
        {"broken JSON", R"({"theme": "Paper")", SettingsError::notJSON},
        {"trailing garbage", "{} x", SettingsError::notJSON},
        {"array", "[]", SettingsError::notAnObject},
        {"tab size as a string", R"({"tab_size": "4"})", SettingsError::wrongType},
        {"tab size with a fraction", R"({"tab_size": 4.5})", SettingsError::wrongType},
        {"history budget as a string", R"({"history_max_mb": "200"})", SettingsError::wrongType},
        {"history budget with a fraction", R"({"history_max_mb": 0.5})", SettingsError::wrongType},
        {"font size as a string", R"({"font_size": "16"})", SettingsError::wrongType},
        {"font size as a boolean", R"({"font_size": true})", SettingsError::wrongType},
        {"boolean as a number", R"({"word_wrap": 1})", SettingsError::wrongType},
        {"boolean as a string", R"({"line_numbers": "true"})", SettingsError::wrongType},
        {"string as a number", R"({"theme": 3})", SettingsError::wrongType},
        {"string as an object", R"({"notes_folder": {}})", SettingsError::wrongType},
        {"one bad member among good ones", R"({"theme": "Mariana", "start_at_login": []})",
         SettingsError::wrongType},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = Settings::decode(row.json);
        // ASSERT ends the row before error() is read from a result that might hold a value.
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), row.error);
    }
}

TEST(Settings, EncodesSortedPrettyJSONThatDecodesToTheSameRecord)
{
    const QByteArray bytes = Settings{}.encodedPretty();
    // No final newline is written, so splitting on newline yields exactly the two brace lines and
    // one line per member.
    EXPECT_FALSE(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 15); // braces and one member per line
    EXPECT_EQ(lines.front(), "{");
    EXPECT_EQ(lines.back(), "}");
    // Members are sorted by key name, not listed in declaration order. lines[0] is the opening
    // brace, hence the i + 1 offset below.
    const char* const order[] = {"close_tabs_after_days",
                                 "font_face",
                                 "font_size",
                                 "global_shortcut",
                                 "history_max_mb",
                                 "line_numbers",
                                 "new_sheet_shortcut",
                                 "notes_folder",
                                 "start_at_login",
                                 "tab_size",
                                 "theme",
                                 "update_automatically",
                                 "word_wrap"};
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(
            lines[i + 1].trimmed().startsWith(QByteArray(QByteArray("\"") + order[i] + "\"")))
            << lines[i + 1].constData();
    EXPECT_TRUE(bytes.contains(R"("~/Quendrils")")) << "slashes stay unescaped";
    // The default record round-trips. The changed record below adds an escaped quote, a non-ASCII
    // letter, a fractional size, and negative and zero integers.
    EXPECT_EQ(Settings::decode(bytes), Settings{});

    Settings changed;
    changed.notesFolder = QStringLiteral("/home/ann/My \"notes\"/ü");
    changed.fontSize = 13.5;
    changed.tabSize = -1;
    changed.wordWrap = false;
    changed.historyMaxMB = 0;
    EXPECT_EQ(Settings::decode(changed.encodedPretty()), changed);
}

// A font size that is infinite or NaN makes the whole encoding collapse to {}, which the first
// test shows decodes to the default settings.
TEST(Settings, EncodesAFontSizeJSONCannotHoldAsAnEmptyObject)
{
    Settings settings;
    settings.fontSize = std::numeric_limits<double>::infinity();
    EXPECT_EQ(settings.encodedPretty(), "{}");
    settings.fontSize = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(settings.encodedPretty(), "{}");
}

// The folder is the same whichever folder the application was started from: a launch from the
// desktop and `--new` or `--search` typed in a terminal elsewhere find the same sheets.
TEST(Settings, ResolvesTheNotesFolderAgainstTheHomeFolderFromAnyWorkingFolder)
{
    struct Row {
        const char* name;
        QString notesFolder;
        QString expected;
    };
    // The home folder is an argument, so the expected paths need no real account. A leading ~ or
    // ~/ is replaced by home, and trailing slashes are removed. Absolute paths stay as they are,
    // and anything else, ~bob included, is taken relative to home.
    const QString home = QStringLiteral("/home/ann");
    const Row rows[] = {
        {"default", QStringLiteral("~/Quendrils"), QStringLiteral("/home/ann/Quendrils")},
        {"home itself", QStringLiteral("~"), QStringLiteral("/home/ann")},
        {"home with a slash", QStringLiteral("~/"), QStringLiteral("/home/ann")},
        {"nested with a trailing slash", QStringLiteral("~/a/b/"), QStringLiteral("/home/ann/a/b")},
        {"absolute", QStringLiteral("/srv/notes"), QStringLiteral("/srv/notes")},
        {"tilde of another user is a relative name", QStringLiteral("~bob/x"),
         QStringLiteral("/home/ann/~bob/x")},
        {"relative", QStringLiteral("Notes"), QStringLiteral("/home/ann/Notes")},
        {"relative and nested", QStringLiteral("docs/Notes/"),
         QStringLiteral("/home/ann/docs/Notes")},
    };
    const TempDir elsewhere;
    const QString started = QDir::currentPath();
    // Every row is checked from three working folders: the starting one, a temporary one and the
    // root. Any use of the current folder in resolution would show as a mismatch.
    for (const QString& workingFolder : {started, elsewhere.path(), QStringLiteral("/")}) {
        ASSERT_TRUE(QDir::setCurrent(workingFolder));
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " from " + workingFolder.toStdString());
            Settings settings;
            settings.notesFolder = row.notesFolder;
            EXPECT_EQ(settings.notesFolderURL(home), row.expected);
        }
    }
    // Restores the starting folder, so later tests in the same process do not inherit the root as
    // their working folder.
    QDir::setCurrent(started);
}

TEST(Settings, TextSizeCommandsRoundThenStepWithinNineToThirtySix)
{
    struct Row {
        const char* name;
        double from;
        double bigger;
        double smaller;
    };
    // Both helpers round half away from zero, then step by one. bigger caps at 36 and smaller
    // floors at 9, each only on its own side. For 16.5 the size rounds to 17, giving 18 and 16.
    // For 40.2 it rounds to 40, so bigger gives 36 but smaller gives 39. For 3, bigger gives 4 and
    // smaller gives 9.
    const Row rows[] = {
        {"fraction below a half", 16.4, 17, 15},
        {"half rounds away from zero", 16.5, 18, 16},
        {"largest", 36, 36, 35},
        {"above the largest", 40.2, 36, 39},
        {"smallest", 9, 10, 9},
        {"rounds up to ten", 9.6, 11, 9},
        {"below the smallest", 3, 4, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Settings::biggerFontSize(row.from), row.bigger);
        EXPECT_EQ(Settings::smallerFontSize(row.from), row.smaller);
    }
}
