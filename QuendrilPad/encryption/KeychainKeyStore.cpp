#include "QuendrilPad/encryption/KeychainKeyStore.h"

#include "QuendrilPad/encryption/KeyringWatchdog.h"

// GLib's headers use "signals" as a name, which Qt's keywords would replace.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

const SecretSchema* sheetKeySchema()
{
    static const SecretSchema schema = {
        "local.quendrilpad.SheetKey",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A list of object references, as the search and unlock calls hand them out.
class ObjectList {
public:
    ObjectList() = default;
    explicit ObjectList(GList* list)
        : m_list(list)
    {
    }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ObjectList(ObjectList&& other) noexcept
        : m_list(std::exchange(other.m_list, nullptr))
    {
    }
    ObjectList& operator=(ObjectList&& other) noexcept
    {
        std::swap(m_list, other.m_list);
        return *this;
    }
    ~ObjectList() { g_list_free_full(m_list, g_object_unref); }

    GList* get() const { return m_list; }
    GList** out() { return &m_list; }
    bool isEmpty() const { return m_list == nullptr; }
    void append(gpointer object) { m_list = g_list_append(m_list, g_object_ref(object)); }

private:
    GList* m_list = nullptr;
};

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// What every call of one operation shares: its cancellable, its watchdog, and whether a prompt
// is open.
struct Control {
    explicit Control(std::chrono::milliseconds limit)
        : timeLimit(limit)
        , watchdog(limit, [cancellable = cancellable.get()] { g_cancellable_cancel(cancellable); })
    {
    }

    // The status of a failed call: the time limit when it ran out (the watchdog's or a call's
    // own), else the call's own code.
    int statusOf(const GError* error) const
    {
        if (watchdog.expired() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return KeychainKeyStore::timedOutStatus;
        return error ? error->code : 0;
    }

    std::chrono::milliseconds timeLimit;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    KeyringWatchdog watchdog;
    std::atomic<bool> prompting = false;
};

// An object that an unlock is for: an item or a collection, by its D-Bus path and interface.
struct LockedObject {
    QByteArray path;
    QByteArray interface;
};

class Session {
public:
    Session(const QByteArray& service, const QByteArray& account, Control& control)
        : m_service(service)
        , m_account(account)
        , m_control(control)
    {
    }

    Result<void, SheetKeyStoreError> open()
    {
        GError* error = nullptr;
        m_connection.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                    SECRET_SERVICE_NONE,
                                                    m_control.cancellable.get(), &error));
        if (!m_connection)
            return failed(error);
        return {};
    }

    // Every item with our two attributes, whatever program made it; a locked item is unlocked
    // first and is a failure when it stays locked.
    Result<ObjectList, SheetKeyStoreError> unlockedItems()
    {
        auto items = search();
        if (!items)
            return unexpected(items.error());
        ObjectList locked;
        for (GList* node = items->get(); node; node = node->next) {
            if (secret_item_get_locked(SECRET_ITEM(node->data)))
                locked.append(node->data);
        }
        if (locked.isEmpty())
            return std::move(*items);
        if (auto unlocked = unlock(locked); !unlocked)
            return unexpected(unlocked.error());
        // The unlocked items are looked up again, so their proxies carry the new state.
        auto again = search();
        if (!again)
            return unexpected(again.error());
        for (GList* node = again->get(); node; node = node->next) {
            if (secret_item_get_locked(SECRET_ITEM(node->data)))
                return unexpected(KeychainKeyStore::failure(KeychainKeyStore::lockedStatus));
        }
        return std::move(*again);
    }

    Result<ObjectList, SheetKeyStoreError> search()
    {
        // No schema in the search, so that an item another tool made with the same
        // attributes is found too and an add never puts a second one beside it.
        GError* error = nullptr;
        const AttributesPtr attributes = this->attributes();
        ObjectList items(secret_service_search_sync(m_connection.get(), nullptr, attributes.get(),
                                                    SECRET_SEARCH_ALL, m_control.cancellable.get(),
                                                    &error));
        if (error)
            return failed(error);
        return items;
    }

    // Asks the service to unlock the objects. When it opens a prompt, waits without a time limit
    // until the prompt ends or the objects are unlocked some other way.
    Result<void, SheetKeyStoreError> unlock(const ObjectList& objects)
    {
        std::vector<LockedObject> locked;
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        for (GList* node = objects.get(); node; node = node->next) {
            GDBusProxy* proxy = G_DBUS_PROXY(node->data);
            locked.push_back(
                {g_dbus_proxy_get_object_path(proxy), g_dbus_proxy_get_interface_name(proxy)});
            g_variant_builder_add(&paths, "o", g_dbus_proxy_get_object_path(proxy));
        }
        // libsecret's own unlock waits for its prompt in silence; the call is made here so that
        // an open prompt can be told apart from a service that does not answer.
        GError* error = nullptr;
        const GVariantPtr reply(g_dbus_connection_call_sync(
            connection(), serviceName(), servicePath(), "org.freedesktop.Secret.Service", "Unlock",
            g_variant_new("(ao)", &paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
            timeoutMs(), m_control.cancellable.get(), &error));
        if (!reply)
            return failed(error);
        GVariant* unlocked = g_variant_get_child_value(reply.get(), 0);
        const gsize count = g_variant_n_children(unlocked);
        g_variant_unref(unlocked);
        const gchar* prompt = nullptr;
        g_variant_get_child(reply.get(), 1, "&o", &prompt);
        if (qstrcmp(prompt, "/") != 0)
            return waitForPrompt(QByteArray(prompt), locked);
        if (count < locked.size())
            return unexpected(KeychainKeyStore::failure(KeychainKeyStore::lockedStatus));
        return {};
    }

    Result<QString, SheetKeyStoreError> secretText(SecretItem* item)
    {
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, m_control.cancellable.get(), &error))
            return failed(error);
        const SecretValuePtr value(secret_item_get_secret(item));
        if (!value)
            return unexpected(KeychainKeyStore::failure(0));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (!bytes || !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
            return unexpected(KeychainKeyStore::failure(0));
        return QString::fromUtf8(bytes, static_cast<qsizetype>(length)).trimmed();
    }

    Result<void, SheetKeyStoreError> add(const QByteArray& bytes)
    {
        GError* error = nullptr;
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            m_connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
            m_control.cancellable.get(), &error));
        if (error)
            return failed(error);
        if (!collection)
            return unexpected(KeychainKeyStore::failure(KeychainKeyStore::noSuchItemStatus));
        if (secret_collection_get_locked(collection.get())) {
            ObjectList objects;
            objects.append(collection.get());
            if (auto unlocked = unlock(objects); !unlocked)
                return unlocked;
        }
        const SecretValuePtr value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
        const AttributesPtr attributes = this->attributes();
        GObjectPtr<SecretItem> item(secret_item_create_sync(
            collection.get(), sheetKeySchema(), attributes.get(), "Quendril Pad sheet key",
            value.get(), SECRET_ITEM_CREATE_NONE, m_control.cancellable.get(), &error));
        if (!item)
            return failed(error);
        return {};
    }

    Result<void, SheetKeyStoreError> remove(SecretItem* item)
    {
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, m_control.cancellable.get(), &error))
            return failed(error);
        return {};
    }

