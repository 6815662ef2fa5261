/*
 * Tests how GnomeShortcuts writes the app's show-or-hide and quick-note shortcuts into GNOME's
 * custom keybindings, using the real settings database and reading it back with gsettings and
 * dconf as another program would. The tool helper runs those commands. list and setList handle the
 * keybindings list, binding and setBinding handle each entry's name, command and keys, and listOf
 * builds the text gsettings prints for a list, so the comparisons are exact strings. The suite
 * setup makes the bus-started dconf service use this process's home, and each test first wipes the
 * whole media-keys tree so entry names start again at custom0. Covered are accelerator and command
 * text, adding and updating in place, entries the user owns, blank and invalid text, and shortcut
 * changes across both slots.
 */
#include "QuendrilPad/appearance/GlobalShortcuts.h"
#include "QuendrilPad/appearance/GnomeShortcuts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace GnomeShortcuts {

// gtest finds PrintTo by argument-dependent lookup in the type's namespace, so failures print
// outcome names. The array is indexed by the enum's integer value, so its order must follow the
// enumerators.
void PrintTo(Outcome outcome, std::ostream* out)
{
    static constexpr const char* names[] = {"added", "updated",  "unchanged", "removed",
                                            "none",  "notValid", "taken"};
    *out << names[int(outcome)];
}

// takenBy is printed only when set, so reports that are not taken stay short.
void PrintTo(const SlotReport& report, std::ostream* out)
{
    *out << "{slot " << quint32(report.slot) << ", \"" << report.text.toStdString() << "\", ";
    PrintTo(report.outcome, out);
    if (!report.takenBy.isEmpty())
        *out << " by \"" << report.takenBy.toStdString() << '"';
    *out << '}';
}

} // namespace GnomeShortcuts

