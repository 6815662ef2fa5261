#include "QuendrilPad/appearance/HotKey.h"

#include "QuendrilPad/base/Log.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Designed virtual key codes to X keysyms: letters and digits are their Latin-1 keysyms.
constexpr std::array<std::pair<quint32, quint32>, 49> keysymTable{{
    {0, 'a'},      {1, 's'},      {2, 'd'},      {3, 'f'},      {4, 'h'},      {5, 'g'},
    {6, 'z'},      {7, 'x'},      {8, 'c'},      {9, 'v'},      {11, 'b'},     {12, 'q'},
    {13, 'w'},     {14, 'e'},     {15, 'r'},     {16, 'y'},     {17, 't'},     {31, 'o'},
    {32, 'u'},     {34, 'i'},     {35, 'p'},     {37, 'l'},     {38, 'j'},     {40, 'k'},
    {45, 'n'},     {46, 'm'},     {18, '1'},     {19, '2'},     {20, '3'},     {21, '4'},
    {22, '6'},     {23, '5'},     {25, '9'},     {26, '7'},     {28, '8'},     {29, '0'},
    {49, ' '},     {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0},  {118, 0xffc1}, {96, 0xffc2},
    {97, 0xffc3},  {98, 0xffc4},  {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8},
    {111, 0xffc9},
}};

constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr quint8 badAccess = 10;
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

quint16 xcbModifiers(quint32 carbonModifiers)
{
    quint16 mask = 0;
    if (carbonModifiers & KeyCombo::controlBit)
        mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & KeyCombo::optionBit)
        mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & KeyCombo::shiftBit)
        mask |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & KeyCombo::commandBit)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree>;

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

struct Grab {
    xcb_keycode_t keycode;
    quint16 modifiers;
    bool operator==(const Grab&) const = default;
};

struct Registration {
    KeyCombo combo;
    xcb_keysym_t keysym;
    quint16 modifiers;
    std::vector<xcb_keycode_t> keycodes;
    std::vector<Grab> grabs;
    std::function<void()> action;
};

// The grabs of both slots and the filter that sees their key presses. Made on the first
// registration, installed on the application once and never removed.
class Grabber : public QAbstractNativeEventFilter {
public:
    static Grabber* instance()
    {
        static Grabber* grabber = [] {
            auto* made = new Grabber;
            qGuiApp->installNativeEventFilter(made);
            return made;
        }();
        return grabber;
    }

    static xcb_connection_t* connection()
    {
        if (!qGuiApp)
            return nullptr;
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }

    bool add(const KeyCombo& combo, HotKey::Slot slot, std::function<void()> action)
    {
        for (const auto& [other, registration] : m_slots) {
            if (other != slot && registration.combo.hasSameKeys(combo))
                return false;
        }
        const auto keysym = HotKey::keysym(combo.keyCode());
        if (!keysym)
            return false;
        Registration registration{
            .combo = combo, .keysym = *keysym, .modifiers = xcbModifiers(combo.carbonModifiers())};
        registration.keycodes = keycodes(*keysym);
        if (!grab(registration))
            return false;
        registration.action = std::move(action);
        m_slots.insert_or_assign(slot, std::move(registration));
        return true;
    }

    void remove(HotKey::Slot slot)
    {
        const auto found = m_slots.find(slot);
        if (found == m_slots.end())
            return;
        ungrabUnshared(found->second.grabs, found->second);
        m_slots.erase(found);
        xcb_flush(m_connection);
    }

    void removeAll()
    {
        while (!m_slots.empty())
            remove(m_slots.begin()->first);
    }

    bool isKeyboardFree() const { return !m_heldKey && !m_grabbedFrom; }

    void whenKeyboardFree(std::function<void()> call)
    {
        if (isKeyboardFree()) {
            QMetaObject::invokeMethod(qGuiApp, std::move(call), Qt::QueuedConnection);
            return;
        }
        m_whenFree.push_back(std::move(call));
    }

    xcb_keysym_t unshifted(xcb_keycode_t keycode) const
    {
        return xcb_key_symbols_get_keysym(m_symbols.get(), keycode, 0);
    }

