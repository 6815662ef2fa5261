/*
 * Builds a tray icon whose menu entries and plain click forward to the onToggle, onNewSheet and
 * onQuit callbacks, each called only when it is set.
 */
#include "QuendrilPad/shell/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(QApplication::windowIcon(), this))
{
    const auto call = [](const std::function<void()>& callback) {
        if (callback)
            callback();
    };
    m_icon->setToolTip(QStringLiteral("Quendril Pad"));
    m_menu->addAction(QStringLiteral("Show or Hide Quendril Pad"), this,
                      [this, call] { call(onToggle); });
    m_menu->addAction(QStringLiteral("New Sheet"), this, [this, call] { call(onNewSheet); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Quendril Pad"), this, [this, call] { call(onQuit); });
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this, call](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click toggles; double and middle clicks do nothing here, and the
                // context click opens the menu.
                if (reason == QSystemTrayIcon::Trigger)
                    call(onToggle);
            });
    m_icon->show();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
