/*
 * Keeps this program's two shortcuts as GNOME media-keys custom keybindings through GSettings, so
 * the desktop runs the program with --toggle or --quick-note on the user's keys. The anonymous
 * helpers give GLib allocations to unique_ptr deleters, read the list of binding paths and each
 * path's name, command and binding, and tell our entries apart by both name and parsed command.
 * install first plans both slots from the settings, then settles clashes with other bindings and
 * between the two slots. Only after that does it write entries, reset the paths it drops, write
 * the path list back if it changed, and sync. hasBindings and hasEntries read the same data, and
 * message turns the Report install returns into one status sentence.
 */
#include "QuendrilPad/appearance/GnomeShortcuts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <array>
#include <memory>
#include <optional>

namespace {

// Holds the list of custom binding paths; each entry in it is the relocatable schema below, opened
// at that path.
constexpr const char* mediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* customSchema =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";
// freePath appends a number and a trailing slash, giving paths like "...custom0/".
constexpr const char* customPathPrefix =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom";

// Deleter so GSettings objects are unreffed when their SettingsPointer leaves scope.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPointer = std::unique_ptr<GSettings, ObjectUnref>;

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

// Takes ownership of a GLib-allocated string and frees it once it has been converted.
QString takeString(gchar* text)
{
    const std::unique_ptr<gchar, GFree> owned(text);
    return QString::fromUtf8(owned.get());
}

// One relocatable custom-keybinding.
struct Binding {
    // The binding's settings path; in a wanted binding it stays empty until install picks one.
    QByteArray path;
    QString name;
    QString command;
    QString binding;
};

QString readKey(GSettings* settings, const char* key)
{
    return takeString(g_settings_get_string(settings, key));
}

SettingsPointer bindingSettings(const QByteArray& path)
{
    return SettingsPointer(g_settings_new_with_path(customSchema, path.constData()));
}

QList<QByteArray> readList(GSettings* media)
{
    // Paths come back in their stored order; the loop also copes with a null array.
    const std::unique_ptr<gchar*, StrvFree> paths(g_settings_get_strv(media, listKey));
    QList<QByteArray> list;
    for (gchar** path = paths.get(); path && *path; ++path)
        list << QByteArray(*path);
    return list;
}

// g_settings_set_strv needs a null-terminated array, and these pointers borrow from `list`, which
// must outlive the call.
void writeList(GSettings* media, const QList<QByteArray>& list)
{
    std::vector<const gchar*> paths;
    for (const QByteArray& path : list)
        paths.push_back(path.constData());
    paths.push_back(nullptr);
    g_settings_set_strv(media, listKey, paths.data());
}

std::vector<Binding> readBindings(const QList<QByteArray>& paths)
{
    std::vector<Binding> bindings;
    for (const QByteArray& path : paths) {
        // Each path gets its own GSettings object, released at the end of its iteration.
        const SettingsPointer settings = bindingSettings(path);
        bindings.push_back({path, readKey(settings.get(), "name"),
                            readKey(settings.get(), "command"),
                            readKey(settings.get(), "binding")});
    }
    return bindings;
}

void writeBinding(const Binding& binding)
{
    const SettingsPointer settings = bindingSettings(binding.path);
    g_settings_set_string(settings.get(), "name", binding.name.toUtf8().constData());
    g_settings_set_string(settings.get(), "command", binding.command.toUtf8().constData());
    g_settings_set_string(settings.get(), "binding", binding.binding.toUtf8().constData());
}

// Resetting returns the keys to the schema's defaults instead of storing empty strings at a path
// no longer listed.
void resetBinding(const QByteArray& path)
{
    const SettingsPointer settings = bindingSettings(path);
    for (const char* key : {"name", "command", "binding"})
        g_settings_reset(settings.get(), key);
}

const char* argumentOf(HotKey::Slot slot)
{
    return slot == HotKey::Slot::showHide ? "--toggle" : "--quick-note";
}

QString nameOf(HotKey::Slot slot)
{
    return slot == HotKey::Slot::showHide ? QStringLiteral("Quendril Pad: show or hide")
                                          : QStringLiteral("Quendril Pad: quick note");
}

// The slot whose command this is: our program's name (wherever it lives, so a moved copy is
// still ours) with the slot's one argument.
std::optional<HotKey::Slot> slotOfCommand(const QString& command, const QString& executable)
{
    gchar** argv = nullptr;
    gint argc = 0;
    // A command the shell parser rejects, for example one with an unbalanced quote, is never ours.
    if (!g_shell_parse_argv(command.toUtf8().constData(), &argc, &argv, nullptr))
        return std::nullopt;
    const std::unique_ptr<gchar*, StrvFree> owned(argv);
    // Exactly two arguments, compared by file name only: "/opt/x/quendril-pad --toggle" matches
    // the executable "/usr/bin/quendril-pad".
    if (argc != 2 ||
        QFileInfo(QString::fromUtf8(argv[0])).fileName() != QFileInfo(executable).fileName())
        return std::nullopt;
    for (const HotKey::Slot slot : {HotKey::Slot::showHide, HotKey::Slot::newSheet}) {
        if (qstrcmp(argv[1], argumentOf(slot)) == 0)
            return slot;
    }
    return std::nullopt;
}

// An entry we wrote for `slot`, known by the name we give it as well as its command: one the
// user made that runs the same command is theirs, and stays as it is.
bool isOurEntry(const Binding& binding, HotKey::Slot slot, const QString& executable)
{
    // Both name and command must match, so the user's own entry running our command is never
    // counted as ours.
    return binding.name == nameOf(slot) && slotOfCommand(binding.command, executable) == slot;
}

// An accelerator's modifiers and key, with GTK's spellings of the same modifier made one, so
// "<Primary><Alt>S" and "<Control><Mod1>s" are the same keys.
QString normalisedAccelerator(const QString& accelerator)
{
    // Example: "<Primary><Alt>S" gives the modifiers {control, alt} and the rest "S", so the
    // result is "alt+control|s", which is the same as the result for "<Control><Mod1>s".
    static const QRegularExpression modifier(QStringLiteral("<([^>]*)>"));
    QSet<QString> modifiers;
    QString rest = accelerator;
    for (auto match = modifier.globalMatch(accelerator); match.hasNext();) {
        QString name = match.next().captured(1).toLower();
        if (name == u"primary" || name == u"ctrl" || name == u"ctl")
            name = QStringLiteral("control");
        else if (name == u"mod1")
            name = QStringLiteral("alt");
        else if (name == u"shft")
            name = QStringLiteral("shift");
        else if (name == u"mod4")
            name = QStringLiteral("super");
        // A set, so a modifier written twice counts once.
        modifiers.insert(name);
    }
    rest.remove(modifier);
    QStringList sorted(modifiers.begin(), modifiers.end());
    sorted.sort();
    return sorted.join(u'+') + u'|' + rest.trimmed().toLower();
}

QString shellQuoted(const QString& text)
{
    // Text made only of these characters is returned as it is. Any other text is wrapped in single
    // quotes, with each inner quote written as '\'', so "/home/a b/pad" becomes "'/home/a b/pad'".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_/.,:=+@%-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QByteArray freePath(const QList<QByteArray>& used)
{
    // Returns the lowest unused number: with custom0/ and custom2/ in use, it gives custom1/.
    for (int n = 0;; ++n) {
        const QByteArray path = customPathPrefix + QByteArray::number(n) + '/';
        if (!used.contains(path))
            return path;
    }
}

} // namespace

namespace GnomeShortcuts {

bool isAvailable()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // No default source means no schemas are installed at all.
    if (!source)
        return false;
    for (const char* id : {mediaKeysSchema, customSchema}) {
        // A recursive lookup, which also searches parent sources; both schemas must be found, and
        // each one found is unreffed at once.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, true);
        if (!schema)
            return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

QString accelerator(const KeyCombo& combo)
{
    QString text;
    // Modifiers are always written in the order Control, Alt, Shift, Super.
    const quint32 bits = combo.carbonModifiers();
    if (bits & KeyCombo::controlBit)
        text += QStringLiteral("<Control>");
    if (bits & KeyCombo::optionBit)
        text += QStringLiteral("<Alt>");
    if (bits & KeyCombo::shiftBit)
        text += QStringLiteral("<Shift>");
    if (bits & KeyCombo::commandBit)
        text += QStringLiteral("<Super>");
    // The key's text without modifiers; a key with no text gives an empty string. "f5" becomes
    // "F5", while "space" and single letters stay as they are.
    const QString key = KeyCombo::text(combo.keyCode(), 0).value_or(QString());
    // GTK's key names: "space" as it is, function keys with a capital F.
    text += key.size() > 1 && key.startsWith(u'f') ? QString(u'F' + key.mid(1)) : key;
    return text;
}

QString command(const QString& executable, HotKey::Slot slot)
{
    return shellQuoted(executable) + u' ' + QLatin1StringView(argumentOf(slot));
}

Report install(const Settings& settings, const QString& executable)
{
    Report report;
    // An unavailable desktop returns available false with no outcomes; message reports that case
    // on its own.
    if (!isAvailable())
        return report;
    report.available = true;
    const SettingsPointer media(g_settings_new(mediaKeysSchema));
    QList<QByteArray> list = readList(media.get());
    std::vector<Binding> bindings = readBindings(list);
    // A copy, so the list is written back only when it differs.
    const QList<QByteArray> listBefore = list;

    // What each slot's entries become, decided for both before anything is written: the two may
    // trade keys, and either one's old keys then belong to neither.
    struct Plan {
        SlotReport report;
        // Pointers into `bindings`, which is not resized after this point, so they stay valid.
        std::vector<Binding*> ours;
        std::optional<Binding> wanted;

        // The entries keep the keys they had: they are neither rewritten nor removed.
        bool keepsOld() const
        {
            return report.outcome == Outcome::notValid || report.outcome == Outcome::taken;
        }
        bool getsWanted() const { return wanted && report.outcome != Outcome::taken; }
    };
    std::array<Plan, 2> plans;
    const std::array<HotKey::Slot, 2> bothSlots{HotKey::Slot::showHide, HotKey::Slot::newSheet};
    for (size_t i = 0; i < bothSlots.size(); ++i) {
        Plan& plan = plans[i];
        const QString text = i == 0 ? settings.globalShortcut : settings.newSheetShortcut;
        // Each plan starts as none; the steps below may set notValid, removed or taken.
        plan.report = {bothSlots[i], text, Outcome::none, {}};
        for (Binding& binding : bindings) {
            if (isOurEntry(binding, bothSlots[i], executable))
                plan.ours.push_back(&binding);
        }
        if (text.trimmed().isEmpty()) {
            // A blank setting means removed if any of our entries exist, otherwise nothing.
            plan.report.outcome = plan.ours.empty() ? Outcome::none : Outcome::removed;
            continue;
        }
        const std::optional<KeyCombo> combo = KeyCombo::parse(text);
        if (!combo) {
            plan.report.outcome = Outcome::notValid;
            continue;
        }
        plan.wanted = Binding{
            {}, nameOf(bothSlots[i]), command(executable, bothSlots[i]), accelerator(*combo)};
        const QString keys = normalisedAccelerator(plan.wanted->binding);
        // Only bindings that are not ours can take keys; clashes between our two slots are settled
        // below.
        for (const Binding& other : bindings) {
            const bool isOurs = isOurEntry(other, HotKey::Slot::showHide, executable) ||
                                isOurEntry(other, HotKey::Slot::newSheet, executable);
            if (!isOurs && !other.binding.isEmpty() &&
                normalisedAccelerator(other.binding) == keys) {
                plan.report.outcome = Outcome::taken;
                plan.report.takenBy = other.name;
                break;
            }
        }
    }
    // Between the two. Both wanting the same keys: the one whose entry has them already keeps
    // them, else the first gets them. Then neither may take the keys the other keeps; one that
    // keeps its old keys for that can in turn stop the other, hence the second round.
    const auto keys = [](const Plan& plan) { return normalisedAccelerator(plan.wanted->binding); };
    const auto hasKeys = [](const Plan& plan, const QString& wanted) {
        return std::any_of(plan.ours.begin(), plan.ours.end(), [&](const Binding* mine) {
            return !mine->binding.isEmpty() && normalisedAccelerator(mine->binding) == wanted;
        });
    };
    // When both slots want the same keys, slot 0 loses only if slot 1's entry already holds them
    // and slot 0's does not. Example: both want <Control><Alt>s and only the quick-note entry has
    // it, so showHide is taken by "Quendril Pad: quick note".
    if (plans[0].getsWanted() && plans[1].getsWanted() && keys(plans[0]) == keys(plans[1])) {
        const size_t loser =
            hasKeys(plans[1], keys(plans[1])) && !hasKeys(plans[0], keys(plans[0])) ? 0 : 1;
        plans[loser].report.outcome = Outcome::taken;
        plans[loser].report.takenBy = plans[1 - loser].wanted->name;
    }
    // Two rounds: a slot made taken in the first round keeps its old keys, which can then block
    // the other slot in the second round.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < plans.size(); ++i) {
            Plan& plan = plans[i];
            const Plan& other = plans[1 - i];
            // Only a slot that keeps its old keys can block the other slot.
            if (!plan.getsWanted() || !other.keepsOld())
                continue;
            for (const Binding* kept : other.ours) {
                if (!kept->binding.isEmpty() && normalisedAccelerator(kept->binding) == keys(plan)) {
                    plan.report.outcome = Outcome::taken;
                    plan.report.takenBy = kept->name;
                    break;
                }
            }
        }
    }

