/*
 * Tests the rule that decides whether a copy of the program counts as installed, the quoting of
 * its path into a desktop entry's Exec line, and the writing and removal of its autostart entry.
 * The plain tests build LoginItem::Places by hand and check paths only. The fixture points
 * XDG_CONFIG_HOME into a throwaway folder, so entryPath, status and set work on that folder's
 * autostart entry, and it places an empty executable under home/Applications. set takes the wanted
 * state, the executable and the places, and for a copy that is not installed it returns false and
 * leaves the folder as it was.
 */
#include "QuendrilPad/appearance/LoginItem.h"

#include "ScopedEnvironment.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class LoginItemTest : public TempDirTest {
protected:
    LoginItemTest()
    {
        // The autostart folder follows XDG_CONFIG_HOME, so entryPath() below must match
        // LoginItem::entryPath(), as WrittenWhenWantedAndRemovedWhenNot checks.
        environment.set("XDG_CONFIG_HOME", temp.filePath("config"));
        // The throwaway folder itself is in /tmp, which the real rule never starts.
        places.home = temp.filePath("home");
        places.downloads = temp.filePath("home/Downloads");
        // An application folder under ~/Applications counts as installed, as
        // FoldersOnDiskDecideToo checks first; the file is empty because only its path and the
        // folders around it matter.
        executable = temp.write("home/Applications/Quendril Pad.app/quendril-pad", "");
    }

    QString entryPath() const
    {
        return temp.filePath("config/autostart/local.quendrilpad.desktop");
    }
    // Hidden entries are listed too, so a temporary file left over from writing the entry would
    // show.
    QStringList autostartFolder() const
    {
        return QDir(temp.filePath("config/autostart"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ScopedEnvironment environment;
    LoginItem::Places places;
    QString executable;
};

} // namespace

TEST(LoginItem, OnlyInstalledCopiesStartAtLogin)
{
    LoginItem::Places places;
    places.home = "/home/ann";
    places.downloads = "/home/ann/Downloads";
    places.temporary = {"/tmp", "/var/tmp", "/scratch/tmp"};
    places.buildTrees = {"/home/ann/src/quendril-pad/build/release"};
    struct Row {
        const char* name;
        const char* executable;
        bool installed;
    };
    // Folders match by whole path components: /usr2 is not /usr, /optional is not /opt, and
    // Applications2 is not Applications. A download, temporary or build folder rules the copy out
    // even when /opt appears below it, and ".." is resolved before matching, so /opt/../tmp is
    // /tmp.
    const Row rows[] = {
        {"package", "/usr/bin/quendril-pad", true},
        {"local package", "/usr/local/bin/quendril-pad", true},
        {"application folder in /opt", "/opt/Quendril Pad.app/quendril-pad", true},
        {"application folder in ~/Applications",
         "/home/ann/Applications/Quendril Pad.app/quendril-pad", true},
        {"downloaded", "/home/ann/Downloads/Quendril Pad.app/quendril-pad", false},
        {"downloaded into /opt's name", "/home/ann/Downloads/opt/quendril-pad", false},
        {"temporary folder", "/tmp/Quendril Pad.app/quendril-pad", false},
        {"/var/tmp", "/var/tmp/quendril-pad", false},
        {"$TMPDIR", "/scratch/tmp/opt/quendril-pad", false},
        {"build tree", "/home/ann/src/quendril-pad/build/release/QuendrilPad/quendril-pad", false},
        {"elsewhere in the home folder", "/home/ann/bin/quendril-pad", false},
        {"a folder named like /usr", "/usr2/bin/quendril-pad", false},
        {"a folder named like /opt", "/optional/quendril-pad", false},
        {"a folder named like Applications", "/home/ann/Applications2/quendril-pad", false},
        {"dots that climb out of /opt", "/opt/../tmp/quendril-pad", false},
        {"dots that stay in /usr", "/usr/lib/../bin/quendril-pad", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoginItem::isInstalledCopy(row.executable, places), row.installed);
    }

    // A download folder that is the home folder (no XDG download folder set up) is no rule.
    places.downloads = places.home;
    // With downloads equal to home, every path in the home folder would fall under the download
    // folder; this row shows that case is ignored.
    EXPECT_TRUE(LoginItem::isInstalledCopy("/home/ann/Applications/quendril-pad", places));
}

TEST_F(LoginItemTest, FoldersOnDiskDecideToo)
{
    EXPECT_TRUE(LoginItem::isInstalledCopy(executable, places));

    // A build folder has a CMakeCache.txt in it or above.
    temp.write("home/Applications/CMakeCache.txt", "");
    EXPECT_FALSE(LoginItem::isInstalledCopy(executable, places));
    QFile::remove(temp.filePath("home/Applications/CMakeCache.txt"));

    // Symbolic links are resolved: a link in ~/Applications to a downloaded copy is downloaded.
    const QString downloaded = temp.write("home/Downloads/quendril-pad", "");
    ASSERT_TRUE(QFile::link(downloaded, temp.filePath("home/Applications/linked")));
    EXPECT_FALSE(LoginItem::isInstalledCopy(temp.filePath("home/Applications/linked"), places));

    // The places of this run: the temporary folders, and the XDG download folder of
    // user-dirs.dirs in the configuration folder.
    temp.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/fetched\"\n");
    // current() reads this run's environment, so it finds the user-dirs.dirs written under the
    // fixture's XDG_CONFIG_HOME.
    const LoginItem::Places current = LoginItem::Places::current();
    EXPECT_EQ(current.downloads, "/srv/fetched");
    EXPECT_TRUE(current.temporary.contains("/tmp"));
    // The executable lies under the throwaway folder in /tmp, which is among the current temporary
    // folders.
    EXPECT_FALSE(LoginItem::isInstalledCopy(executable, current));
}

