/*
 * Checks how ActivationToken reads the launcher's XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID into
 * a map and, on X11, how apply puts the startup id on a shown window and keeps the token out of
 * the environment. startupIdOf reads the window property back over the application's own xcb
 * connection, as another X client would see it.
 */
#include "QuendrilPad/shell/ActivationToken.h"

#include "ScopedEnvironment.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The window's _NET_STARTUP_ID as another X client reads it.
QByteArray startupIdOf(const QWindow& window)
{
    // Works only on the xcb platform; the second test asserts that before calling it.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const char* name = "_NET_STARTUP_ID";
    // xcb allocates both replies with malloc, so they are freed with free; unique_ptr does that on
    // every return.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    // Asks for up to 256 units of 32 bits of any type. A null reply, as after an error, reads as
    // an empty id.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window.winId()),
                                                atom->atom, XCB_ATOM_ANY, 0, 256),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

TEST(ActivationToken, TheLaunchersTokensAreReadWhenSet)
{
    struct Row {
        const char* name;
        std::optional<QString> token;
        std::optional<QString> startupId;
        QVariantMap expected;
    };
    // An unset variable and one set to an empty string give the same empty map.
    const Row rows[] = {
        {"both",
         QStringLiteral("w-1"),
         QStringLiteral("x_TIME5"),
         {{"activation-token", "w-1"}, {"desktop-startup-id", "x_TIME5"}}},
        {"none", std::nullopt, std::nullopt, {}},
        {"empty ones are none", QString(), QString(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnvironment environment;
        environment.set("XDG_ACTIVATION_TOKEN", row.token);
        environment.set("DESKTOP_STARTUP_ID", row.startupId);
        EXPECT_EQ(ActivationToken::fromEnvironment(), row.expected);
    }
}

TEST(ActivationToken, OnX11TheStartupIdGoesOnTheWindowAndNothingIntoTheEnvironment)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScopedEnvironment environment;
    // Unset first, so the check at the end sees only what apply did.
    environment.set("XDG_ACTIVATION_TOKEN", std::nullopt);
    QWindow window;
    window.resize(200, 100);
    window.show();
    ActivationToken::apply({{"activation-token", "w-1"}, {"desktop-startup-id", "launch_TIME42"}},
                           &window);
    EXPECT_EQ(startupIdOf(window), QByteArray("launch_TIME42"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        << "a Wayland token must not leak into add-ons started later";
}
