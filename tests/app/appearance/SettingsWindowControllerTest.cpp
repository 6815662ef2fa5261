/*
 * Unit tests of SettingsWindowController, driven through its widgets against FakeClient, which
 * plays the application: it holds the record in force and logs each call by name. Window builds
 * the client, runs an optional setup on it, and then hands it to the controller, which owns it
 * from then on. A refresh shows a record without calling back. The tests check that each control
 * takes in the file, applies and writes, in that order. They also check how records, odd sizes,
 * themes and tab choices are shown, the encryption row, markup kept as text, shortcut recording
 * with its suspend and resume, and the GNOME button.
 */
#include "QuendrilPad/appearance/SettingsWindowController.h"

#include "QtPrinters.h"
#include "ShownText.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/appearance/ShortcutField.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The application's side as the window sees it: the record in force, and every call in order.
struct FakeClient : SettingsWindowClient {
    // The record settings() reports. apply replaces it, and so does a pending handEdit when the
    // file is taken in.
    Settings current;
    // An edit of the file by hand that the application has not seen yet.
    std::optional<Settings> handEdit;
    // Names of the calls the controller made, in order; tests compare this list exactly.
    QStringList calls;
    QStringList themes{u"Paper"_qs, u"Mariana"_qs, u"Light"_qs};
    QString currentTheme = u"Paper"_qs;
    QString folder = QDir::homePath() + u"/Quendrils"_qs;
    SheetEncryption state = SheetEncryption::off();
    std::optional<QString> problem;
    bool throwaway = true;
    bool updater = false;
    bool gnome = false;
    QString gnomeAnswer = u"Shortcuts set in GNOME's keyboard settings"_qs;

    const Settings& settings() const override { return current; }
    // A pending hand edit is used once: std::exchange empties it, so a second take-in keeps the
    // current record.
    void takeInSettingsFile() override
    {
        calls << u"take in"_qs;
        if (handEdit)
            current = *std::exchange(handEdit, std::nullopt);
    }
    void apply(const Settings& settings) override
    {
        current = settings;
        calls << u"apply"_qs;
    }
    void writeSettings() override { calls << u"write"_qs; }
    QStringList themeNames() const override { return themes; }
    QString currentThemeName() const override { return currentTheme; }
    // Always the built-in paper theme, whatever currentTheme says.
    Theme look() const override { return BuiltInThemes::paper(); }
    QString notesFolder() const override { return folder; }
    const SheetEncryption& encryption() const override { return state; }
    std::optional<QString> keyProblem() const override { return problem; }
    bool isThrowawayKey() const override { return throwaway; }
    bool hasUpdater() const override { return updater; }
    void openSettingsFile() override { calls << u"open file"_qs; }
    void suspendShortcuts() override { calls << u"suspend"_qs; }
    void resumeShortcuts() override { calls << u"resume"_qs; }
    bool offersGnomeShortcuts() const override { return gnome; }
    QString addGnomeShortcuts() override
    {
        calls << u"gnome"_qs;
        return gnomeAnswer;
    }
};

// The client is declared before the controller, so it is built first. The raw pointer stays usable
// because the controller owns the client for as long as the Window lives.
struct Window {
    FakeClient* client;
    SettingsWindowController controller;

    // `setUp` runs before the window is built, as the application is there before its window.
    explicit Window(const std::function<void(FakeClient&)>& setUp = {})
        : client(made(setUp))
        , controller(std::unique_ptr<SettingsWindowClient>(client))
    {
        // Shows the starting record, as the application does when the window opens; this records
        // no calls.
        controller.refresh(client->current);
    }
    // Static so it can run in the member initialiser, before the controller exists; setUp
    // therefore shapes what the controller sees on its first refresh.
    static FakeClient* made(const std::function<void(FakeClient&)>& setUp)
    {
        auto* client = new FakeClient;
        if (setUp)
            setUp(*client);
        return client;
    }
    // Stands for a change the application has already taken in: the client's record and the window
    // both get it, and no call is logged.
    void edit(const std::function<void(Settings&)>& change)
    {
        Settings settings = client->current;
        change(settings);
        client->current = settings;
        controller.refresh(settings);
    }
    QStringList popUpTitles(QComboBox* popUp) const
    {
        QStringList titles;
        for (int i = 0; i < popUp->count(); ++i)
            titles << popUp->itemText(i);
        return titles;
    }
};