    std::optional<KeyCombo> combo(HotKey::Slot slot) const
    {
        const auto found = m_slots.find(slot);
        if (found == m_slots.end())
            return std::nullopt;
        return found->second.combo;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const Registration* hit = match(*key);
            if (hit && type == XCB_KEY_PRESS) {
                // A held key repeats: with detectable auto-repeat as presses alone, without it
                // as a release and a press at the same server time. Only the first one counts.
                const bool repeat =
                    m_heldKey == key->detail && (!m_releasedAt || *m_releasedAt == key->time);
                m_heldKey = key->detail;
                m_releasedAt.reset();
                // A release that never comes (the grab broken) must not hold the calls forever.
                m_freeTimer.start(1000);
                if (!repeat) {
                    QMetaObject::invokeMethod(
                        qGuiApp, [action = hit->action] { action(); }, Qt::QueuedConnection);
                }
            } else if (type == XCB_KEY_RELEASE && m_heldKey && key->detail == *m_heldKey) {
                m_releasedAt = key->time;
                // The focus events of the grab's end follow the release, at once as a rule.
                m_freeTimer.start(50);
            }
            return hit != nullptr;
        }
        if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
            followFocus(type, *reinterpret_cast<const xcb_focus_in_event_t*>(event));
        if (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) {
            // Its focus events end with it; the later ones go to other clients.
            const xcb_window_t window =
                type == XCB_UNMAP_NOTIFY
                    ? reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window
                    : reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
            if (m_grabbedFrom == window)
                endGrab();
        }
        if (type == XCB_MAPPING_NOTIFY) {
            const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            if (mapping->request != XCB_MAPPING_POINTER)
                scheduleRegrab();
        } else if (m_xkbEvent != 0 && type == m_xkbEvent) {
            // Clients that speak XKB, as Qt does, hear of a new layout only through its events;
            // the second byte says which one.
            const quint8 xkbType = reinterpret_cast<const quint8*>(event)[1];
            if (xkbType == xkbNewKeyboardNotify || xkbType == xkbMapNotify)
                scheduleRegrab();
        }
        return false;
    }

