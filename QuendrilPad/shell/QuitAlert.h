#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QPushButton;
class QWidget;

// The one alert of the application: quitting while some text could not be saved. "Don't Quit"
// is the default and the answer to Escape; the retry goes on meanwhile.
class QuitAlert {
public:
    static inline const QString message = QStringLiteral("Some text could not be saved");
    static inline const QString information =
        QStringLiteral("The notes folder cannot be written to. If you quit now, the text that is "
                       "not saved will be lost.");
    static inline const QString dontQuit = QStringLiteral("Don't Quit");
    static inline const QString quitAnyway = QStringLiteral("Quit Anyway");

    explicit QuitAlert(QWidget* parent);
    ~QuitAlert();

    // Shows the alert modally; true when the user chose "Quit Anyway".
    [[nodiscard]] bool ask();
    // Ends a shown alert as "Don't Quit" (a signal quits without asking).
    void dismiss();

private:
    std::unique_ptr<QMessageBox> m_box;
    QPushButton* m_quitAnyway = nullptr;
};
