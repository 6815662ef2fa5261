/*
 * Checks how AppPaths picks the key source, the key store, the support folder and the notes folder
 * from HOME, XDG_CONFIG_HOME and the two QUENDRIL overrides. SetUp points HOME and the config
 * folder into a temporary directory and unsets both overrides, so each test starts as an ordinary
 * run. testRun then sets both overrides together. Most tests assert on keySource, whose kind is
 * keychain, devFile or refused, and a refused source yields no key store. A test run whose notes
 * folder is a real one (the default under HOME, or the one named in the real settings.json) must
 * be refused however its path is spelled.
 */
#include "QuendrilPad/shell/AppPaths.h"

#include "QuendrilCore/encryption/FileKeyStore.h"
#include "QuendrilPad/encryption/KeychainKeyStore.h"
#include "QuendrilPad/shell/CommandLineModes.h"

#include "InChild.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A throwaway home with its config folder, where the real notes folders live for the test.
class AppPathsTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Unsetting the overrides here, instead of inheriting them from the shell that runs the
        // tests, keeps a stray variable from turning a test into a test run or a refused one.
        environment.set("HOME", temp.path());
        environment.set("XDG_CONFIG_HOME", temp.filePath(QStringLiteral(".config")));
        environment.set("QUENDRIL_APP_SUPPORT", std::nullopt);
        environment.set("QUENDRIL_NOTES_FOLDER", std::nullopt);
    }

    // Sets both overrides at once, since one alone is refused. The support folder is always
    // temp/support, so only the notes folder differs between calls.
    void testRun(const QString& notes)
    {
        environment.set("QUENDRIL_APP_SUPPORT", temp.filePath(QStringLiteral("support")));
        environment.set("QUENDRIL_NOTES_FOLDER", notes);
    }

    // Makes a symbolic link called name inside the temp folder that points at target. The refusal
    // cases use these links to reach real folders by other spellings.
    void link(const QString& target, const QString& name) const
    {
        ASSERT_TRUE(QFile::link(target, temp.filePath(name)));
    }

    ScopedEnvironment environment;
};

} // namespace

// With no overrides the key is the keyring item, the support folder is
// XDG_CONFIG_HOME/quendril-pad, and default Settings lead to HOME/Quendrils.
TEST_F(AppPathsTest, WithoutOverridesTheKeyIsTheKeyringItem)
{
    EXPECT_EQ(AppPaths::keySource(), AppPaths::KeySource::keychain());
    const auto store = AppPaths::keyStore();
    const auto* keychain = dynamic_cast<const KeychainKeyStore*>(store.get());
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(keychain->service(), QStringLiteral("local.quendrilpad"));
    EXPECT_EQ(keychain->account(), QStringLiteral("sheet-key"));
    EXPECT_EQ(AppPaths::appSupport(), temp.filePath(QStringLiteral(".config/quendril-pad")));
    EXPECT_EQ(AppPaths::notesFolder(Settings{}), temp.filePath(QStringLiteral("Quendrils")));
}

// Each row leaves exactly one usable override. An empty value counts as unset, so the last two
// rows match the first two. Every row must carry the onlyOneOverride message and give a null key
// store.
TEST_F(AppPathsTest, OneOverrideAloneLocksTheSheets)
{
    struct Row {
        const char* name;
        std::optional<QString> support;
        std::optional<QString> notes;
    };
    const QString folder = temp.mkdir(QStringLiteral("fresh"));
    const Row rows[] = {
        {"only the support folder", folder, std::nullopt},
        {"only the notes folder", std::nullopt, folder},
        {"notes folder empty", folder, QString()},
        {"support folder empty", QString(), folder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        environment.set("QUENDRIL_APP_SUPPORT", row.support);
        environment.set("QUENDRIL_NOTES_FOLDER", row.notes);
        EXPECT_EQ(AppPaths::keySource(),
                  AppPaths::KeySource::refused(AppPaths::onlyOneOverride.toString()));
        EXPECT_EQ(AppPaths::keyStore(), nullptr);
    }

    environment.set("QUENDRIL_APP_SUPPORT", QString());
    environment.set("QUENDRIL_NOTES_FOLDER", QString());
    EXPECT_EQ(AppPaths::keySource(), AppPaths::KeySource::keychain())
        << "both empty count as unset";
}

// A test run keeps its key in dev-sheet-key.txt inside its own support folder.
TEST_F(AppPathsTest, ATestRunKeepsItsKeyInItsOwnSupportFolder)
{
    testRun(temp.filePath(QStringLiteral("notes")));
    const QString keyFile = temp.filePath(QStringLiteral("support/dev-sheet-key.txt"));
    EXPECT_EQ(AppPaths::keySource(), AppPaths::KeySource::devFile(keyFile));
    const auto store = AppPaths::keyStore();
    const auto* file = dynamic_cast<const FileKeyStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->url(), keyFile);

    EXPECT_EQ(AppPaths::appSupport(), temp.filePath(QStringLiteral("support")));
    Settings settings;
    settings.notesFolder = QStringLiteral("/elsewhere");
    // The notes override wins over the /elsewhere folder named in Settings.
    EXPECT_EQ(AppPaths::notesFolder(settings), temp.filePath(QStringLiteral("notes")));
}