private:
    // A grab, ours or another client's, takes the keyboard without moving the input focus, and
    // Qt calls the window that had it inactive after a moment; its end gives the keyboard back.
    void followFocus(quint8 type, const xcb_focus_in_event_t& focus)
    {
        // Events of detail Pointer say where the pointer is, not where the keyboard goes.
        const bool aboutTheKeyboard = focus.detail != XCB_NOTIFY_DETAIL_POINTER;
        if (type == XCB_FOCUS_OUT && focus.mode == XCB_NOTIFY_MODE_GRAB) {
            if (aboutTheKeyboard)
                m_grabbedFrom = focus.event;
            return;
        }
        // The grab ended, or the focus moved on while it lasted: either way the keyboard will not
        // come back by the grab's end.
        if (m_grabbedFrom && aboutTheKeyboard)
            endGrab();
        // Qt takes the event in after this filter; the calls run after it has.
        if (m_heldKey && focus.mode == XCB_NOTIFY_MODE_UNGRAB)
            m_freeTimer.start(0);
    }

    void endGrab()
    {
        m_grabbedFrom.reset();
        // A shortcut's key still down keeps the calls waiting for its release.
        if (!m_heldKey)
            m_freeTimer.start(0);
    }

    Grabber()
        : m_connection(connection())
    {
        m_freeTimer.setSingleShot(true);
        QObject::connect(&m_freeTimer, &QTimer::timeout, [this] {
            m_heldKey.reset();
            m_releasedAt.reset();
            if (m_grabbedFrom)
                return;
            for (std::function<void()>& call : std::exchange(m_whenFree, {}))
                call();
        });
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        static constexpr char xkbName[] = "XKEYBOARD";
        const ReplyPointer<xcb_query_extension_reply_t> xkb(
            xcb_query_extension_reply(
                m_connection, xcb_query_extension(m_connection, sizeof xkbName - 1, xkbName),
                nullptr),
            &std::free);
        if (xkb && xkb->present)
            m_xkbEvent = xkb->first_event;
        loadKeyboard();
    }

    // The key map and which modifier Num Lock sets, both of which change with the layout.
    void loadKeyboard()
    {
        m_symbols.reset(xcb_key_symbols_alloc(m_connection));
        m_numLock = 0;
        const std::vector<xcb_keycode_t> numLockCodes = keycodes(numLockKeysym);
        const ReplyPointer<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection),
                                           nullptr),
            &std::free);
        if (!mapping)
            return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 && std::ranges::count(numLockCodes, code) > 0)
                    m_numLock = quint16(1u << modifier);
            }
        }
    }

    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const
    {
        std::vector<xcb_keycode_t> found;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols.get(), keysym);
        for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
            if (std::ranges::count(found, *code) == 0)
                found.push_back(*code);
        }
        std::free(codes);
        return found;
    }

    // Caps Lock and Num Lock are modifiers to X, so each combination is grabbed with every
    // state of the two.
    std::vector<quint16> lockVariants(quint16 modifiers) const
    {
        std::vector<quint16> variants{modifiers, quint16(modifiers | XCB_MOD_MASK_LOCK)};
        if (m_numLock != 0 && m_numLock != XCB_MOD_MASK_LOCK) {
            variants.push_back(modifiers | m_numLock);
            variants.push_back(modifiers | m_numLock | XCB_MOD_MASK_LOCK);
        }
        return variants;
    }

    // All of the registration's grabs, or none: BadAccess on any (another client holds it)
    // undoes those that were made.
    bool grab(Registration& registration)
    {
        if (registration.keycodes.empty())
            return false;
        std::vector<std::pair<Grab, xcb_void_cookie_t>> sent;
        for (const xcb_keycode_t keycode : registration.keycodes) {
            for (const quint16 modifiers : lockVariants(registration.modifiers)) {
                sent.emplace_back(Grab{keycode, modifiers},
                                  xcb_grab_key_checked(m_connection, false, m_root, modifiers,
                                                       keycode, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC));
            }
        }
        std::vector<Grab> made;
        bool inUse = false;
        bool failed = false;
        for (const auto& [grab, cookie] : sent) {
            const ReplyPointer<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie),
                                                          &std::free);
            if (!error)
                made.push_back(grab);
            else if (error->error_code == badAccess)
                inUse = true;
            else
                failed = true;
        }
        if (inUse || failed) {
            ungrabUnshared(made, registration);
            xcb_flush(m_connection);
            if (failed) {
                Log::write(LogCategory::app, LogLevel::error,
                           u"global shortcut " + registration.combo.text() + u": grab failed");
            }
            return false;
        }
        registration.grabs = std::move(made);
        return true;
    }

    void ungrab(const std::vector<Grab>& grabs)
    {
        for (const Grab& grab : grabs)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    }

    // A grab is the client's, not a slot's: with two layouts both slots may grab the same keys
    // (Y and Z swap between English and German), and the grab stays while the other holds it.
    void ungrabUnshared(const std::vector<Grab>& grabs, const Registration& owner)
    {
        for (const Grab& grab : grabs) {
            const bool shared = std::ranges::any_of(m_slots, [&](const auto& entry) {
                return &entry.second != &owner && std::ranges::count(entry.second.grabs, grab) > 0;
            });
            if (!shared)
                xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
        }
    }

    const Registration* match(const xcb_key_press_event_t& key) const
    {
        if (key.event != m_root)
            return nullptr;
        const quint16 pressed = key.state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLock);
        for (const auto& [slot, registration] : m_slots) {
            if (registration.modifiers == pressed &&
                std::ranges::count(registration.keycodes, key.detail) > 0 &&
                gives(key, registration.keysym))
                return &registration;
        }
        return nullptr;
    }

    // The grabs take a letter's keys in every layout, and layouts move letters (English and
    // German swap Y and Z): a key is not the shortcut's when, in the layout it was pressed in, it
    // gives another Latin character. One that gives another script's letter (Russian, Greek) is,
    // as desktops' own shortcuts go by the key there.
    bool gives(const xcb_key_press_event_t& key, xcb_keysym_t keysym) const
    {
        // XKB puts the layout in bits 13 and 14; the core key map has the first two only.
        const int layout = (key.state >> 13) & 3;
        if (layout > 1)
            return true;
        bool givesAnotherLatin = false;
        for (const int level : {0, 1}) {
            const xcb_keysym_t given =
                xcb_key_symbols_get_keysym(m_symbols.get(), key.detail, 2 * layout + level);
            if (given == keysym)
                return true;
            givesAnotherLatin = givesAnotherLatin || (given != XCB_NO_SYMBOL && given < 0x100);
        }
        return !givesAnotherLatin;
    }

    // A layout change arrives as a burst of events; the grabs are made again once, after it.
    void scheduleRegrab()
    {
        if (m_regrabPending)
            return;
        m_regrabPending = true;
        QTimer::singleShot(0, qGuiApp, [this] { regrab(); });
    }

    void regrab()
    {
        m_regrabPending = false;
        for (auto& [slot, registration] : m_slots) {
            ungrab(registration.grabs);
            registration.grabs.clear();
        }
        loadKeyboard();
        for (auto& [slot, registration] : m_slots) {
            // A slot that lost its keys was kept without them.
            const bool wasGrabbed = !registration.keycodes.empty();
            registration.keycodes = keycodes(registration.keysym);
            if (grab(registration)) {
                if (!wasGrabbed) {
                    Log::write(LogCategory::app, u"global shortcut " + registration.combo.text() +
                                                     u" back after a keyboard change");
                }
                continue;
            }
            // Kept without keys, so that a later layout with the key brings the shortcut back.
            registration.keycodes.clear();
            if (wasGrabbed) {
                Log::write(LogCategory::app, u"global shortcut " + registration.combo.text() +
                                                 u" lost after a keyboard change");
            }
        }
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    KeySymbols m_symbols;
    quint16 m_numLock = 0;
    quint8 m_xkbEvent = 0;
    bool m_regrabPending = false;
    std::map<HotKey::Slot, Registration> m_slots;
    // The key of the shortcut whose grab is under way, until it has ended.
    std::optional<xcb_keycode_t> m_heldKey;
    // When that key came up; empty while it is down.
    std::optional<xcb_timestamp_t> m_releasedAt;
    // Our window whose keyboard a grab holds, until the grab ends or the focus moves on.
    std::optional<xcb_window_t> m_grabbedFrom;
    QTimer m_freeTimer;
    std::vector<std::function<void()>> m_whenFree;
};

} // namespace

