/*
 * Builds the settings form once, shows a settings record in it through `refresh`, and turns each
 * user move on a control into a `change` that takes in the file, edits a copy of the settings in
 * force, applies it and writes it. Controls are wired to slots only through signals that fire on
 * user action, or are silenced with a QSignalBlocker during `refresh`, so showing a record never
 * writes one back. The two shortcut fields report recording through `recordingChanged`, which
 * suspends the global shortcuts while either records and resumes them once neither does. Window
 * deactivation, closing, hiding and the application leaving the active state all end any
 * recording.
 */
#include "QuendrilPad/appearance/SettingsWindowController.h"

#include "QuendrilPad/appearance/FileManagerReveal.h"
#include "QuendrilPad/appearance/ShortcutField.h"
#include "QuendrilPad/appearance/ThemePalette.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextDocument>

#include <cmath>

namespace {

// The text size stepper's range; `shownSize` clamps any stored size into it.
constexpr int minimumSize = 9;
constexpr int maximumSize = 36;

// A bold 13-point system-font label spanning both grid columns, used to open each section.
QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ThemePalette::systemFont(13, QFont::Bold));
    return label;
}

// Also for outside text (the notes folder's path, GNOME's answer), so never read as markup.
QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Shortens a path under the home folder: with home "/home/u", "/home/u/notes" becomes "~/notes"
// and "/home/u" becomes "~", while "/home/u2" stays as is because the prefix test needs the slash.
QString withTilde(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// A hand-edited size may be anything; the stepper shows the nearest it can.
int shownSize(double fontSize)
{
    // NaN fails `fontSize > 0` and so shows 9, like negative infinity; positive infinity shows 36.
    if (!std::isfinite(fontSize))
        return fontSize > 0 ? maximumSize : minimumSize;
    // Rounds, then clamps: 12.6 shows 13, 40 shows 36 and 4 shows 9.
    return int(std::clamp<double>(std::round(fontSize), minimumSize, maximumSize));
}

} // namespace

SettingsWindowController::SettingsWindowController(std::unique_ptr<SettingsWindowClient> client,
                                                   QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_window(std::make_unique<QWidget>())
{
    build();
    // Leaving the active state (switching to another application) drops focus from a shortcut
    // field and ends any recording, as a window deactivation does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            dropShortcutFocus();
    });
}

SettingsWindowController::~SettingsWindowController()
{
    // The window is a member destroyed after this body; removing the filter and clearing the
    // recording callbacks keeps events and callbacks raised during its teardown from reaching this
    // half-destroyed controller.
    m_window->removeEventFilter(this);
    m_showHideField->onRecording = nullptr;
    m_newSheetField->onRecording = nullptr;
    // Shortcuts let go for a recording come back even when the window goes mid-recording.
    if (m_suspended)
        m_client->resumeShortcuts();
}