// What a user does to a combo box: choose an item, which only then reports.
void choose(QComboBox* popUp, const QString& title)
{
    const int index = popUp->findText(title);
    // An ASSERT in a void function only returns from choose, so the calling test carries on with
    // its remaining checks.
    ASSERT_GE(index, 0) << title.toStdString();
    popUp->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, so the signal is sent by hand.
    emit popUp->activated(index);
}

} // namespace

// Defaults follow from the expected values: size 16, line numbers off, wrap on, start at login on,
// automatic updates on. Each row runs in a fresh window with an updater, so the update box is
// there.
TEST(SettingsWindowController, EachControlAppliesThenWritesOneChangedSetting)
{
    struct Row {
        const char* name;
        std::function<void(SettingsWindowController&)> act;
        std::function<void(Settings&)> expected;
    };
    const Row rows[] = {
        {"theme", [](auto& w) { choose(w.themePopUp(), u"Light"_qs); },
         [](Settings& s) { s.theme = u"Light"_qs; }},
        {"text size up", [](auto& w) { w.sizeStepper()->stepUp(); },
         [](Settings& s) { s.fontSize = 17; }},
        {"text size down", [](auto& w) { w.sizeStepper()->stepDown(); },
         [](Settings& s) { s.fontSize = 15; }},
        {"line numbers", [](auto& w) { w.lineNumbersBox()->click(); },
         [](Settings& s) { s.lineNumbers = true; }},
        {"wrap", [](auto& w) { w.wrapBox()->click(); }, [](Settings& s) { s.wordWrap = false; }},
        {"old tabs", [](auto& w) { choose(w.oldTabsPopUp(), u"After 14 days of writing"_qs); },
         [](Settings& s) { s.closeTabsAfterDays = 14; }},
        {"old tabs never", [](auto& w) { choose(w.oldTabsPopUp(), u"Never"_qs); },
         [](Settings& s) { s.closeTabsAfterDays = 0; }},
        {"login", [](auto& w) { w.loginBox()->click(); },
         [](Settings& s) { s.startAtLogin = false; }},
        {"update", [](auto& w) { w.updateBox()->click(); },
         [](Settings& s) { s.updateAutomatically = false; }},
        {"show or hide shortcut",
         [](auto& w) {
             // Ctrl+Alt+K is stored in the lower-case text form "ctrl+alt+k".
             w.showHideField()->beginRecording();
             w.showHideField()->handle(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
         },
         [](Settings& s) { s.globalShortcut = u"ctrl+alt+k"_qs; }},
        {"quick note shortcut cleared",
         [](auto& w) {
             w.newSheetField()->beginRecording();
             // Delete with no modifiers clears the shortcut to an empty string.
             w.newSheetField()->handle(Qt::Key_Delete, {});
         },
         [](Settings& s) { s.newSheetShortcut = u""_qs; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w([](FakeClient& c) { c.updater = true; });
        Settings expected = w.client->current;
        row.expected(expected);
        row.act(w.controller);
        EXPECT_EQ(w.client->current, expected);
        QStringList calls = w.client->calls;
        // Recording rows add suspend and resume around the change; they are dropped here and
        // checked in their own test.
        calls.removeAll(u"suspend"_qs);
        calls.removeAll(u"resume"_qs);
        // Take in comes first, so a change is applied on top of whatever the file holds.
        EXPECT_EQ(calls, (QStringList{u"take in"_qs, u"apply"_qs, u"write"_qs}));
    }
}

TEST(SettingsWindowController, AChangeBuildsOnAnEditOfTheFileNotSeenYet)
{
    Window w;
    Settings edited = w.client->current;
    edited.theme = u"Mariana"_qs;
    edited.lineNumbers = !edited.lineNumbers;
    // The hand edit is only pending; the stepper still shows the old size.
    w.client->handEdit = edited;
    w.controller.sizeStepper()->stepUp();
    Settings expected = edited;
    // The result keeps both hand-edited fields and adds the step to the default size 16, giving
    // 17.
    expected.fontSize = Settings{}.fontSize + 1;
    EXPECT_EQ(w.client->current, expected);
}

TEST(SettingsWindowController, ShowingARecordChangesNothing)
{
    Window w([](FakeClient& c) { c.updater = true; });
    w.edit([](Settings& s) {
        // Lower case on purpose: the theme is matched to "Light" without regard to case.
        s.theme = u"light"_qs;
        s.fontSize = 18;
        s.lineNumbers = true;
        s.wordWrap = false;
        s.startAtLogin = false;
        s.updateAutomatically = false;
        s.closeTabsAfterDays = 7;
        s.globalShortcut = u"alt+f5"_qs;
    });
    // Refreshing must not apply or write anything back.
    EXPECT_TRUE(w.client->calls.isEmpty()) << w.client->calls.join(u',').toStdString();
    EXPECT_EQ(w.controller.themePopUp()->currentText(), u"Light"_qs);
    EXPECT_EQ(w.controller.sizeStepper()->value(), 18);
    EXPECT_TRUE(w.controller.lineNumbersBox()->isChecked());
    EXPECT_FALSE(w.controller.wrapBox()->isChecked());
    EXPECT_FALSE(w.controller.loginBox()->isChecked());
    EXPECT_FALSE(w.controller.updateBox()->isChecked());
    EXPECT_EQ(w.controller.oldTabsPopUp()->currentText(), u"After 7 days of writing"_qs);
    EXPECT_EQ(w.controller.showHideField()->box()->text(), u"Alt+F5"_qs);
    // The home folder is shown as "~".
    EXPECT_EQ(w.controller.folderText(), u"~/Quendrils"_qs);
}

TEST(SettingsWindowController, AnUnknownThemeShowsTheCurrentOneAndNewThemesAreListed)
{
    Window w;
    w.client->currentTheme = u"Paper"_qs;
    // An unknown name falls back to the client's current theme rather than adding an entry.
    w.edit([](Settings& s) { s.theme = u"Nonesuch"_qs; });
    EXPECT_EQ(w.controller.themePopUp()->currentText(), u"Paper"_qs);

    // The list is read again from the client on refresh, so a theme added later appears, and
    // "DUSK" finds it regardless of case.
    w.client->themes << u"Dusk"_qs;
    w.edit([](Settings& s) { s.theme = u"DUSK"_qs; });
    EXPECT_EQ(w.popUpTitles(w.controller.themePopUp()),
              (QStringList{u"Paper"_qs, u"Mariana"_qs, u"Light"_qs, u"Dusk"_qs}));
    EXPECT_EQ(w.controller.themePopUp()->currentText(), u"Dusk"_qs);
}

// The fixed choices are 0, 1, 2, 3, 5, 7 and 14 days. A stored value outside them is slotted in at
// its place, for example 10 between 7 and 14 and 30 at the end. Zero or a negative value shows
// Never with nothing added, and 1 uses the singular "day".
TEST(SettingsWindowController, TabClosingChoicesTakeTheSettingsOwnValue)
{
    struct Row {
        int days;
        QList<int> choices;
        QString selected;
    };
    const Row rows[] = {
        {3, {0, 1, 2, 3, 5, 7, 14}, u"After 3 days of writing"_qs},
        {10, {0, 1, 2, 3, 5, 7, 10, 14}, u"After 10 days of writing"_qs},
        {30, {0, 1, 2, 3, 5, 7, 14, 30}, u"After 30 days of writing"_qs},
        {0, {0, 1, 2, 3, 5, 7, 14}, u"Never"_qs},
        {-4, {0, 1, 2, 3, 5, 7, 14}, u"Never"_qs},
        {1, {0, 1, 2, 3, 5, 7, 14}, u"After 1 day of writing"_qs},
    };
    // One window serves every row, and the 30 row has no 10 in it, so the choices are rebuilt on
    // each refresh.
    Window w;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.days);
        w.edit([&](Settings& s) { s.closeTabsAfterDays = row.days; });
        QList<int> tags;
        for (int i = 0; i < w.controller.oldTabsPopUp()->count(); ++i)
            tags << w.controller.oldTabsPopUp()->itemData(i).toInt();
        EXPECT_EQ(tags, row.choices);
        EXPECT_EQ(w.controller.oldTabsPopUp()->currentText(), row.selected);
    }
}

TEST(SettingsWindowController, HandEditedSizesOutsideTheStepperAreShownWithinIt)
{
    struct Row {
        double size;
        int shown;
    };
    // Sizes are rounded to the nearest whole number (16.4 to 16, 16.5 to 17) and held within 9 to
    // 36. NaN shows as 9 and infinity as 36.
    const Row rows[] = {{18, 18},
                        {16.4, 16},
                        {16.5, 17},
                        {1000, 36},
                        {-3, 9},
                        {std::numeric_limits<double>::quiet_NaN(), 9},
                        {std::numeric_limits<double>::infinity(), 36}};
    Window w;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        w.edit([&](Settings& s) { s.fontSize = row.size; });
        EXPECT_EQ(w.controller.sizeStepper()->value(), row.shown);
    }
    // Showing a size the stepper cannot hold does not write the corrected value back.
    EXPECT_TRUE(w.client->calls.isEmpty());
}

