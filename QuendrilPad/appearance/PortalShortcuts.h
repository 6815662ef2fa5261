#pragma once

#include "QuendrilCore/appearance/KeyCombo.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QDBusMessage;

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the way
// a Wayland session offers them: a session is created, the shortcuts are bound with our
// preferred triggers (the desktop may ask the user and choose others), and the portal's
// Activated signal runs their actions. Everything is asynchronous; nothing blocks the interface.
//
//   portal.bind({{"show-hide", "Show or hide Quendril Pad", "CTRL+ALT+s", toggle}},
//               [](PortalShortcuts::Outcome outcome) { ... });
class PortalShortcuts : public QObject {
    Q_OBJECT

public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger; // empty: let the desktop or the user choose
        std::function<void()> action;
    };

    enum class Outcome {
        bound,
        notOffered, // no portal, or one without global shortcuts
        refused,    // the portal or the user said no
        failed,     // any other error on the way
    };

    explicit PortalShortcuts(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // Ends any session, then binds `shortcuts` in a new one; `done` hears the outcome once, on
    // the main thread, unless `bind` or `close` is called before it comes.
    void bind(std::vector<Shortcut> shortcuts, std::function<void(Outcome)> done);
    // Ends the session: its shortcuts no longer reach us.
    void close();
    [[nodiscard]] bool isBound() const { return m_bound; }
    // The ids of the shortcuts the desktop bound to keys: those its answer lists, with a trigger
    // where it describes them (all of them when the answer has no list). The others (taken, or
    // declined by the user) never come; empty unless isBound().
    [[nodiscard]] const QStringList& boundIds() const { return m_boundIds; }

    // A combo as an XDG shortcut trigger: "CTRL+ALT+s", "CTRL+ALT+SHIFT+LOGO+F5".
    [[nodiscard]] static QString trigger(const KeyCombo& combo);

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);

private:
    [[nodiscard]] QString requestPath(const QString& token) const;
    [[nodiscard]] QString nextToken();
    // Calls a portal method that answers through a Request object's Response signal.
    void request(const QString& method, QList<QVariant> arguments, const QString& token);
    void finish(Outcome outcome);
    void bindShortcuts();
    void unwatchRequest();

    enum class Stage { idle, creatingSession, binding };

    QDBusConnection m_bus;
    std::vector<Shortcut> m_shortcuts;
    std::function<void(Outcome)> m_done;
    QString m_requestPath;
    QString m_session;
    Stage m_stage = Stage::idle;
    bool m_bound = false;
    QStringList m_boundIds;
    int m_counter = 0;
    // Answers to a bind that was given up are recognised by an older generation.
    int m_generation = 0;
};
