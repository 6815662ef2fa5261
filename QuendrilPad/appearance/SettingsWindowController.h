#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilPad/appearance/SettingsWindowClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class ShortcutField;

// The settings window: a small form over the settings record. Every control writes through at
// once (the client applies the changed record, then writes settings.json), and `refresh` shows a
// record, which the application calls on every apply, so the window follows hand edits of the
// file too. Made once and kept; closing the window only hides it. Main thread only.
//
//   if (!m_settingsWindow)
//       m_settingsWindow = new SettingsWindowController(std::make_unique<Client>(*this), this);
//   m_settingsWindow->refresh(m_settings);
//   m_settingsWindow->window()->show();
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView keyringText =
        u"On. The key is in your keyring. Keep a copy in your password manager.";
    static constexpr QStringView throwawayKeyText =
        u"On. Test run: the key is in a throwaway file.";
    static constexpr QStringView lockedText = u"Sheets are locked.";
    static constexpr QStringView copiedText =
        u"Copied. Paste it in your password manager, then copy something else.";
    // Tells clipboard managers not to keep what is copied.
    static constexpr QStringView concealedType = u"x-kde-passwordManagerHint";

    explicit SettingsWindowController(std::unique_ptr<SettingsWindowClient> client,
                                      QObject* parent = nullptr);
    ~SettingsWindowController() override;

    [[nodiscard]] QWidget* window() const { return m_window.get(); }

    // Shows `settings` in every control; a shortcut field that is recording is left alone.
    void refresh(const Settings& settings);

    // The controls' work, each a change of one setting applied and written.
    void themeChosen(int index);
    void sizeChanged(int size);
    void lineNumbersChanged(bool on);
    void wrapChanged(bool on);
    void oldTabsChanged(int index);
    void loginChanged(bool on);
    void updateChanged(bool on);
    void showHideShortcutChanged(const QString& text);
    void newSheetShortcutChanged(const QString& text);
    void copyRecoveryKey();
    void showFolder();
    void openFile();
    void addGnomeShortcuts();
    // The close-tab command while the window is in front.
    void closeTab();

    // The tab-closing choices for a setting: its own value (0 when negative) among 0, 1, 2, 3,
    // 5, 7 and 14, in order without repeats.
    [[nodiscard]] static QList<int> oldTabsChoices(int days);
    [[nodiscard]] static QString oldTabsTitle(int days);

    [[nodiscard]] QComboBox* themePopUp() const { return m_themePopUp; }
    [[nodiscard]] QSpinBox* sizeStepper() const { return m_sizeStepper; }
    [[nodiscard]] QCheckBox* lineNumbersBox() const { return m_lineNumbersBox; }
    [[nodiscard]] QCheckBox* wrapBox() const { return m_wrapBox; }
    [[nodiscard]] ShortcutField* showHideField() const { return m_showHideField; }
    [[nodiscard]] ShortcutField* newSheetField() const { return m_newSheetField; }
    [[nodiscard]] QLabel* folderLabel() const { return m_folderLabel; }
    [[nodiscard]] QPushButton* showFolderButton() const { return m_showFolderButton; }
    [[nodiscard]] QCheckBox* loginBox() const { return m_loginBox; }
    [[nodiscard]] QCheckBox* updateBox() const { return m_updateBox; }
    [[nodiscard]] QComboBox* oldTabsPopUp() const { return m_oldTabsPopUp; }
    [[nodiscard]] QLabel* encryptionLabel() const { return m_encryptionLabel; }
    [[nodiscard]] QPushButton* copyKeyButton() const { return m_copyKeyButton; }
    [[nodiscard]] QPushButton* openFileButton() const { return m_openFileButton; }
    [[nodiscard]] QPushButton* gnomeButton() const { return m_gnomeButton; }
    [[nodiscard]] QLabel* gnomeLabel() const { return m_gnomeLabel; }
    // The full path the folder label shortens, with the home folder as "~".
    [[nodiscard]] const QString& folderText() const { return m_folderText; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void change(const std::function<void(Settings&)>& edit);
    void recordingChanged(bool recording);
    void dropShortcutFocus();
    void endRecording();

    std::unique_ptr<SettingsWindowClient> m_client;
    std::unique_ptr<QWidget> m_window;
    QComboBox* m_themePopUp = nullptr;
    QSpinBox* m_sizeStepper = nullptr;
    QCheckBox* m_lineNumbersBox = nullptr;
    QCheckBox* m_wrapBox = nullptr;
    ShortcutField* m_showHideField = nullptr;
    ShortcutField* m_newSheetField = nullptr;
    QPushButton* m_gnomeButton = nullptr;
    QLabel* m_gnomeLabel = nullptr;
    QComboBox* m_oldTabsPopUp = nullptr;
    QLabel* m_folderLabel = nullptr;
    QPushButton* m_showFolderButton = nullptr;
    QLabel* m_encryptionLabel = nullptr;
    QPushButton* m_copyKeyButton = nullptr;
    QCheckBox* m_loginBox = nullptr;
    QCheckBox* m_updateBox = nullptr;
    QPushButton* m_openFileButton = nullptr;
    QString m_folderText;
    bool m_suspended = false;
};