TEST(LoginItem, ExecQuotesAndEscapesByTheDesktopEntryRules)
{
    struct Row {
        const char* name;
        QStringList arguments;
        QString exec;
    };
    const Row rows[] = {
        {"plain", {"/usr/bin/quendril-pad"}, "/usr/bin/quendril-pad"},
        {"space",
         {"/opt/Quendril Pad.app/quendril-pad"},
         R"("/opt/Quendril Pad.app/quendril-pad")"},
        {"field-code sign", {"/opt/100%/quendril-pad"}, "/opt/100%%/quendril-pad"},
        {"quote and dollar", {R"(/opt/a"b$c/q)"}, R"("/opt/a\\"b\\$c/q")"},
        {"backslash", {R"(/opt/a\b/q)"}, R"("/opt/a\\\\b/q")"},
        {"backtick and tilde", {"/opt/`x`~/q"}, R"("/opt/\\`x\\`~/q")"},
        {"single quote", {"/opt/ann's/q"}, R"("/opt/ann's/q")"},
        {"two arguments, one empty", {"/usr/bin/q", ""}, R"(/usr/bin/q "")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoginItem::execLine(row.arguments), row.exec);
    }
}

TEST_F(LoginItemTest, WrittenWhenWantedAndRemovedWhenNot)
{
    // An empty temporary list keeps the copy in /tmp counted as installed, so set(true) can
    // succeed.
    places.temporary.clear();
    EXPECT_EQ(LoginItem::entryPath(), entryPath());
    EXPECT_EQ(LoginItem::status(executable), LoginItem::Status::notRegistered);
    // Turning off an entry that does not exist succeeds and writes nothing.
    EXPECT_TRUE(LoginItem::set(false, executable, places));
    EXPECT_TRUE(autostartFolder().isEmpty());

    ASSERT_TRUE(LoginItem::set(true, executable, places));
    const QByteArray written = temp.read("config/autostart/local.quendrilpad.desktop");
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\nType=Application\n")) << written.toStdString();
    // The Exec value is quoted because the path has a space in "Quendril Pad.app".
    EXPECT_TRUE(written.contains(QByteArray("\nExec=\"" + executable.toUtf8() + "\"\n")))
        << written.toStdString();
    EXPECT_EQ(LoginItem::status(executable), LoginItem::Status::enabled);
    // Written under a temporary name and renamed: nothing else is left in the folder.
    EXPECT_EQ(autostartFolder(), QStringList{"local.quendrilpad.desktop"});
    // Writing over this copy's own entry succeeds again.
    EXPECT_TRUE(LoginItem::set(true, executable, places));

    ASSERT_TRUE(LoginItem::set(false, executable, places));
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(LoginItem::status(executable), LoginItem::Status::notRegistered);
}

TEST_F(LoginItemTest, EntriesFoundInTheFolder)
{
    places.temporary.clear();
    struct Row {
        const char* name;
        QByteArray entry;
        LoginItem::Status status;
        bool wantedHolds;      // set(true)
        bool wantedThenStatus; // the entry runs this copy afterwards
        bool unwantedLeavesIt; // set(false) keeps the file
    };
    // This is the Exec line set itself would write, so entries with it count as this copy's.
    const QByteArray exec = "Exec=" + LoginItem::execLine({executable}).toUtf8() + "\n";
    // An entry that runs another copy, or has Exec only in a group other than [Desktop Entry], is
    // notFound: set(true) replaces it and set(false) removes it. This copy's entry turned off by
    // Hidden=true or X-GNOME-Autostart-enabled=false is requiresApproval: set(true) returns false,
    // and set(false) leaves the file unchanged byte for byte.
    const Row rows[] = {
        {"another copy's", "[Desktop Entry]\nExec=/opt/old/quendril-pad\n",
         LoginItem::Status::notFound, true, true, false},
        {"turned off by the user", "[Desktop Entry]\n" + exec + "Hidden=true\n",
         LoginItem::Status::requiresApproval, false, false, true},
        {"turned off in GNOME", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n",
         LoginItem::Status::requiresApproval, false, false, true},
        {"Exec of another group", "[Desktop Entry]\nName=x\n[Desktop Action new]\n" + exec,
         LoginItem::Status::notFound, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write("config/autostart/local.quendrilpad.desktop", row.entry);
        EXPECT_EQ(LoginItem::status(executable), row.status);
        EXPECT_EQ(LoginItem::set(true, executable, places), row.wantedHolds);
        EXPECT_EQ(LoginItem::status(executable) == LoginItem::Status::enabled,
                  row.wantedThenStatus);

        // The entry is written again because set(true) may have replaced it.
        temp.write("config/autostart/local.quendrilpad.desktop", row.entry);
        EXPECT_TRUE(LoginItem::set(false, executable, places));
        EXPECT_EQ(QFile::exists(entryPath()), row.unwantedLeavesIt);
        if (row.unwantedLeavesIt) {
            EXPECT_EQ(temp.read("config/autostart/local.quendrilpad.desktop"), row.entry);
        }
    }
}

TEST_F(LoginItemTest, APathTheDesktopCannotStartIsRefused)
{
    // GLib looks for the program under its escaped name, "100%%", and never starts it.
    places.temporary.clear();
    const QString percent = temp.write("home/Applications/100% Pad/quendril-pad", "");
    // The place rule accepts this path, so the refusal below comes from the % in it alone.
    ASSERT_TRUE(LoginItem::isInstalledCopy(percent, places));
    EXPECT_FALSE(LoginItem::set(true, percent, places));
    EXPECT_TRUE(autostartFolder().isEmpty());
    EXPECT_EQ(LoginItem::status(percent), LoginItem::Status::notRegistered);
    EXPECT_TRUE(LoginItem::set(false, percent, places));
}

TEST_F(LoginItemTest, ACopyThatIsNotInstalledChangesNothing)
{
    // The throwaway folder is in /tmp, a temporary folder.
    ASSERT_TRUE(places.temporary.isEmpty());
    // With the throwaway folder as a temporary folder, the executable is no installed copy.
    places.temporary = {temp.path()};
    EXPECT_FALSE(LoginItem::set(true, executable, places));
    EXPECT_FALSE(QFile::exists(entryPath()));

    temp.write("config/autostart/local.quendrilpad.desktop", "[Desktop Entry]\nExec=x\n");
    // Turning off also fails for such a copy and keeps an existing entry, even one that runs
    // another program.
    EXPECT_FALSE(LoginItem::set(false, executable, places));
    EXPECT_TRUE(QFile::exists(entryPath()));
}
