#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class QWidget;
class Tab;

// The scripted run of the whole application ("--self-check"): it drives the delegate's real
// windows through their menu actions and key events, on real files of a test run, prints
// "PASS <what>" or "FAIL <what>: <why>" per check and "N passed, N failed", and ends the event
// loop with status 0 exactly when nothing failed. Main thread only.
//
//   if (const auto refused = SelfCheck::refusal()) return 2;
//   SelfCheck::prepareEnvironment();
//   AppDelegate delegate;
//   SelfCheck check(delegate);   // before the launch: it sets isSelfCheck
//   delegate.applicationDidFinishLaunching();
class SelfCheck : public QObject {
    Q_OBJECT

public:
    // Why this process may not run the checks: they write sheets, so only a test run with both
    // folder overrides (and not the real notes folder) may.
    [[nodiscard]] static std::optional<QString> refusal();
    // Turns the timing probes on and keeps the Trash inside the test run's folders; before any
    // of them is first used.
    static void prepareEnvironment();

    explicit SelfCheck(AppDelegate& delegate, QObject* parent = nullptr);
    ~SelfCheck() override;

    // A failure's reason; none when the check passed.
    using Outcome = std::optional<QString>;

private:
    void run();
    void check(const QString& what, const std::function<Outcome()>& body);
    void finish();

    Outcome firstDraw();
    Outcome typingAutosaves();
    Outcome selectAllStartsANewSheet();
    Outcome outsideRewriteTakenOver();
    Outcome outsideRewriteKeepsBoth();
    Outcome closeReopenPinTrash();
    Outcome searchFindsAccentedWord();
    Outcome goToLine();
    Outcome jsonPasteIsPretty();
    Outcome bashBlockIsColoured();
    Outcome quickNoteBecomesLastTab();
    Outcome themeFollowsForcedAppearance();
    Outcome clockClosesOldTabs();
    Outcome handEditedSettingsApply();
    Outcome stateAtQuitRestoresTabs();

    // Drives the app and its event loop.
    [[nodiscard]] static bool waitFor(const std::function<bool()>& condition, int ms = 5000);
    static void pause(int ms);
    static void type(QWidget* target, const QString& text);
    static void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    Outcome trigger(const QString& actionName);
    Outcome freshSheet(const QString& text);
    [[nodiscard]] Tab* front() const;
    [[nodiscard]] QWidget* frontView() const;
    [[nodiscard]] QString frontText() const;
    [[nodiscard]] QString frontUrl() const;
    [[nodiscard]] std::optional<QString> readSheet(const QString& url) const;
    [[nodiscard]] QStringList sheetTexts() const;
    [[nodiscard]] AppDelegate& app() const { return m_restarted ? *m_restarted : m_delegate; }

    AppDelegate& m_delegate;
    std::unique_ptr<AppDelegate> m_restarted;
    bool m_loaderAtLaunch = false;
    bool m_drawnAtLaunch = false;
    int m_passed = 0;
    int m_failed = 0;
};
