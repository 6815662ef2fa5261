#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

// Whether the desktop wants dark colours: the desktop portal's org.freedesktop.appearance
// color-scheme (1 dark, 2 light, 0 no preference) and its SettingChanged signal. Without a portal,
// or with no preference, the application palette's window colour decides (luminance
// 0.299 R + 0.587 G + 0.114 B below 0.5 is dark), followed as the palette changes.
// Main thread only.
class SystemAppearance : public QObject {
    Q_OBJECT

public:
    // How long `start` waits for the portal's first answer by default.
    static constexpr std::chrono::milliseconds defaultFirstAnswerLimit{150};

    explicit SystemAppearance(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);

    // Follows the portal and the palette, and asks the portal for the colour scheme: waits for
    // its answer for at most `firstAnswerLimit` (0: not at all), so that launch draws the right
    // colours at once without being held up by a slow portal. A later answer still counts.
    void start(std::chrono::milliseconds firstAnswerLimit = defaultFirstAnswerLimit);

    // At once, from what is known now.
    [[nodiscard]] bool isDark() const { return m_dark; }
    // The portal's last colour scheme, none until it answered or when it cannot.
    [[nodiscard]] std::optional<uint> portalScheme() const { return m_scheme; }

    // After `isDark` changed (not on every signal).
    std::function<void()> onChange;

    // The palette's verdict alone.
    [[nodiscard]] static bool isPaletteDark();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(std::chrono::milliseconds timeout, bool wait);
    void setScheme(std::optional<uint> scheme);
    [[nodiscard]] bool verdict() const;
    void update();

    QDBusConnection m_bus;
    std::optional<uint> m_scheme;
    bool m_dark = false;
    bool m_started = false;
};