void SettingsWindowController::build()
{
    QWidget* window = m_window.get();
    window->setWindowTitle(QStringLiteral("Settings"));
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->installEventFilter(this);

    // Column 0 holds right-aligned labels and column 1 the controls; only column 1 stretches.
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    // Shared by the lambdas below: `label` places at the current row without advancing it, so the
    // control added next with `row++` lands beside its label.
    int row = 0;
    const auto label = [&](const QString& text) {
        auto* label = new QLabel(text, window);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        return label;
    };
    // A screen reader says the label with its control; some controls (a combo box) would
    // otherwise be read by their value alone.
    const auto labelled = [](QLabel* label, QWidget* control) {
        label->setBuddy(control);
        control->setAccessibleName(label->text());
    };
    const auto spaced = [&](const QString& text) {
        // Every heading but the first gets a 10-pixel spacer row above it.
        if (row > 0)
            grid->addItem(new QSpacerItem(0, 10), row++, 0);
        grid->addWidget(heading(text, window), row++, 0, 1, 2);
    };

    spaced(QStringLiteral("Look"));
    QLabel* themeLabel = label(QStringLiteral("Theme"));
    m_themePopUp = new QComboBox(window);
    labelled(themeLabel, m_themePopUp);
    grid->addWidget(m_themePopUp, row++, 1, Qt::AlignLeft);

    QLabel* sizeLabel = label(QStringLiteral("Text size"));
    m_sizeStepper = new QSpinBox(window);
    labelled(sizeLabel, m_sizeStepper);
    m_sizeStepper->setRange(minimumSize, maximumSize);
    m_sizeStepper->setSingleStep(1);
    m_sizeStepper->setWrapping(false);
    // The arrows and arrow keys step; the size is not typed.
    if (auto* edit = m_sizeStepper->findChild<QLineEdit*>())
        edit->setReadOnly(true);
    grid->addWidget(m_sizeStepper, row++, 1, Qt::AlignLeft);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(16);
    m_lineNumbersBox = new QCheckBox(QStringLiteral("Line numbers"), window);
    m_wrapBox = new QCheckBox(QStringLiteral("Wrap long lines"), window);
    boxes->addWidget(m_lineNumbersBox);
    boxes->addWidget(m_wrapBox);
    boxes->addStretch();
    grid->addLayout(boxes, row++, 1);

    spaced(QStringLiteral("Keys"));
    QLabel* showHideLabel = label(QStringLiteral("Show or hide the app"));
    m_showHideField = new ShortcutField(window);
    labelled(showHideLabel, m_showHideField);
    grid->addWidget(m_showHideField, row++, 1);
    QLabel* newSheetLabel = label(QStringLiteral("Quick note"));
    m_newSheetField = new ShortcutField(window);
    labelled(newSheetLabel, m_newSheetField);
    grid->addWidget(m_newSheetField, row++, 1);
    // The GNOME button and its label exist only when the client offers them; otherwise both stay
    // null, which `addGnomeShortcuts` checks.
    if (m_client->offersGnomeShortcuts()) {
        m_gnomeButton =
            new QPushButton(QStringLiteral("Add to GNOME's Keyboard Shortcuts"), window);
        grid->addWidget(m_gnomeButton, row++, 1, Qt::AlignLeft);
        m_gnomeLabel = secondary(QString(), window);
        m_gnomeLabel->setWordWrap(true);
        m_gnomeLabel->hide();
        grid->addWidget(m_gnomeLabel, row++, 1);
        connect(m_gnomeButton, &QPushButton::clicked, this,
                &SettingsWindowController::addGnomeShortcuts);
    }

    spaced(QStringLiteral("Notes"));
    QLabel* oldTabsLabel = label(QStringLiteral("Close unused tabs"));
    m_oldTabsPopUp = new QComboBox(window);
    labelled(oldTabsLabel, m_oldTabsPopUp);
    grid->addWidget(m_oldTabsPopUp, row++, 1, Qt::AlignLeft);
    QLabel* rule = secondary(QStringLiteral("Only days you write count. Pinned tabs stay. The "
                                            "sheets stay saved, and Ctrl+Shift+T opens a closed "
                                            "tab again."),
                             window);
    rule->setWordWrap(true);
    rule->setFixedWidth(260);
    rule->setFont(ThemePalette::systemFont(11));
    // A grid gives a wrapping label one line's height unless told what the wrap needs.
    rule->setMinimumHeight(rule->heightForWidth(260));
    grid->addWidget(rule, row++, 1);

    label(QStringLiteral("Folder"));
    auto* folder = new QHBoxLayout;
    folder->setSpacing(8);
    m_folderLabel = secondary(QString(), window);
    m_folderLabel->setMaximumWidth(220);
    m_showFolderButton = new QPushButton(QStringLiteral("Show in File Manager"), window);
    folder->addWidget(m_folderLabel);
    folder->addWidget(m_showFolderButton);
    folder->addStretch();
    grid->addLayout(folder, row++, 1);

    label(QStringLiteral("Encryption"));
    m_encryptionLabel = new QLabel(window);
    // A key problem may carry the keyring's own words.
    m_encryptionLabel->setTextFormat(Qt::PlainText);
    m_encryptionLabel->setWordWrap(true);
    m_encryptionLabel->setFixedWidth(260);
    grid->addWidget(m_encryptionLabel, row++, 1);
    // These rows have no label in column 0 and sit under the encryption text.
    m_copyKeyButton = new QPushButton(QStringLiteral("Copy Recovery Key"), window);
    grid->addWidget(m_copyKeyButton, row++, 1, Qt::AlignLeft);
    m_loginBox = new QCheckBox(QStringLiteral("Open at login"), window);
    grid->addWidget(m_loginBox, row++, 1);
    m_updateBox = new QCheckBox(QStringLiteral("Update automatically"), window);
    grid->addWidget(m_updateBox, row++, 1);
    m_openFileButton = new QPushButton(QStringLiteral("Open the settings file"), window);
    grid->addWidget(m_openFileButton, row++, 1, Qt::AlignLeft);
    // The stretch below the last row keeps the form at the top when the window is taller.
    grid->setRowStretch(row, 1);

    // Only the user's own moves act: refresh sets the controls with their signals blocked.
    connect(m_themePopUp, &QComboBox::activated, this, &SettingsWindowController::themeChosen);
    // `valueChanged` also fires on `setValue`, unlike `clicked` and `activated`, which is why
    // `refresh` blocks the stepper's signals and not the check boxes'.
    connect(m_sizeStepper, &QSpinBox::valueChanged, this, &SettingsWindowController::sizeChanged);
    connect(m_lineNumbersBox, &QCheckBox::clicked, this,
            &SettingsWindowController::lineNumbersChanged);
    connect(m_wrapBox, &QCheckBox::clicked, this, &SettingsWindowController::wrapChanged);
    connect(m_oldTabsPopUp, &QComboBox::activated, this, &SettingsWindowController::oldTabsChanged);
    connect(m_loginBox, &QCheckBox::clicked, this, &SettingsWindowController::loginChanged);
    connect(m_updateBox, &QCheckBox::clicked, this, &SettingsWindowController::updateChanged);
    connect(m_copyKeyButton, &QPushButton::clicked, this,
            &SettingsWindowController::copyRecoveryKey);
    connect(m_showFolderButton, &QPushButton::clicked, this, &SettingsWindowController::showFolder);
    connect(m_openFileButton, &QPushButton::clicked, this, &SettingsWindowController::openFile);

    // Each field is given a way to read the other shortcut from the settings in force at the
    // moment it asks.
    m_showHideField->otherText = [this] { return m_client->settings().newSheetShortcut; };
    m_newSheetField->otherText = [this] { return m_client->settings().globalShortcut; };
    m_showHideField->onChange = [this](const QString& text) { showHideShortcutChanged(text); };
    m_newSheetField->onChange = [this](const QString& text) { newSheetShortcutChanged(text); };
    // Both fields report to the same handler, which tracks whether either one is still recording.
    m_showHideField->onRecording = [this](bool recording) { recordingChanged(recording); };
    m_newSheetField->onRecording = [this](bool recording) { recordingChanged(recording); };

    auto* close = new QAction(window);
    // Escape too, as in any settings window; while a shortcut is recorded its field takes keys.
    close->setShortcuts(QKeySequence::keyBindings(QKeySequence::Close)
                        << QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &SettingsWindowController::closeTab);
    window->addAction(close);

    // At least 480 by 400, centred on the primary screen's available area when there is one.
    window->resize(window->sizeHint().expandedTo(QSize(480, 400)));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void SettingsWindowController::refresh(const Settings& settings)
{
    // The window's own colours follow the current theme for the desktop's light or dark mode.
    m_window->setPalette(ThemePalette::windowPalette(m_client->look()));

    const QStringList names = m_client->themeNames();
    QStringList items;
    // The combo is only rebuilt when the theme list changed, so a refresh with the same names
    // keeps its items.
    for (int i = 0; i < m_themePopUp->count(); ++i)
        items << m_themePopUp->itemText(i);
    {
        const QSignalBlocker block(m_themePopUp);
        if (items != names) {
            m_themePopUp->clear();
            m_themePopUp->addItems(names);
        }
        // The stored theme is matched case-insensitively ("dark" selects "Dark"); failing that,
        // the current theme's name is used, and if that is absent too the index is -1 and nothing
        // is selected.
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < names.size() && chosen < 0; ++i) {
            if (names[i].compare(settings.theme, Qt::CaseInsensitive) == 0)
                chosen = i;
        }
        if (chosen < 0)
            chosen = names.indexOf(m_client->currentThemeName());
        m_themePopUp->setCurrentIndex(int(chosen));
    }

    {
        const QSignalBlocker block(m_sizeStepper);
        m_sizeStepper->setValue(shownSize(settings.fontSize));
    }
    // `setChecked` does not emit `clicked`, so these need no blocker.
    m_lineNumbersBox->setChecked(settings.lineNumbers);
    m_wrapBox->setChecked(settings.wordWrap);
    m_loginBox->setChecked(settings.startAtLogin);
    m_updateBox->setChecked(settings.updateAutomatically);
    m_updateBox->setVisible(m_client->hasUpdater());

    // A recording field keeps what the user is typing instead of being overwritten by the stored
    // shortcut.
    if (!m_showHideField->isRecording())
        m_showHideField->setText(settings.globalShortcut);
    if (!m_newSheetField->isRecording())
        m_newSheetField->setText(settings.newSheetShortcut);

    // The full path is kept for the tool tip and `folderText`; the label shows it elided in the
    // middle to the 220 pixels the label is limited to.
    m_folderText = withTilde(QDir::cleanPath(m_client->notesFolder()));
    m_folderLabel->setText(
        m_folderLabel->fontMetrics().elidedText(m_folderText, Qt::ElideMiddle, 220));
    // A tool tip has no plain format: the path goes in as escaped markup.
    m_folderLabel->setToolTip(Qt::convertFromPlainText(m_folderText, Qt::WhiteSpacePre));

    {
        const QSignalBlocker block(m_oldTabsPopUp);
        // A negative stored value is shown as 0, "Never". The combo is rebuilt each time so an
        // unlisted value such as 10 gets its own item, and `findData` always finds it.
        const int days = std::max(settings.closeTabsAfterDays, 0);
        m_oldTabsPopUp->clear();
        for (const int choice : oldTabsChoices(days))
            m_oldTabsPopUp->addItem(oldTabsTitle(choice), choice);
        m_oldTabsPopUp->setCurrentIndex(m_oldTabsPopUp->findData(days));
    }

    const SheetEncryption& encryption = m_client->encryption();
    // The recovery key can only be copied while encryption is on; off, the label shows the
    // client's key problem if it has one, else the locked text.
    m_copyKeyButton->setEnabled(encryption.isOn());
    if (!encryption.isOn()) {
        m_encryptionLabel->setText(m_client->keyProblem().value_or(lockedText.toString()));
    } else {
        m_encryptionLabel->setText(m_client->isThrowawayKey() ? throwawayKeyText.toString()
                                                              : keyringText.toString());
    }
}

