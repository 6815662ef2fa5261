#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The way back to a hidden window where the desktop has a tray: a click shows or hides the
// application, and its menu offers the same with New Sheet and Quit.
class TrayIcon : public QObject {
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    [[nodiscard]] static bool isAvailable();

    std::function<void()> onToggle;
    std::function<void()> onNewSheet;
    std::function<void()> onQuit;

private:
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};