TEST(SettingsWindowController, TheEncryptionRowSaysWhereTheKeyIs)
{
    // A real key is made so the "on" rows have a cipher.
    const SheetCipher cipher(*SheetCipher::makeKey());
    struct Row {
        const char* name;
        SheetEncryption state;
        std::optional<QString> problem;
        bool throwaway;
        QString label;
        bool canCopy;
    };
    // On with a throwaway key or a keyring key names that place; locked shows lockedText unless
    // the client reports a problem, whose text then replaces it. Off also shows lockedText. Only
    // the "on" rows allow copying.
    const Row rows[] = {
        {"test run", SheetEncryption::on(cipher), std::nullopt, true,
         SettingsWindowController::throwawayKeyText.toString(), true},
        {"keyring", SheetEncryption::on(cipher), std::nullopt, false,
         SettingsWindowController::keyringText.toString(), true},
        {"locked", SheetEncryption::locked(), std::nullopt, false,
         SettingsWindowController::lockedText.toString(), false},
        {"locked with a problem", SheetEncryption::locked(), u"The keyring is locked."_qs, false,
         u"The keyring is locked."_qs, false},
        {"off", SheetEncryption::off(), std::nullopt, true,
         SettingsWindowController::lockedText.toString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w([&](FakeClient& c) {
            c.state = row.state;
            c.problem = row.problem;
            c.throwaway = row.throwaway;
        });
        EXPECT_EQ(w.controller.encryptionLabel()->text(), row.label);
        EXPECT_EQ(w.controller.copyKeyButton()->isEnabled(), row.canCopy);
    }
}

TEST(SettingsWindowController, OutsideTextShowsItsMarkupAsText)
{
    // Short enough to show whole beside its button.
    const QString folder = u"/srv/<b>n</b>"_qs;
    const QString problem = u"The keyring said: <i>no such secret</i>"_qs;
    const QString gnomeAnswer = u"GSettings: key <code>binding</code> is not writable"_qs;
    Window w([&](FakeClient& c) {
        c.folder = folder;
        c.state = SheetEncryption::locked();
        c.problem = problem;
        c.gnome = true;
        c.gnomeAnswer = gnomeAnswer;
    });
    w.controller.gnomeButton()->click();
    // Each shown string must equal its source character for character, so tags such as <b> are
    // displayed rather than rendered.
    const struct {
        const char* name;
        QString shown;
        QString expected;
    } rows[] = {
        {"the notes folder", shownText(w.controller.folderLabel()), folder},
        {"its tool tip", shownToolTip(w.controller.folderLabel(), {1, 1}), folder},
        {"a key problem", shownText(w.controller.encryptionLabel()), problem},
        {"GNOME's answer", shownText(w.controller.gnomeLabel()), gnomeAnswer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.shown, row.expected);
    }
}

TEST(SettingsWindowController, TheUpdateRowIsThereOnlyWithAnUpdater)
{
    for (const bool updater : {false, true}) {
        SCOPED_TRACE(updater);
        Window w([&](FakeClient& c) { c.updater = updater; });
        // isVisibleTo is used because the window is never shown in this test.
        EXPECT_EQ(w.controller.updateBox()->isVisibleTo(w.controller.window()), updater);
    }
}

TEST(SettingsWindowController, RecordingLetsGoOfTheShortcutsUntilItEnds)
{
    Window w;
    ShortcutField* field = w.controller.showHideField();
    w.controller.window()->show();
    field->beginRecording();
    // Starting to record suspends the shortcuts and logs nothing else.
    EXPECT_EQ(w.client->calls, QStringList{u"suspend"_qs});

    // A refresh while recording (a hand edit) leaves the recording field alone.
    w.edit([](Settings& s) { s.globalShortcut = u"alt+q"_qs; });
    EXPECT_TRUE(field->isRecording());
    // The field keeps its recording title instead of the refreshed "alt+q".
    EXPECT_EQ(field->box()->text(), ShortcutField::recordingTitle.toString());

    field->handle(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.client->calls,
              (QStringList{u"suspend"_qs, u"take in"_qs, u"apply"_qs, u"write"_qs, u"resume"_qs}));
    EXPECT_EQ(w.client->current.globalShortcut, u"ctrl+alt+k"_qs);

    // Closing the window mid-recording ends it, and the shortcuts come back.
    w.client->calls.clear();
    w.controller.newSheetField()->beginRecording();
    w.controller.window()->close();
    EXPECT_FALSE(w.controller.newSheetField()->isRecording());
    // Only suspend and resume: ending a recording by closing applies nothing.
    EXPECT_EQ(w.client->calls, (QStringList{u"suspend"_qs, u"resume"_qs}));
}

TEST(SettingsWindowController, EscapeAndCtrlWCloseItExceptWhileAShortcutIsRecorded)
{
    // Each key is tried in a fresh window, since the second press closes it.
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape),
                                       QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        Window w;
        QWidget* window = w.controller.window();
        ShortcutField* field = w.controller.showHideField();
        window->show();
        // The window is made active and the field focused so the key click reaches the field and
        // the window's own shortcuts.
        QApplication::setActiveWindow(window);
        field->setFocus();
        field->beginRecording();
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        // While recording, the field consumes the key, so the window's close shortcut does not
        // fire.
        EXPECT_TRUE(window->isVisible()) << "the recorder took the key";
        field->endRecording();
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(window->isVisible());
    }
}