QList<int> SettingsWindowController::oldTabsChoices(int days)
{
    // With days 4: 4 is appended and the sort gives 0, 1, 2, 3, 4, 5, 7, 14; with days 7 the list
    // is unchanged, so there are no repeats.
    QList<int> choices{0, 1, 2, 3, 5, 7, 14};
    days = std::max(days, 0);
    if (!choices.contains(days)) {
        choices.append(days);
        std::sort(choices.begin(), choices.end());
    }
    return choices;
}

QString SettingsWindowController::oldTabsTitle(int days)
{
    if (days == 0)
        return QStringLiteral("Never");
    if (days == 1)
        return QStringLiteral("After 1 day of writing");
    return QStringLiteral("After %1 days of writing").arg(days);
}

// Taking in the file first means the copy edited here already holds any hand edit not yet seen, so
// applying and writing it keeps that edit; the edit runs synchronously, so callers' lambdas may
// capture by reference.
void SettingsWindowController::change(const std::function<void(Settings&)>& edit)
{
    m_client->takeInSettingsFile();
    Settings changed = m_client->settings();
    edit(changed);
    m_client->apply(changed);
    m_client->writeSettings();
}

void SettingsWindowController::themeChosen(int index)
{
    // `activated` can report -1; nothing is changed then.
    if (index < 0)
        return;
    const QString name = m_themePopUp->itemText(index);
    change([&](Settings& s) { s.theme = name; });
}

