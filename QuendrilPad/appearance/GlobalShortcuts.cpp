/*
 * Registers the show/hide and quick-note shortcuts by whichever route the platform allows. Direct
 * key grabs are used when HotKey is available, the desktop portal on Wayland, and nothing
 * elsewhere. Before that, any GNOME keybindings the user had already added are brought up to date.
 * Messages reported during the call are collected and shown as one status line, while the portal's
 * later answer goes straight to showStatus.
 */
#include "QuendrilPad/appearance/GlobalShortcuts.h"

#include "QuendrilPad/appearance/GnomeShortcuts.h"
#include "QuendrilPad/appearance/PortalShortcuts.h"
#include "QuendrilPad/base/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

PortalShortcuts& portal()
{
    // Created once on first use and parented to the application, so one portal session persists
    // across calls.
    static PortalShortcuts* shortcuts = new PortalShortcuts(QDBusConnection::sessionBus(), qApp);
    return *shortcuts;
}

void tellOnceWhereToSetUp(const GlobalShortcuts::StatusSink& showStatus)
{
    // This flag makes the Wayland setup help appear at most once per process. It is set even when
    // no sink is given.
    static bool told = false;
    if (told)
        return;
    told = true;
    if (showStatus)
        showStatus(GlobalShortcuts::waylandHelp.toString());
}

// Wayland: no grabs; both shortcuts go to the portal in one session. Texts that do not parse go
// to `tellNow`, the portal's answer later to `showStatus`.
void registerThroughPortal(const Settings& settings, std::function<void()> toggle,
                           std::function<void()> quickNote,
                           const GlobalShortcuts::StatusSink& tellNow,
                           const GlobalShortcuts::StatusSink& showStatus)
{
    struct Wanted {
        HotKey::Slot slot;
        QString text;
        const char* id;
        const char* description;
        std::function<void()> action;
    };
    // Both slots sit in one table so that they reach the portal together in a single bind. Each
    // action is moved into its row.
    const Wanted rows[] = {
        {HotKey::Slot::showHide, settings.globalShortcut, "show-hide", "Show or hide Quendril Pad",
         std::move(toggle)},
        {HotKey::Slot::newSheet, settings.newSheetShortcut, "quick-note", "Open a quick note",
         std::move(quickNote)},
    };
    std::vector<PortalShortcuts::Shortcut> shortcuts;
    QStringList ids;
    QStringList texts;
    for (const Wanted& wanted : rows) {
        const QString trimmed = wanted.text.trimmed();
        // An empty text is logged and left out, without telling the user.
        if (trimmed.isEmpty()) {
            Log::write(LogCategory::app, u"global shortcut slot " +
                                             QString::number(quint32(wanted.slot)) + u": none");
            continue;
        }
        const std::optional<KeyCombo> combo = KeyCombo::parse(trimmed);
        if (!combo) {
            tellNow(u"Shortcut " + wanted.text + u" is not valid");
            continue;
        }
        shortcuts.push_back({QString::fromLatin1(wanted.id), QString::fromUtf8(wanted.description),
                             PortalShortcuts::trigger(*combo), wanted.action});
        // ids and texts stay index-aligned, so the answer can match each bound id back to the text
        // the user typed.
        ids << QString::fromLatin1(wanted.id);
        texts << wanted.text;
    }
    // With nothing valid left, the portal is closed rather than bound with an empty list.
    if (shortcuts.empty()) {
        portal().close();
        return;
    }
    portal().bind(std::move(shortcuts), [ids, texts, showStatus](PortalShortcuts::Outcome outcome) {
        const bool bound = outcome == PortalShortcuts::Outcome::bound;
        QStringList inUse;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // A bound outcome can still leave an id out. For example, if both are sent and
            // boundIds lacks quick-note, texts[1] is logged false and reported in use.
            const bool hasKeys = bound && portal().boundIds().contains(ids[i]);
            Log::write(LogCategory::app,
                       u"global shortcut " + texts[i] + u" registered: " + flag(hasKeys));
            if (bound && !hasKeys)
                inUse << u"Shortcut " + texts[i] + u" is in use";
        }
        if (!inUse.isEmpty() && showStatus)
            showStatus(inUse.join(u"; "));
        // If the portal did not bind and no GNOME bindings point at this executable, the help on
        // where to set shortcuts up is shown, once.
        if (!bound && !GnomeShortcuts::hasBindings(QCoreApplication::applicationFilePath()))
            tellOnceWhereToSetUp(showStatus);
    });
}

