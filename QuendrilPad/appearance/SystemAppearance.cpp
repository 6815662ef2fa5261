/*
 * Combines the portal's color-scheme setting with the application palette into one dark-or-light
 * flag. `start` reads the setting once, either blocking briefly and then retrying in the
 * background, or in the background only, and it subscribes to SettingChanged and to palette
 * changes. Every input ends in `setScheme` or `update`, which recompute `verdict` and call
 * `onChange` only when the flag flips. `m_dark` is seeded from the palette in the constructor, so
 * `isDark` answers before `start`.
 */
#include "QuendrilPad/appearance/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

using namespace std::chrono_literals;

namespace {

// Shared by the Read call and the SettingChanged subscription, so both address the same portal
// object and setting.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A portal that answers late (started on demand at login) still gets this long.
constexpr auto lateAnswerLimit = 10s;

// Values of the portal's color-scheme; `schemeFrom` rejects anything above `light`.
constexpr uint noPreference = 0;
constexpr uint dark = 1;
constexpr uint light = 2;

// Read wraps the value twice (a variant in a variant); the signal and ReadOne once.
std::optional<uint> schemeFrom(QVariant value)
{
    // Unwraps any depth of nesting, so Read's two layers and the signal's one both end at the
    // plain number.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A 3, or a value that is not a number, gives none, which `verdict` treats like no preference
    // and so falls back to the palette.
    if (!ok || scheme > light)
        return std::nullopt;
    return scheme;
}

} // namespace

// Without a QGuiApplication the palette cannot be read, so the flag starts light.
SystemAppearance::SystemAppearance(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(sessionBus))
    , m_dark(qGuiApp && isPaletteDark())
{
}

void SystemAppearance::start(std::chrono::milliseconds firstAnswerLimit)
{
    // A second call would install the filter and subscribe to the signal a second time.
    if (m_started)
        return;
    m_started = true;
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    // With no bus only the palette decides; the filter above is already installed for that.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A zero limit skips the blocking read and asks once in the background with the long limit.
    if (firstAnswerLimit > 0ms)
        read(firstAnswerLimit, true);
    else
        read(lateAnswerLimit, false);
}

bool SystemAppearance::verdict() const
{
    // A definite portal answer wins; none or 0 falls through to the palette.
    if (m_scheme == dark)
        return true;
    if (m_scheme == light)
        return false;
    return isPaletteDark();
}

bool SystemAppearance::isPaletteDark()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // A window colour of (0.2, 0.2, 0.2) gives 0.2, which is dark; white gives 1.0, which is
    // light.
    return 0.299 * window.redF() + 0.587 * window.greenF() + 0.114 * window.blueF() < 0.5;
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // Palette changes are ignored while the portal says dark or light outright.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange &&
        m_scheme.value_or(noPreference) == noPreference)
        update();
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::settingChanged(const QString& group, const QString& key,
                                      const QDBusVariant& value)
{
    // The portal signals every setting it holds; only color-scheme matters here.
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    setScheme(schemeFrom(value.variant()));
}

void SystemAppearance::read(std::chrono::milliseconds timeout, bool wait)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    QDBusPendingCall pending = m_bus.asyncCall(call, int(timeout.count()));
    if (wait) {
        // Blocks without running the event loop, for at most `timeout`.
        pending.waitForFinished();
        const QDBusPendingReply<QDBusVariant> reply = pending;
        if (reply.isError()) {
            // Only a slow portal gets a second, background chance; any other error leaves
            // `m_scheme` none, so the palette decides.
            if (reply.error().type() == QDBusError::NoReply ||
                reply.error().type() == QDBusError::Timeout)
                read(lateAnswerLimit, false);
            return;
        }
        setScheme(schemeFrom(reply.value().variant()));
        return;
    }
    // Parented to this object, so the watcher dies with it if no reply ever comes; `deleteLater`
    // frees it once the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError())
            setScheme(schemeFrom(reply.value().variant()));
    });
}

void SystemAppearance::setScheme(std::optional<uint> scheme)
{
    m_scheme = scheme;
    update();
}

void SystemAppearance::update()
{
    const bool dark = verdict();
    // Signals and palette events that leave the verdict unchanged do not reach `onChange`.
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (onChange)
        onChange();
}