void SettingsWindowController::sizeChanged(int size)
{
    change([&](Settings& s) { s.fontSize = size; });
}

void SettingsWindowController::lineNumbersChanged(bool on)
{
    change([&](Settings& s) { s.lineNumbers = on; });
}

void SettingsWindowController::wrapChanged(bool on)
{
    change([&](Settings& s) { s.wordWrap = on; });
}

void SettingsWindowController::oldTabsChanged(int index)
{
    if (index < 0)
        return;
    // Each item's data holds its day count, set in `refresh`.
    const int days = m_oldTabsPopUp->itemData(index).toInt();
    change([&](Settings& s) { s.closeTabsAfterDays = days; });
}

void SettingsWindowController::loginChanged(bool on)
{
    change([&](Settings& s) { s.startAtLogin = on; });
}

void SettingsWindowController::updateChanged(bool on)
{
    change([&](Settings& s) { s.updateAutomatically = on; });
}

void SettingsWindowController::showHideShortcutChanged(const QString& text)
{
    change([&](Settings& s) { s.globalShortcut = text; });
}

void SettingsWindowController::newSheetShortcutChanged(const QString& text)
{
    change([&](Settings& s) { s.newSheetShortcut = text; });
}

void SettingsWindowController::copyRecoveryKey()
{
    // No cipher means nothing to copy and the label keeps its text.
    const SheetCipher* cipher = m_client->encryption().cipher();
    if (!cipher)
        return;
    // The clipboard takes ownership of the mime data; the concealed-type entry rides alongside the
    // key as plain text.
    auto* data = new QMimeData;
    data->setText(cipher->recoveryKey());
    data->setData(concealedType.toString(), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    // This message stays until the next `refresh` rewrites the encryption label.
    m_encryptionLabel->setText(copiedText.toString());
}

void SettingsWindowController::showFolder()
{
    FileManagerReveal::show(QDir::cleanPath(m_client->notesFolder()));
}

void SettingsWindowController::openFile()
{
    m_client->openSettingsFile();
}

void SettingsWindowController::addGnomeShortcuts()
{
    // Only reachable when the GNOME widgets were built; the client's one-sentence outcome is shown
    // under the button.
    if (!m_gnomeLabel)
        return;
    m_gnomeLabel->setText(m_client->addGnomeShortcuts());
    m_gnomeLabel->show();
}

void SettingsWindowController::closeTab()
{
    // Closing sends a Close event, which the event filter turns into ending any recording; the
    // widget is kept and only hidden.
    m_window->close();
}

// Suspends on the first field to start recording and resumes only when neither field still
// records, so a field stopping while the other is recording leaves shortcuts suspended;
// `m_suspended` keeps suspend and resume in pairs.
void SettingsWindowController::recordingChanged(bool recording)
{
    // Pressing the shortcut in force must reach the recorder, not toggle the window.
    if (recording && !m_suspended) {
        m_suspended = true;
        m_client->suspendShortcuts();
    } else if (!recording && m_suspended && !m_showHideField->isRecording() &&
               !m_newSheetField->isRecording()) {
        m_suspended = false;
        m_client->resumeShortcuts();
    }
}

// Clears focus only when it sits in a shortcut field, then ends recording in both fields whichever
// had focus.
void SettingsWindowController::dropShortcutFocus()
{
    QWidget* focused = m_window->focusWidget();
    if (focused == m_showHideField || focused == m_newSheetField)
        focused->clearFocus();
    endRecording();
}

void SettingsWindowController::endRecording()
{
    m_showHideField->endRecording();
    m_newSheetField->endRecording();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Deactivation also drops focus from a shortcut field; closing or hiding only ends recording.
    // The base call lets every event go on to the window.
    if (watched == m_window.get()) {
        if (event->type() == QEvent::WindowDeactivate)
            dropShortcutFocus();
        else if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            endRecording();
    }
    return QObject::eventFilter(watched, event);
}
