#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMetaType>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop portal's GlobalShortcuts interface, as a test's stand-in on the private session
// bus: served from a connection of its own under the portal's name, so the code under test
// meets it as another program. Requests answer through Response signals on the documented
// request paths; `activate` sends the Activated signal a pressed shortcut would.
class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    struct Shortcut {
        QString id;
        QVariantMap options;
    };

    FakeShortcutsPortal();
    ~FakeShortcutsPortal() override;

    [[nodiscard]] bool isServing() const { return m_serving; }

    // The Response codes of the requests to come: 0 success, 1 cancelled, 2 other.
    uint createResponse = 0;
    uint bindResponse = 0;

    QStringList sessions;       // created, in order
    QStringList closedSessions; // closed by the client, in order
    int bindCalls = 0;
    QString boundSession;
    QList<Shortcut> bound; // of the last BindShortcuts
    // A successful BindShortcuts answers with every shortcut asked for and its preferred trigger
    // as the trigger_description, but those left out (the user declined them), those with an
    // empty description (bound to no keys), and no trigger_description at all for any when
    // `describesTriggers` is false, and no list at all when `listsShortcuts` is false.
    QStringList leftOut;
    QStringList withoutTrigger;
    bool describesTriggers = true;
    bool listsShortcuts = true;

    void activate(const QString& session, const QString& id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void handle(const QDBusMessage& message);
    void respond(const QString& requestPath, uint response, const QVariantMap& results);

    QString m_name;
    QDBusConnection m_bus;
    bool m_serving = false;
};

Q_DECLARE_METATYPE(FakeShortcutsPortal::Shortcut)