TEST(SettingsWindowController, TheOtherFieldRefusesTheKeysInForce)
{
    Window w;
    w.controller.newSheetField()->beginRecording();
    // Ctrl+Alt+S is the show-or-hide default, so the quick-note field refuses it and leaves its
    // "hyper+s" default unchanged.
    w.controller.newSheetField()->handle(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.controller.newSheetField()->note(), ShortcutField::usedByOther.toString());
    EXPECT_EQ(w.client->current.newSheetShortcut, u"hyper+s"_qs);

    w.controller.showHideField()->beginRecording();
    // All four modifiers make hyper+s, which the quick-note shortcut holds.
    w.controller.showHideField()->handle(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier |
                                                        Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(w.controller.showHideField()->note(), ShortcutField::usedByOther.toString());
}

TEST(SettingsWindowController, OpenTheSettingsFileAsksTheApplication)
{
    Window w;
    w.controller.openFileButton()->click();
    EXPECT_EQ(w.client->calls, QStringList{u"open file"_qs});
}

TEST(SettingsWindowController, GnomesShortcutsAreOfferedOnlyWhereTheyAreTheWay)
{
    Window without;
    // Without GNOME support the button is never created, so the getter returns null.
    EXPECT_EQ(without.controller.gnomeButton(), nullptr);

    Window with([](FakeClient& c) { c.gnome = true; });
    ASSERT_NE(with.controller.gnomeButton(), nullptr);
    with.controller.gnomeButton()->click();
    EXPECT_EQ(with.client->calls, QStringList{u"gnome"_qs});
    EXPECT_EQ(with.controller.gnomeLabel()->text(),
              u"Shortcuts set in GNOME's keyboard settings"_qs);
    // After the click, the label shows the client's answer text.
    EXPECT_TRUE(with.controller.gnomeLabel()->isVisibleTo(with.controller.window()));
}