namespace HotKey {

bool isAvailable()
{
    return Grabber::connection() != nullptr;
}

bool registerHotKey(const KeyCombo& combo, Slot slot, std::function<void()> handler)
{
    unregister(slot);
    if (!isAvailable())
        return false;
    return Grabber::instance()->add(combo, slot, std::move(handler));
}

void unregister(Slot slot)
{
    if (isAvailable())
        Grabber::instance()->remove(slot);
}

void unregisterAll()
{
    if (isAvailable())
        Grabber::instance()->removeAll();
}

void whenKeyboardFree(std::function<void()> call)
{
    if (isAvailable())
        Grabber::instance()->whenKeyboardFree(std::move(call));
    else
        QMetaObject::invokeMethod(qGuiApp, std::move(call), Qt::QueuedConnection);
}

bool isKeyboardFree()
{
    return !isAvailable() || Grabber::instance()->isKeyboardFree();
}

void followKeyboardGrabs()
{
    if (isAvailable())
        Grabber::instance();
}

std::optional<KeyCombo> registered(Slot slot)
{
    if (!isAvailable())
        return std::nullopt;
    return Grabber::instance()->combo(slot);
}

std::optional<quint32> keysym(quint32 keyCode)
{
    for (const auto& [code, symbol] : keysymTable) {
        if (code == keyCode)
            return symbol;
    }
    return std::nullopt;
}

std::optional<quint32> unshiftedKeysym(quint32 keycode)
{
    if (!isAvailable() || keycode > 0xff)
        return std::nullopt;
    const xcb_keysym_t symbol = Grabber::instance()->unshifted(xcb_keycode_t(keycode));
    if (symbol == XCB_NO_SYMBOL)
        return std::nullopt;
    return symbol;
}

} // namespace HotKey