private:
    GDBusConnection* connection() const
    {
        return g_dbus_proxy_get_connection(G_DBUS_PROXY(m_connection.get()));
    }
    const gchar* serviceName() const
    {
        return g_dbus_proxy_get_name(G_DBUS_PROXY(m_connection.get()));
    }
    const gchar* servicePath() const
    {
        return g_dbus_proxy_get_object_path(G_DBUS_PROXY(m_connection.get()));
    }
    int timeoutMs() const { return int(m_control.timeLimit.count()); }

    // The prompt is shown once its Prompt method is called and ends with its Completed signal.
    // Meanwhile the objects are looked at every second, so that a keyring unlocked elsewhere
    // (another program's prompt, a login) ends the wait too.
    Result<void, SheetKeyStoreError> waitForPrompt(const QByteArray& prompt,
                                                   const std::vector<LockedObject>& objects)
    {
        struct Completion {
            bool done = false;
            bool dismissed = false;
        } completion;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection(), nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt.constData(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
                auto* completion = static_cast<Completion*>(data);
                gboolean dismissed = TRUE;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
                    g_variant_get_child(parameters, 0, "b", &dismissed);
                completion->done = true;
                completion->dismissed = dismissed;
            },
            &completion, nullptr);
        const gulong wake = g_cancellable_connect(
            m_control.cancellable.get(), G_CALLBACK(+[](GCancellable*, gpointer context) {
                g_main_context_wakeup(static_cast<GMainContext*>(context));
            }),
            context, nullptr);

        Result<void, SheetKeyStoreError> outcome = showPrompt(prompt);
        if (outcome) {
            m_control.prompting = true;
            m_control.watchdog.pause();
            outcome = waitForCompletion(context, completion.done, objects);
            if (outcome && completion.done && completion.dismissed) {
                // Dismissed, but someone may have unlocked the keyring meanwhile.
                if (auto unlocked = allUnlocked(objects); !unlocked)
                    outcome = unexpected(unlocked.error());
                else if (!*unlocked)
                    outcome = unexpected(KeychainKeyStore::failure(KeychainKeyStore::lockedStatus));
            }
            m_control.watchdog.resume();
            m_control.prompting = false;
        }
        // A prompt given up on stays for the user to close: gnome-keyring 42 aborts when its
        // Dismiss meets an unlock that is still asking.
        g_cancellable_disconnect(m_control.cancellable.get(), wake);
        g_dbus_connection_signal_unsubscribe(connection(), subscription);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return outcome;
    }

    // Until the prompt completes, the objects are unlocked, the operation is cancelled or the
    // service stops answering.
    Result<void, SheetKeyStoreError> waitForCompletion(GMainContext* context, const bool& completed,
                                                       const std::vector<LockedObject>& objects)
    {
        constexpr guint lookEveryMs = 1000;
        for (;;) {
            GSource* tick = g_timeout_source_new(lookEveryMs);
            g_source_set_callback(
                tick, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
            g_source_attach(tick, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(tick);
            g_source_unref(tick);
            if (g_cancellable_is_cancelled(m_control.cancellable.get()))
                return unexpected(KeychainKeyStore::failure(m_control.watchdog.expired()
                                                                ? KeychainKeyStore::timedOutStatus
                                                                : int(G_IO_ERROR_CANCELLED)));
            if (completed)
                return {};
            auto unlocked = allUnlocked(objects);
            if (!unlocked)
                return unexpected(unlocked.error());
            if (*unlocked)
                return {};
        }
    }

    Result<bool, SheetKeyStoreError> allUnlocked(const std::vector<LockedObject>& objects)
    {
        for (const LockedObject& object : objects) {
            GError* error = nullptr;
            const GVariantPtr reply(g_dbus_connection_call_sync(
                connection(), serviceName(), object.path.constData(),
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", object.interface.constData(), "Locked"),
                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs(),
                m_control.cancellable.get(), &error));
            if (!reply)
                return failed(error);
            GVariant* value = nullptr;
            g_variant_get_child(reply.get(), 0, "v", &value);
            const bool locked =
                g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            if (locked)
                return false;
        }
        return true;
    }

    // No parent window: the application has none to give a D-Bus service.
    Result<void, SheetKeyStoreError> showPrompt(const QByteArray& prompt)
    {
        GError* error = nullptr;
        const GVariantPtr reply(g_dbus_connection_call_sync(
            connection(), serviceName(), prompt.constData(), "org.freedesktop.Secret.Prompt",
            "Prompt", g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs(),
            m_control.cancellable.get(), &error));
        if (!reply)
            return failed(error);
        return {};
    }

    AttributesPtr attributes() const
    {
        GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(table, g_strdup("service"), g_strdup(m_service.constData()));
        g_hash_table_insert(table, g_strdup("account"), g_strdup(m_account.constData()));
        return AttributesPtr(table);
    }

    Unexpected<SheetKeyStoreError> failed(GError* error)
    {
        const GErrorPtr owned(error);
        return unexpected(KeychainKeyStore::failure(m_control.statusOf(error)));
    }

    QByteArray m_service;
    QByteArray m_account;
    Control& m_control;
    GObjectPtr<SecretService> m_connection;
};

// One operation on a thread of its own, under a watchdog. Nothing is left behind: the
// destructor cancels what still runs and joins both threads. Every blocking call here ends at
// once when cancelled, except GDBus's greeting of a bus that accepted us (its own 25-second
// D-Bus timeout bounds that wait).
class Operation {
public:
    using Body = std::function<void(Session&)>;

    Operation(const QString& service, const QString& account, std::chrono::milliseconds limit,
              Body body, std::function<void()> finished = {})
        : m_control(limit)
        , m_thread([this, service = service.toUtf8(), account = account.toUtf8(),
                    body = std::move(body), finished = std::move(finished)] {
            {
                Session session(service, account, m_control);
                body(session);
            }
            m_control.watchdog.stop();
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_doneChanged.notify_all();
            if (finished)
                finished();
        })
    {
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation()
    {
        g_cancellable_cancel(m_control.cancellable.get());
        join();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [this] { return m_done; });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    [[nodiscard]] bool isPrompting() const { return m_control.prompting; }

private:
    Control m_control;
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
    std::thread m_thread; // last, so that everything it uses is there when it starts
};

// `body` after the connection to the service is open; the failure to open otherwise.
template <typename T>
Operation::Body inSession(std::function<Result<T, SheetKeyStoreError>(Session&)> body,
                          std::optional<Result<T, SheetKeyStoreError>>& result)
{
    return [body = std::move(body), &result](Session& session) {
        if (auto opened = session.open(); !opened)
            result.emplace(unexpected(opened.error()));
        else
            result.emplace(body(session));
    };
}

// Runs one operation and blocks until it ends: for the command-line modes and SheetKeys, which
// ask in turn.
template <typename T>
Result<T, SheetKeyStoreError>
runBlocking(const QString& service, const QString& account, std::chrono::milliseconds limit,
            std::function<Result<T, SheetKeyStoreError>(Session&)> body)
{
    std::optional<Result<T, SheetKeyStoreError>> result;
    {
        Operation operation(service, account, limit, inSession(std::move(body), result));
        operation.wait();
    }
    return std::move(*result);
}

Result<std::optional<QString>, SheetKeyStoreError> loadText(Session& session)
{
    auto items = session.unlockedItems();
    if (!items)
        return unexpected(items.error());
    std::optional<QString> found;
    for (GList* node = items->get(); node; node = node->next) {
        auto text = session.secretText(SECRET_ITEM(node->data));
        if (!text)
            return unexpected(text.error());
        if (found && *found != *text)
            return unexpected(SheetKeyStoreError{SheetKeyStoreError::Kind::twoKeys, 0});
        found = std::move(*text);
    }
    return found;
}

Result<void, SheetKeyStoreError> removeAll(Session& session)
{
    auto items = session.unlockedItems();
    if (!items)
        return unexpected(items.error());
    if (items->isEmpty())
        return unexpected(KeychainKeyStore::failure(KeychainKeyStore::noSuchItemStatus));
    for (GList* node = items->get(); node; node = node->next) {
        if (auto removed = session.remove(SECRET_ITEM(node->data)); !removed)
            return removed;
    }
    return {};
}

} // namespace

KeychainKeyStore::KeychainKeyStore(QString service, QString account,
                                   std::chrono::milliseconds timeLimit)
    : m_service(std::move(service))
    , m_account(std::move(account))
    , m_timeLimit(timeLimit)
{
}

KeychainKeyStore::LoadResult KeychainKeyStore::loadKey()
{
    return runBlocking<std::optional<QString>>(m_service, m_account, m_timeLimit, &loadText);
}

Result<void, SheetKeyStoreError> KeychainKeyStore::saveKey(const QString& text)
{
    // The thread gets its own copy of the bytes, never a reference into the caller.
    auto add = [bytes = text.toUtf8()](Session& session) -> Result<void, SheetKeyStoreError> {
        // libsecret's own store replaces an item silently, so the add looks first.
        auto items = session.search();
        if (!items)
            return unexpected(items.error());
        if (!items->isEmpty())
            return unexpected(failure(alreadyExistsStatus));
        return session.add(bytes);
    };
    return runBlocking<void>(m_service, m_account, m_timeLimit, add);
}

Result<void, SheetKeyStoreError> KeychainKeyStore::deleteKey()
{
    return runBlocking<void>(m_service, m_account, m_timeLimit, &removeAll);
}

struct KeychainKeyStore::PendingKey::Work {
    std::optional<LoadResult> result;
    std::unique_ptr<Operation> operation;
};

KeychainKeyStore::PendingKey::PendingKey()
    : m_work(std::make_unique<Work>())
{
}

KeychainKeyStore::PendingKey::~PendingKey()
{
    // Joined before the QObject goes, so that a result posted meanwhile is dropped with it.
    m_work->operation.reset();
}

bool KeychainKeyStore::PendingKey::isPrompting() const
{
    return m_work->operation && m_work->operation->isPrompting();
}

std::unique_ptr<KeychainKeyStore::PendingKey>
KeychainKeyStore::loadKeyLater(std::function<void(LoadResult)> done)
{
    std::unique_ptr<PendingKey> pending(new PendingKey);
    PendingKey* receiver = pending.get();
    PendingKey::Work* work = pending->m_work.get();
    const auto posted = [receiver, work, done = std::move(done)] {
        QMetaObject::invokeMethod(
            receiver,
            [work, done] {
                work->operation->join();
                done(std::move(*work->result));
            },
            Qt::QueuedConnection);
    };
    work->operation = std::make_unique<Operation>(
        m_service, m_account, m_timeLimit,
        inSession<std::optional<QString>>(&loadText, work->result), posted);
    return pending;
}