    for (Plan& plan : plans) {
        // Drops our entries from index `from` on, removing each path from the list and resetting
        // its keys.
        const auto removeOurs = [&](size_t from) {
            for (size_t i = from; i < plan.ours.size(); ++i) {
                list.removeAll(plan.ours[i]->path);
                resetBinding(plan.ours[i]->path);
            }
        };
        // notValid, taken and none write nothing, so existing entries stay as they were.
        if (plan.report.outcome == Outcome::removed) {
            removeOurs(0);
        } else if (plan.getsWanted()) {
            Binding& wanted = *plan.wanted;
            if (plan.ours.empty()) {
                // A new entry gets the first free path, counting the paths added earlier in this
                // loop.
                wanted.path = freePath(list);
                list << wanted.path;
                writeBinding(wanted);
                plan.report.outcome = Outcome::added;
            } else {
                const Binding& mine = *plan.ours.front();
                wanted.path = mine.path;
                // Compares raw text, so an entry stored as "<Primary>s" is rewritten as
                // "<Control>s" and reported as updated.
                const bool same = mine.name == wanted.name && mine.command == wanted.command &&
                                  mine.binding == wanted.binding;
                if (!same)
                    writeBinding(wanted);
                plan.report.outcome = same ? Outcome::unchanged : Outcome::updated;
                // Keeps the first of our entries for this slot and removes any further ones.
                removeOurs(1);
            }
        }
        report.outcomes.push_back(plan.report);
    }
    if (list != listBefore)
        writeList(media.get(), list);
    // Blocks until pending writes have reached the backend, which is how install waits for them.
    g_settings_sync();
    return report;
}

// Counts any binding with keys that runs our command, whatever its name, so entries the user made
// count too.
bool hasBindings(const QString& executable)
{
    if (!isAvailable())
        return false;
    const SettingsPointer media(g_settings_new(mediaKeysSchema));
    for (const Binding& binding : readBindings(readList(media.get()))) {
        if (!binding.binding.isEmpty() && slotOfCommand(binding.command, executable))
            return true;
    }
    return false;
}

// Counts our entries by name and command, even ones whose keys are empty.
bool hasEntries(const QString& executable)
{
    if (!isAvailable())
        return false;
    const SettingsPointer media(g_settings_new(mediaKeysSchema));
    for (const Binding& binding : readBindings(readList(media.get()))) {
        if (isOurEntry(binding, HotKey::Slot::showHide, executable) ||
            isOurEntry(binding, HotKey::Slot::newSheet, executable))
            return true;
    }
    return false;
}

QString message(const Report& report)
{
    if (!report.available)
        return QStringLiteral("GNOME's keyboard settings are not available here");
    QStringList problems;
    bool changed = false;
    for (const SlotReport& slot : report.outcomes) {
        switch (slot.outcome) {
        case Outcome::taken:
            problems << u"Shortcut " + slot.text + u" is taken by “" + slot.takenBy + u"”";
            break;
        case Outcome::notValid:
            problems << u"Shortcut " + slot.text + u" is not valid";
            break;
        case Outcome::added:
        case Outcome::updated:
        case Outcome::removed:
            changed = true;
            break;
        case Outcome::unchanged:
        case Outcome::none:
            break;
        }
    }
    // Problems take precedence over the change notice; two invalid slots give both sentences
    // joined by "; ".
    if (!problems.isEmpty())
        return problems.join(QStringLiteral("; "));
    return changed ? QStringLiteral("Shortcuts set in GNOME's keyboard settings")
                   : QStringLiteral("GNOME's keyboard settings already hold the shortcuts");
}

} // namespace GnomeShortcuts