// Two folders are real here: the default Quendrils and Configured, named by the real settings
// through ~, which resolves against HOME, the temp folder. The rows reach these through links, .,
// .., trailing slashes and home through a link, and each must be refused. The folder in the test
// run's own settings and a subfolder of the default stay allowed.
TEST_F(AppPathsTest, ATestRunOnARealNotesFolderIsRefused)
{
    temp.mkdir(QStringLiteral("Quendrils"));
    temp.mkdir(QStringLiteral("Configured"));
    temp.mkdir(QStringLiteral("other"));
    link(temp.filePath(QStringLiteral("Quendrils")), QStringLiteral("to-default"));
    link(temp.path(), QStringLiteral("to-home"));
    temp.write(QStringLiteral(".config/quendril-pad/settings.json"),
               R"({"notes_folder": "~/Configured"})");
    // The test run's own settings never make a folder real.
    temp.write(QStringLiteral("support/settings.json"), R"({"notes_folder": "~/other"})");

    struct Row {
        const char* name;
        QString notes;
        bool refused;
    };
    const Row rows[] = {
        {"default folder", temp.filePath(QStringLiteral("Quendrils")), true},
        {"default through a link", temp.filePath(QStringLiteral("to-default")), true},
        {"home through a link", temp.filePath(QStringLiteral("to-home/Quendrils")), true},
        {"trailing dot", temp.filePath(QStringLiteral("Quendrils/.")), true},
        {"trailing slash", temp.filePath(QStringLiteral("Quendrils/")), true},
        {"dot dot", temp.filePath(QStringLiteral("other/../Quendrils")), true},
        {"folder of the real settings", temp.filePath(QStringLiteral("Configured")), true},
        {"folder of the test run's settings", temp.filePath(QStringLiteral("other")), false},
        {"a folder inside the default", temp.filePath(QStringLiteral("Quendrils/sub")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testRun(row.notes);
        // keySource is read once for its kind and again, when refused, for its message.
        EXPECT_EQ(AppPaths::keySource().kind == AppPaths::KeySource::Kind::refused, row.refused);
        if (row.refused) {
            EXPECT_EQ(AppPaths::keySource().message,
                      AppPaths::overrideIsRealNotesFolder.toString());
        }
    }

    // Without a readable real settings file only the default folder is real.
    temp.write(QStringLiteral(".config/quendril-pad/settings.json"), R"({"notes_folder": 7})");
    // A notes_folder of 7 does not decode, so Configured is no longer real and the run gets its
    // key file. A link into the default folder is still refused.
    testRun(temp.filePath(QStringLiteral("Configured")));
    EXPECT_EQ(AppPaths::keySource().kind, AppPaths::KeySource::Kind::devFile);
    testRun(temp.filePath(QStringLiteral("to-default/.")));
    EXPECT_EQ(AppPaths::keySource().kind, AppPaths::KeySource::Kind::refused);
}

// Only notes_folder must decode for the real settings to name a real folder. Wrong types in other
// keys still leave Configured refused, while a non-string folder or a top-level array names none.
TEST_F(AppPathsTest, TheRealSettingsFolderIsRealWhenOtherValuesAreInvalid)
{
    temp.mkdir(QStringLiteral("Configured"));
    struct Row {
        const char* name;
        QByteArray settings;
        bool refused;
    };
    const Row rows[] = {
        {"a string for an integer", R"({"notes_folder": "~/Configured", "tab_size": "wide"})",
         true},
        {"a fraction for an integer",
         R"({"close_tabs_after_days": 1.5, "notes_folder": "~/Configured"})", true},
        {"a number for a boolean", R"({"word_wrap": 1, "notes_folder": "~/Configured"})", true},
        {"an object for a string", R"({"notes_folder": "~/Configured", "theme": {}})", true},
        {"the folder itself not a string",
         R"({"notes_folder": ["~/Configured"], "tab_size": "wide"})", false},
        {"not an object", R"(["~/Configured"])", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write(QStringLiteral(".config/quendril-pad/settings.json"), row.settings);
        testRun(temp.filePath(QStringLiteral("Configured")));
        EXPECT_EQ(AppPaths::keySource().kind == AppPaths::KeySource::Kind::refused, row.refused);
    }
}

// The default folder counts as real even before it exists. That holds for its own path and for a
// dangling link to it with ./ appended, so the check cannot depend on the folder being on disk.
TEST_F(AppPathsTest, TheDefaultNotesFolderIsRealBeforeItExists)
{
    testRun(temp.filePath(QStringLiteral("Quendrils")));
    EXPECT_EQ(AppPaths::keySource().kind, AppPaths::KeySource::Kind::refused);
    link(temp.filePath(QStringLiteral("Quendrils")), QStringLiteral("dangling"));
    testRun(temp.filePath(QStringLiteral("dangling/./")));
    EXPECT_EQ(AppPaths::keySource().kind, AppPaths::KeySource::Kind::refused)
        << "a link to the folder yet to be made";
}

// XDG_CONFIG_HOME is used only when it is an absolute path. A relative or unset value falls back
// to HOME/.config.
TEST_F(AppPathsTest, TheConfigFolderFollowsXdgConfigHome)
{
    environment.set("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("cfg")));
    EXPECT_EQ(AppPaths::defaultAppSupport(), temp.filePath(QStringLiteral("cfg/quendril-pad")));
    environment.set("XDG_CONFIG_HOME", QStringLiteral("relative/cfg"));
    EXPECT_EQ(AppPaths::defaultAppSupport(), temp.filePath(QStringLiteral(".config/quendril-pad")));
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(AppPaths::defaultAppSupport(), temp.filePath(QStringLiteral(".config/quendril-pad")));
}

// A pipe where settings.json should be would hold every mode in its open until a writer came;
// it is read as settings that do not decode.
TEST_F(AppPathsTest, ASettingsFileThatIsAPipeIsNeverWaitedFor)
{
    temp.mkdir(QStringLiteral(".config/quendril-pad"));
    temp.mkdir(QStringLiteral("support"));
    // Both settings files become FIFOs, readable and writable by the owner only (0600). Opening
    // one for reading blocks until a writer appears.
    for (const char* name : {".config/quendril-pad/settings.json", "support/settings.json"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(temp.filePath(QString::fromUtf8(name))), 0600), 0);
    const QString notes = temp.filePath(QStringLiteral("notes"));
    // The work runs in a child, so a blocked open stalls only that child. alarm(10) ends it with
    // SIGALRM if it does block. problems gathers each failed expectation as text, and the parent
    // then expects it to be empty.
    const QString report = inChild([&]() -> QString {
        ::alarm(10); // a read that waits ends the child, which fails the test
        QString problems;
        // Without overrides, the real settings FIFO is read as undecodable settings, so the
        // default Quendrils folder is expected.
        if (CommandLineModes::notesFolder() != temp.filePath(QStringLiteral("Quendrils")))
            problems += u"the default notes folder was not taken; "_qs;
        testRun(notes);
        // The test run's own support settings are a FIFO as well, and the key file and notes
        // override must still be chosen.
        if (AppPaths::keySource() != AppPaths::KeySource::devFile(temp.filePath(
                                         QStringLiteral("support/dev-sheet-key.txt"))))
            problems += u"the test run's key file was not taken; "_qs;
        if (CommandLineModes::notesFolder() != notes)
            problems += u"the test run's notes folder was not taken"_qs;
        return problems;
    });
    EXPECT_EQ(report, QString());
}