// GNOME's own keybindings, once the user had them added (on its Wayland session nothing else
// works), follow every later change: the desktop would otherwise go on running the old keys.
void followInGnome(const Settings& settings, const GlobalShortcuts::StatusSink& showStatus)
{
    const QString executable = QCoreApplication::applicationFilePath();
    // Acts only when entries for this executable already exist; none are created here.
    if (!GnomeShortcuts::hasEntries(executable))
        return;
    const GnomeShortcuts::Report report = GnomeShortcuts::install(settings, executable);
    // Only outcomes that changed or blocked a binding produce a status message; any other outcome
    // stays silent.
    const bool worthTelling =
        std::any_of(report.outcomes.begin(), report.outcomes.end(), [](const auto& slot) {
            using Outcome = GnomeShortcuts::Outcome;
            return slot.outcome == Outcome::updated || slot.outcome == Outcome::added ||
                   slot.outcome == Outcome::removed || slot.outcome == Outcome::taken;
        });
    if (worthTelling && showStatus)
        showStatus(GnomeShortcuts::message(report));
}

} // namespace

namespace GlobalShortcuts {

bool registerShortcut(const QString& text, HotKey::Slot slot, std::function<void()> action,
                      const StatusSink& showStatus)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // An empty or invalid text also frees the slot, so the previous keys stop triggering.
        HotKey::unregister(slot);
        Log::write(LogCategory::app,
                   u"global shortcut slot " + QString::number(quint32(slot)) + u": none");
        return false;
    }
    const std::optional<KeyCombo> combo = KeyCombo::parse(trimmed);
    if (!combo) {
        HotKey::unregister(slot);
        if (showStatus)
            showStatus(u"Shortcut " + text + u" is not valid");
        return false;
    }
    // A false return means the grab failed, which is reported to the user as in use.
    const bool registered = HotKey::registerHotKey(*combo, slot, std::move(action));
    Log::write(LogCategory::app, u"global shortcut " + text + u" registered: " + flag(registered));
    if (!registered && showStatus)
        showStatus(u"Shortcut " + text + u" is in use");
    return registered;
}

void registerShortcuts(const Settings& settings, std::function<void()> toggle,
                       std::function<void()> quickNote, const StatusSink& showStatus)
{
    // A status message replaces the one before: what both slots have to say goes in one.
    QStringList messages;
    const StatusSink collect = [&messages](const QString& text) { messages << text; };
    followInGnome(settings, collect);
    if (HotKey::isAvailable()) {
        // Both let go first: with the two swapped, the first would find its new keys still held
        // by the other slot.
        HotKey::unregister(HotKey::Slot::showHide);
        HotKey::unregister(HotKey::Slot::newSheet);
        registerShortcut(settings.globalShortcut, HotKey::Slot::showHide, std::move(toggle),
                         collect);
        registerShortcut(settings.newSheetShortcut, HotKey::Slot::newSheet, std::move(quickNote),
                         collect);
    } else if (isWayland()) {
        // collect appends to a local list, so only work done during this call may use it. The
        // portal's asynchronous answer therefore gets the caller's showStatus.
        registerThroughPortal(settings, std::move(toggle), std::move(quickNote), collect,
                              showStatus);
    } else {
        // Neither an X server nor a Wayland compositor (the offscreen platform): nothing can
        // listen for keys, and nothing is wrong with the shortcuts.
        Log::write(LogCategory::app, u"global shortcuts: none on the " +
                                         QGuiApplication::platformName() + u" platform");
    }
    if (!messages.isEmpty() && showStatus)
        showStatus(messages.join(u"; "));
}

void unregisterAll()
{
    // Portal shortcuts exist only on Wayland, so the portal is closed only there.
    HotKey::unregisterAll();
    if (isWayland())
        portal().close();
}

} // namespace GlobalShortcuts