namespace {

const QString listSchema = "org.gnome.settings-daemon.plugins.media-keys";
// The trailing colon lets a path be appended to form the schema-and-path id that gsettings takes
// for a relocatable schema.
const QString bindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";
const QString pathPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
const QString installed = "/usr/bin/quendril-pad";

// Runs a dconf or gsettings command as another program would; its output, trimmed.
QString tool(const QString& program, const QStringList& arguments)
{
    // Helpers that return a value cannot use gtest's ASSERT macros, so failures are EXPECTs and
    // whatever output exists is still returned; the wait is capped at 10 seconds.
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString list()
{
    return tool("gsettings", {"get", listSchema, "custom-keybindings"});
}

void setList(const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << u'\'' + pathPrefix + name + u"/'";
    tool("gsettings", {"set", listSchema, "custom-keybindings", u'[' + paths.join(", ") + u']'});
}

// name, command and binding of one custom keybinding, as gsettings prints them.
QStringList binding(const QString& name)
{
    QStringList values;
    for (const char* key : {"name", "command", "binding"})
        values << tool("gsettings", {"get", bindingSchema + pathPrefix + name + u'/', key});
    return values;
}

void setBinding(const QString& name, const QStringList& values)
{
    const char* keys[] = {"name", "command", "binding"};
    // values must hold exactly three entries, in name, command, binding order, each already
    // written as GVariant text.
    for (int i = 0; i < 3; ++i)
        tool("gsettings", {"set", bindingSchema + pathPrefix + name + u'/', keys[i], values[i]});
}

QString listOf(const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << u'\'' + pathPrefix + name + u"/'";
    // gsettings prints an empty string array with its type as "@as []", so an empty list compares
    // equal to what list() reads after everything is removed.
    return paths.isEmpty() ? QStringLiteral("@as []") : u'[' + paths.join(", ") + u']';
}

// Only the two shortcut texts differ from the defaults; the tests expect Settings() to give
// ctrl+alt+s and hyper+s.
Settings shortcuts(const QString& global, const QString& newSheet)
{
    Settings settings;
    settings.globalShortcut = global;
    settings.newSheetShortcut = newSheet;
    return settings;
}

using Outcome = GnomeShortcuts::Outcome;
using Slot = HotKey::Slot;

class GnomeShortcutsDBusTest : public ::testing::Test {
protected:
    // dconf is started on demand by the bus with the bus's own environment.
    // UpdateActivationEnvironment passes it this process's HOME, XDG_CONFIG_HOME and
    // XDG_RUNTIME_DIR so both sides use the same database, and GSETTINGS_BACKEND=dconf makes this
    // process's own settings go through dconf as well.
    static void SetUpTestSuite()
    {
        // The bus starts the dconf service on demand with its own environment; it must write
        // the database this process (whose home the test runner replaced) reads.
        ASSERT_EQ(qgetenv("QUENDRIL_IN_PRIVATE_SESSION"), "1");
        ::setenv("GSETTINGS_BACKEND", "dconf", 1);
        // Registering the map type lets QVariant carry it as a D-Bus string-to-string dictionary,
        // which is what the call takes.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> environment;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(name, qEnvironmentVariable(name));
        QDBusMessage update =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(environment);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(update);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    void SetUp() override
    {
        // resetAll runs before every test, so entry numbering never depends on an earlier test.
        ASSERT_TRUE(GnomeShortcuts::isAvailable());
        resetAll();
    }

    static void resetAll()
    {
        // reset -f removes every key under the directory, the list and each custom entry alike.
        tool("dconf", {"reset", "-f", "/org/gnome/settings-daemon/plugins/media-keys/"});
    }
};

} // namespace

// hyper expands to Control, Alt, Shift and Super, cmd to Super and option to Alt; case and spaces
// are ignored, "Space" becomes "space" and F12 stays as it is. A path with a space is put in
// single quotes, and an embedded quote is written as '\'' (close, escaped quote, reopen).
TEST(GnomeShortcuts, AcceleratorsAndCommands)
{
    struct Row {
        const char* text;
        const char* accelerator;
    };
    for (const Row& row :
         {Row{"ctrl+alt+s", "<Control><Alt>s"}, Row{"hyper+f12", "<Control><Alt><Shift><Super>F12"},
          Row{"SHIFT + Cmd + Space", "<Shift><Super>space"}, Row{"option+1", "<Alt>1"}}) {
        SCOPED_TRACE(row.text);
        // Every row parses, so the result is dereferenced without a check.
        EXPECT_EQ(GnomeShortcuts::accelerator(*KeyCombo::parse(QString(row.text))),
                  row.accelerator);
    }

    EXPECT_EQ(GnomeShortcuts::command(installed, Slot::showHide), "/usr/bin/quendril-pad --toggle");
    EXPECT_EQ(GnomeShortcuts::command(installed, Slot::newSheet),
              "/usr/bin/quendril-pad --quick-note");
    EXPECT_EQ(GnomeShortcuts::command("/opt/Quendril Pad.app/quendril-pad", Slot::showHide),
              "'/opt/Quendril Pad.app/quendril-pad' --toggle");
    EXPECT_EQ(GnomeShortcuts::command("/opt/ann's/quendril-pad", Slot::showHide),
              R"('/opt/ann'\''s/quendril-pad' --toggle)");
}

TEST_F(GnomeShortcutsDBusTest, AddsBothThenUpdatesThemInPlace)
{
    // No entry runs the program before the first install.
    EXPECT_FALSE(GnomeShortcuts::hasBindings(installed));
    const GnomeShortcuts::Report added = GnomeShortcuts::install(Settings(), installed);
    ASSERT_TRUE(added.available);
    EXPECT_EQ(added.outcomes, (std::vector<GnomeShortcuts::SlotReport>{
                                  {Slot::showHide, "ctrl+alt+s", Outcome::added, {}},
                                  {Slot::newSheet, "hyper+s", Outcome::added, {}}}));
    // The first two free names are custom0 and custom1.
    EXPECT_EQ(list(), listOf({"custom0", "custom1"}));
    EXPECT_EQ(binding("custom0"),
              (QStringList{"'Quendril Pad: show or hide'", "'/usr/bin/quendril-pad --toggle'",
                           "'<Control><Alt>s'"}));
    EXPECT_EQ(binding("custom1"),
              (QStringList{"'Quendril Pad: quick note'", "'/usr/bin/quendril-pad --quick-note'",
                           "'<Control><Alt><Shift><Super>s'"}));
    EXPECT_TRUE(GnomeShortcuts::hasBindings(installed));
    EXPECT_EQ(GnomeShortcuts::message(added), "Shortcuts set in GNOME's keyboard settings");

    // A second install with the same settings rewrites nothing and reuses the same two names.
    const GnomeShortcuts::Report again = GnomeShortcuts::install(Settings(), installed);
    EXPECT_EQ(again.outcomes[0].outcome, Outcome::unchanged);
    EXPECT_EQ(again.outcomes[1].outcome, Outcome::unchanged);
    EXPECT_EQ(list(), listOf({"custom0", "custom1"}));

    // A moved copy is still ours by its program's name: updated, not added beside the old one.
    const QString moved = "/opt/Quendril Pad.app/quendril-pad";
    // The command changes with the path, so both slots report updated even though the quick-note
    // keys are unchanged. The stored command comes back in double quotes because it contains
    // single quotes.
    const GnomeShortcuts::Report updated =
        GnomeShortcuts::install(shortcuts("ctrl+alt+d", "hyper+s"), moved);
    EXPECT_EQ(updated.outcomes[0].outcome, Outcome::updated);
    EXPECT_EQ(updated.outcomes[1].outcome, Outcome::updated);
    EXPECT_EQ(list(), listOf({"custom0", "custom1"}));
    EXPECT_EQ(binding("custom0"), (QStringList{"'Quendril Pad: show or hide'",
                                               R"("'/opt/Quendril Pad.app/quendril-pad' --toggle")",
                                               "'<Control><Alt>d'"}));
}

// A shortcut changed in the settings after the user had ours added to GNOME: the desktop must run
// the new keys, not the old ones; without ours there, GNOME's settings are left alone.
TEST_F(GnomeShortcutsDBusTest, OurEntriesFollowALaterChangeOfTheShortcuts)
{
    // registerShortcuts only keeps existing GNOME entries in step. With none present it adds
    // nothing; once install has added them, unchanged settings produce no message, and new keys
    // rewrite both entries with one message.
    const QString executable = QCoreApplication::applicationFilePath();
    QStringList shown;
    const auto registerAgain = [&](const Settings& settings) {
        GlobalShortcuts::registerShortcuts(
            settings, [] {}, [] {}, [&](const QString& text) { shown << text; });
    };

    registerAgain(shortcuts("ctrl+alt+d", "hyper+s"));
    EXPECT_EQ(list(), listOf({})) << "nothing added that the user did not ask for";

    ASSERT_EQ(GnomeShortcuts::install(Settings(), executable).outcomes[0].outcome, Outcome::added);
    registerAgain(Settings());
    EXPECT_EQ(shown, QStringList()) << "nothing changed, nothing to say";
    registerAgain(shortcuts("ctrl+alt+d", "ctrl+alt+n"));
    EXPECT_EQ(list(), listOf({"custom0", "custom1"}));
    EXPECT_EQ(binding("custom0")[2], "'<Control><Alt>d'");
    EXPECT_EQ(binding("custom1")[2], "'<Control><Alt>n'");
    EXPECT_EQ(shown, QStringList{"Shortcuts set in GNOME's keyboard settings"});
}

TEST_F(GnomeShortcutsDBusTest, TheUsersOwnBindingKeepsItsKeys)
{
    // The user's entries sit at custom0 and custom2, leaving custom1 free; the test expects
    // <Primary><Alt>S to count as the same keys as ctrl+alt+s.
    setBinding("custom0", {"'Terminal'", "'gnome-terminal'", "'<Primary><Alt>S'"});
    setBinding("custom2", {"'Screenshot'", "'flameshot gui'", "'<Super>p'"});
    setList({"custom0", "custom2"});

    const GnomeShortcuts::Report report = GnomeShortcuts::install(Settings(), installed);
    EXPECT_EQ(report.outcomes, (std::vector<GnomeShortcuts::SlotReport>{
                                   {Slot::showHide, "ctrl+alt+s", Outcome::taken, "Terminal"},
                                   {Slot::newSheet, "hyper+s", Outcome::added, {}}}));
    EXPECT_EQ(GnomeShortcuts::message(report), "Shortcut ctrl+alt+s is taken by “Terminal”");
    // The user's entries are as they were; ours took the first free name.
    EXPECT_EQ(list(), listOf({"custom0", "custom2", "custom1"}));
    EXPECT_EQ(binding("custom0"),
              (QStringList{"'Terminal'", "'gnome-terminal'", "'<Primary><Alt>S'"}));
    EXPECT_EQ(binding("custom2"), (QStringList{"'Screenshot'", "'flameshot gui'", "'<Super>p'"}));

    // Once the user moves theirs, ours is added.
    setBinding("custom0", {"'Terminal'", "'gnome-terminal'", "'<Primary><Alt>t'"});
    // With custom0 to custom2 in use, the show-or-hide entry gets custom3, while custom1 is kept.
    const GnomeShortcuts::Report later = GnomeShortcuts::install(Settings(), installed);
    EXPECT_EQ(later.outcomes[0].outcome, Outcome::added);
    EXPECT_EQ(list(), listOf({"custom0", "custom2", "custom1", "custom3"}));
    EXPECT_EQ(binding("custom0")[2], "'<Primary><Alt>t'");
}

// Blank text (spaces only) removes our show-or-hide entry, but invalid text for the other slot
// leaves its entry as it was, so hasBindings stays true.
TEST_F(GnomeShortcutsDBusTest, BlankTextRemovesOursAndInvalidTextLeavesIt)
{
    ASSERT_EQ(GnomeShortcuts::install(Settings(), installed).outcomes[0].outcome, Outcome::added);

    const GnomeShortcuts::Report report =
        GnomeShortcuts::install(shortcuts("  ", "ctrl+alt+esc"), installed);
    EXPECT_EQ(report.outcomes[0].outcome, Outcome::removed);
    EXPECT_EQ(report.outcomes[1].outcome, Outcome::notValid);
    EXPECT_EQ(GnomeShortcuts::message(report), "Shortcut ctrl+alt+esc is not valid");
    EXPECT_EQ(list(), listOf({"custom1"}));
    // The removed entry's keys are back at their defaults, not left in the database.
    EXPECT_EQ(binding("custom0"), (QStringList{"''", "''", "''"}));
    EXPECT_TRUE(GnomeShortcuts::hasBindings(installed));

    // show-or-hide has nothing left to remove, so it reports none; the quick-note entry is removed
    // and the list becomes empty.
    const GnomeShortcuts::Report none = GnomeShortcuts::install(shortcuts("", ""), installed);
    EXPECT_EQ(none.outcomes[0].outcome, Outcome::none);
    EXPECT_EQ(none.outcomes[1].outcome, Outcome::removed);
    EXPECT_EQ(list(), listOf({}));
    EXPECT_FALSE(GnomeShortcuts::hasBindings(installed));
}

// "s+ctrl+alt" names the same keys as ctrl+alt+s, order aside; the first slot gets them and the
// second is reported as taken by our own first entry, with nothing written for it.
TEST_F(GnomeShortcutsDBusTest, TheSameKeysForBothSlotsGoToTheFirst)
{
    const GnomeShortcuts::Report report =
        GnomeShortcuts::install(shortcuts("ctrl+alt+s", "s+ctrl+alt"), installed);
    EXPECT_EQ(report.outcomes[0].outcome, Outcome::added);
    EXPECT_EQ(report.outcomes[1].outcome, Outcome::taken);
    EXPECT_EQ(report.outcomes[1].takenBy, "Quendril Pad: show or hide");
    EXPECT_EQ(list(), listOf({"custom0"}));
}

// Each row installs one pair of shortcuts, then changes to another. The change is judged over both
// slots at once, so a swap is not blocked by a slot's own old keys. A slot already on the shared
// keys keeps them, and an entry kept by invalid text keeps its keys, so the first slot cannot move
// onto them.
TEST_F(GnomeShortcutsDBusTest, TheTwoShortcutsTradeKeysInOneChange)
{
    struct Row {
        const char* name;
        QString global, newSheet;       // the shortcuts when ours were added
        QString newGlobal, newNewSheet; // and after the change
        std::vector<GnomeShortcuts::SlotReport> outcomes;
        QString globalKeys, newSheetKeys; // the keys of custom0 and custom1 then
    };
    const Row rows[] = {
        {"swapped",
         "ctrl+alt+s",
         "ctrl+alt+d",
         "ctrl+alt+d",
         "ctrl+alt+s",
         {{Slot::showHide, "ctrl+alt+d", Outcome::updated, {}},
          {Slot::newSheet, "ctrl+alt+s", Outcome::updated, {}}},
         "'<Control><Alt>d'",
         "'<Control><Alt>s'"},
        {"the first moves onto the second's old keys",
         "ctrl+alt+s",
         "ctrl+alt+d",
         "ctrl+alt+d",
         "ctrl+alt+n",
         {{Slot::showHide, "ctrl+alt+d", Outcome::updated, {}},
          {Slot::newSheet, "ctrl+alt+n", Outcome::updated, {}}},
         "'<Control><Alt>d'",
         "'<Control><Alt>n'"},
        {"the second moves onto the first's old keys",
         "ctrl+alt+s",
         "ctrl+alt+d",
         "ctrl+alt+n",
         "ctrl+alt+s",
         {{Slot::showHide, "ctrl+alt+n", Outcome::updated, {}},
          {Slot::newSheet, "ctrl+alt+s", Outcome::updated, {}}},
         "'<Control><Alt>n'",
         "'<Control><Alt>s'"},
        {"both on the same keys go to the first",
         "ctrl+alt+s",
         "ctrl+alt+d",
         "ctrl+alt+k",
         "k+alt+ctrl",
         {{Slot::showHide, "ctrl+alt+k", Outcome::updated, {}},
          {Slot::newSheet, "k+alt+ctrl", Outcome::taken, "Quendril Pad: show or hide"}},
         "'<Control><Alt>k'",
         "'<Control><Alt>d'"},
        {"both on the keys one of them has already: it keeps them",
         "ctrl+alt+s",
         "ctrl+alt+k",
         "ctrl+alt+k",
         "ctrl+alt+k",
         {{Slot::showHide, "ctrl+alt+k", Outcome::taken, "Quendril Pad: quick note"},
          {Slot::newSheet, "ctrl+alt+k", Outcome::unchanged, {}}},
         "'<Control><Alt>s'",
         "'<Control><Alt>k'"},
        {"the second's entry kept by invalid text keeps its keys",
         "ctrl+alt+s",
         "ctrl+alt+d",
         "ctrl+alt+d",
         "ctrl+alt+esc",
         {{Slot::showHide, "ctrl+alt+d", Outcome::taken, "Quendril Pad: quick note"},
          {Slot::newSheet, "ctrl+alt+esc", Outcome::notValid, {}}},
         "'<Control><Alt>s'",
         "'<Control><Alt>d'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetAll();
        // The first install must add the quick-note entry, so custom1 exists before the change.
        ASSERT_EQ(GnomeShortcuts::install(shortcuts(row.global, row.newSheet), installed)
                      .outcomes[1]
                      .outcome,
                  Outcome::added);
        const GnomeShortcuts::Report report =
            GnomeShortcuts::install(shortcuts(row.newGlobal, row.newNewSheet), installed);
        EXPECT_EQ(report.outcomes, row.outcomes);
        // In every row the change only edits the two entries; none is added or removed.
        EXPECT_EQ(list(), listOf({"custom0", "custom1"}));
        EXPECT_EQ(binding("custom0")[2], row.globalKeys);
        EXPECT_EQ(binding("custom1")[2], row.newSheetKeys);
    }
}

// The README tells how to bind our commands by hand; such an entry is the user's.
TEST_F(GnomeShortcutsDBusTest, AnEntryTheUserMadeForOurCommandIsLeftAlone)
{
    // A hand-made entry running the program's file name with --toggle counts for hasBindings.
    // registerShortcuts neither changes it nor shows anything. install adds our two entries beside
    // it as custom1 and custom2, and super+t, which equals its <Super>t, is reported as taken by
    // "Notes" with the entry unchanged.
    const QString executable = QCoreApplication::applicationFilePath();
    const QStringList handMade{"'Notes'", u"'" + QFileInfo(executable).fileName() + u" --toggle'",
                               "'<Super>t'"};
    setBinding("custom0", handMade);
    setList({"custom0"});
    EXPECT_TRUE(GnomeShortcuts::hasBindings(executable)) << "the desktop runs a shortcut for us";

    QStringList shown;
    GlobalShortcuts::registerShortcuts(
        Settings(), [] {}, [] {}, [&](const QString& text) { shown << text; });
    EXPECT_EQ(shown, QStringList());
    EXPECT_EQ(list(), listOf({"custom0"}));
    EXPECT_EQ(binding("custom0"), handMade);

    // Asked to add ours, they go beside it; on its keys, they are its.
    const GnomeShortcuts::Report added = GnomeShortcuts::install(Settings(), executable);
    EXPECT_EQ(added.outcomes[0].outcome, Outcome::added);
    EXPECT_EQ(list(), listOf({"custom0", "custom1", "custom2"}));
    EXPECT_EQ(binding("custom0"), handMade);
    const GnomeShortcuts::Report taken =
        GnomeShortcuts::install(shortcuts("super+t", "hyper+s"), executable);
    EXPECT_EQ(taken.outcomes[0].outcome, Outcome::taken);
    EXPECT_EQ(taken.outcomes[0].takenBy, "Notes");
    EXPECT_EQ(binding("custom0"), handMade);
}
