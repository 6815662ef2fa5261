/*
 * Hands a launch's activation tokens to the windowing platform. The tokens are read from the
 * environment, then either put back into XDG_ACTIVATION_TOKEN on Wayland, or set on the window as
 * _NET_STARTUP_ID on X11. On X11 the launch feedback is also ended with a "remove" message sent to
 * the root window. Each atom is interned with a blocking round trip to the X server.
 */
#include "QuendrilPad/shell/ActivationToken.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ActivationToken {

namespace {

QString variable(const char* name)
{
    return qEnvironmentVariable(name);
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    // A failed reply gives XCB_ATOM_NONE, which applyStartupId checks before writing the property.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The startup-notification protocol's message to the root window, in 20-byte pieces: the first
// of type _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, ending with its NUL.
void sendStartupMessage(xcb_connection_t* connection, xcb_window_t root, const QByteArray& text)
{
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    // The NUL is part of the message and sets the count. For example, a 41-byte text becomes 42
    // bytes, sent as three events of 20, 20 and 2 bytes.
    const QByteArray bytes = text + '\0';
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = root;
        event.type = sent == 0 ? begin : more;
        // Only the bytes left are copied; the rest of data8 stays zero from the value-initialised
        // event.
        std::memcpy(event.data.data8, bytes.constData() + sent,
                    std::min<qsizetype>(20, bytes.size() - sent));
        // Sent to whoever selects property-change events on the root window, not to one client.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

void applyStartupId(const QByteArray& id, QWindow* window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto handle = xcb_window_t(window->winId());
    const xcb_atom_t property = internAtom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    // Without either atom nothing is written, and the remove message is skipped as well.
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, property, utf8, 8,
                        quint32(id.size()), id.constData());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen)
        sendStartupMessage(connection, screen->root, "remove: ID=" + id);
    // xcb buffers requests; flushing sends them now, before the window is shown and activated.
    xcb_flush(connection);
}

} // namespace

QVariantMap fromEnvironment()
{
    QVariantMap data;
    if (const QString token = variable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(activationTokenKey, token);
    if (const QString id = variable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(desktopStartupIdKey, id);
    return data;
}

void apply(const QVariantMap& platformData, QWindow* window)
{
    const QString platform = QGuiApplication::platformName();
    // Wayland's plugins are "wayland", "wayland-egl" and so on.
    if (platform.startsWith(u"wayland")) {
        const QString token = platformData.value(activationTokenKey).toString();
        // An empty token leaves the variable as it was.
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    } else if (platform == u"xcb") {
        const QString id = platformData.value(desktopStartupIdKey).toString();
        if (!id.isEmpty())
            applyStartupId(id.toUtf8(), window);
    }
}

} // namespace ActivationToken
