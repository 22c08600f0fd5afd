/*
 * Implements the store on the Secret Service through libsecret's blocking calls. Each public
 * method opens a Scope that makes Impl's own main context the thread default, connects when not
 * yet connected, and finds items by searching the app's schema for the service and account
 * attributes. Writes go through Impl::write, which either stores a new item in the default
 * collection or updates the first match and deletes any further ones. Free attributes travel as
 * one XML property-list text attribute, and a "no-secret" attribute marks items made without a
 * secret. fail turns libsecret errors into Error values and drops the connection for anything but
 * a locked collection, so the next call connects again.
 */
#include "platform/foundation/KeychainSecretService.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

namespace platform::keychain {
namespace {

constexpr const char* kServiceKey = "service";
constexpr const char* kAccountKey = "account";
// The item's free attributes, as an XML property list: the Secret Service
// keeps only text attributes.
constexpr const char* kAttributesKey = "attributes";
// Marks an item made by setAttributes alone: the service has no item without a
// secret, so it holds an empty one.
constexpr const char* kNoSecretKey = "no-secret";

// Deleters so that glib objects handed over by libsecret are released on every return path.
struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct ItemsFree {
    // Frees the list and drops a reference on each item it holds.
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Items = std::unique_ptr<GList, ItemsFree>;
using Table = std::unique_ptr<GHashTable, TableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Owns the GError a libsecret call fills through out(), and frees it when the slot leaves scope;
// it tests true once a call has reported an error.
struct GErrorSlot {
    GError* error = nullptr;
    ~GErrorSlot() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
    std::string message() const {
        if (!error) return {};
        // "GDBus.Error:org.freedesktop...: text" reads as just the text.
        GError* copy = g_error_copy(error);
        g_dbus_error_strip_remote_error(copy);
        std::string m = copy->message;
        g_error_free(copy);
        return m;
    }
};

// Errors meaning the bus or daemon cannot be reached, was closed or timed out; fail maps these to
// kUnavailable and any other error to kFailed.
bool serviceGone(const GError* e) {
    if (e->domain == G_IO_ERROR) return e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_TIMED_OUT;
    if (e->domain != G_DBUS_ERROR) return false;
    switch (e->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return true;
        default:
            return false;
    }
}

// Nothing when the key is absent; values in these tables are C strings.
std::optional<std::string> textAttribute(GHashTable* table, const char* key) {
    auto* v = static_cast<const char*>(g_hash_table_lookup(table, key));
    if (!v) return std::nullopt;
    return std::string(v);
}

// What the user sees in the desktop's password manager.
std::string label(const std::string& service, const std::string& account, bool hasSecret) {
    // With display name "Notes", service "mail" and account "bob": "Notes password for bob (mail)"
    // with a secret, "Notes mail for bob" without one; an empty account drops " for bob".
    std::string name = bundle::displayName();
    std::string what = hasSecret ? name + " password" : name + " " + service;
    if (!account.empty()) what += " for " + account;
    if (hasSecret) what += " (" + service + ")";
    return what;
}

// The session bus named by the environment or at its usual place; GLib would
// otherwise launch one of its own, which no secret service would be on.
bool busSocketAt(const std::string& path) {
    struct stat st;
    // True only when the path exists and is a socket.
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// The connection state shared by all calls of one store: the schema, the service proxy and the
// private context.
struct SecretServiceStore::Impl {
    SecretSchema* schema = nullptr;
    // Null while disconnected: connect sets it and drop clears it.
    SecretService* service = nullptr;
    // Signals for our proxies are dispatched here and drained after each call:
    // nobody runs glib's default context, where they would pile up.
    GMainContext* context = nullptr;

    Impl() {
        context = g_main_context_new();
        std::string name = bundle::identifier() + ".Keychain";
        // Searches and stores all pass this schema, named after the bundle identifier, with four
        // string attributes.
        schema =
            secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, kServiceKey, SECRET_SCHEMA_ATTRIBUTE_STRING,
                              kAccountKey, SECRET_SCHEMA_ATTRIBUTE_STRING, kAttributesKey,
                              SECRET_SCHEMA_ATTRIBUTE_STRING, kNoSecretKey, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    }
    ~Impl() {
        drop();
        secret_schema_unref(schema);
        g_main_context_unref(context);
    }

    void drop() {
        if (!service) return;
        g_object_unref(service);
        service = nullptr;
        // Draining after the unref dispatches whatever the released proxy left queued, so nothing
        // piles up in the context.
        drain();
    }
    void drain() {
        // Non-blocking iterations until no source is ready.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    // Our context as the thread's default for the length of one call.
    struct Scope {
        Impl& impl;
        // Proxies made during the call attach to the thread-default context, so each public method
        // opens a Scope before connecting; the destructor drains before popping so nothing queued
        // during the call is left behind.
        explicit Scope(Impl& i) : impl(i) { g_main_context_push_thread_default(i.context); }
        ~Scope() {
            impl.drain();
            g_main_context_pop_thread_default(impl.context);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    bool connect(Error& error) {
        // An existing connection is reused without checking it; a later failure drops it through
        // fail.
        if (service) return true;
        if (!sessionBusPresent()) {
            error = makeError(kUnavailable, "no session bus");
            return false;
        }
        GErrorSlot e;
        // Opening a session lets secrets be sent and read; failure is kUnavailable with the
        // service's message.
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, e.out());
        if (!service) {
            error = makeError(kUnavailable, "no secret service answers", e.message());
            return false;
        }
        return true;
    }

    // A failure from libsecret. Anything but a locked collection drops the
    // connection: the daemon may have gone, and a new one needs a new session.
    // libsecret answers some refusals with FALSE and no error.
    Error fail(const GErrorSlot& e, std::string description) {
        const GError* g = e.error;
        // libsecret said FALSE without an error: kFailed with the description alone.
        if (!g) return makeError(kFailed, std::move(description));
        // A locked collection keeps the connection, since the daemon is still there.
        if (g->domain == SECRET_ERROR && g->code == SECRET_ERROR_IS_LOCKED)
            return makeError(kLocked, std::move(description), e.message());
        drop();
        return makeError(serviceGone(g) ? kUnavailable : kFailed, std::move(description), e.message());
    }

    // An empty view may carry no pointer at all; g_strndup would give NULL,
    // which libsecret reads as a string.
    static gchar* copy(std::string_view text) { return g_strdup(std::string(text).c_str()); }

    Table keyAttributes(std::string_view svc, const std::string_view* account) {
        // The table owns both its keys and its values; a null account leaves the account out, so
        // the search matches every account of the service, as accounts() needs.
        Table t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(t.get(), g_strdup(kServiceKey), copy(svc));
        if (account) g_hash_table_insert(t.get(), g_strdup(kAccountKey), copy(*account));
        return t;
    }

    // Our items for the service (and account, when given), unlocked where the
    // user agrees; nothing on failure, an empty list when none.
    std::optional<Items> search(std::string_view svc, const std::string_view* account, bool loadSecrets, Error& error) {
        Table attributes = keyAttributes(svc, account);
        // Every match is returned rather than the first, locked items are unlocked where the user
        // agrees, and secrets are loaded only when reading.
        int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
        if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
        GErrorSlot e;
        Items found(
            secret_service_search_sync(service, schema, attributes.get(), SecretSearchFlags(flags), nullptr, e.out()));
        if (e) {
            error = fail(e, "the secret store could not be searched");
            return std::nullopt;
        }
        for (GList* l = found.get(); l; l = l->next) {
            // An item still locked after the unlock attempt, such as a dismissed prompt, fails the
            // whole search with kLocked.
            if (secret_item_get_locked(SECRET_ITEM(l->data))) {
                error = makeError(kLocked, "the secret store stays locked");
                return std::nullopt;
            }
        }
        // No match gives an engaged optional holding a null list; callers test found->get().
        return found;
    }

    // New items go into the default collection, which must be unlocked first;
    // when there is none yet, storing makes it (the service asks the user).
    bool unlockDefaultCollection(Error& error) {
        GErrorSlot e;
        std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, e.out()));
        if (e) {
            error = fail(e, "the default collection could not be found");
            return false;
        }
        // No default collection yet counts as success, because storing makes one; an unlocked one
        // needs nothing more.
        if (!collection || !secret_collection_get_locked(collection.get())) return true;
        // A one-element list on the stack, passed to the unlock call without handing over
        // ownership.
        GList one{collection.get(), nullptr, nullptr};
        const int unlocked = secret_service_unlock_sync(service, &one, nullptr, nullptr, e.out());
        if (e) {
            error = fail(e, "the default collection could not be unlocked");
            return false;
        }
        // The call returns how many it unlocked; zero means the user refused, which is kLocked and
        // keeps the connection.
        if (unlocked == 0) {
            error = makeError(kLocked, "the default collection stays locked");
            return false;
        }
        return true;
    }

    static SecretValuePtr makeValue(std::string_view secret) {
        const char* type =
            g_utf8_validate(secret.data(), gssize(secret.size()), nullptr) ? "text/plain" : "application/octet-stream";
        return SecretValuePtr(secret_value_new(secret.data(), gssize(secret.size()), type));
    }

    // The whole attribute set of an item.
    Table itemAttributes(std::string_view svc, std::string_view account, const std::optional<std::string>& xml,
                         bool noSecret) {
        // No XML leaves the attributes key out; the no-secret marker is tested only by its
        // presence, so its value is just "true".
        Table t = keyAttributes(svc, &account);
        if (xml) g_hash_table_insert(t.get(), g_strdup(kAttributesKey), g_strdup(xml->c_str()));
        if (noSecret) g_hash_table_insert(t.get(), g_strdup(kNoSecretKey), g_strdup("true"));
        return t;
    }

    // What a write changes; the rest of an existing item stays.
    struct Change {
        bool setsSecret = false;
        std::optional<std::string> secret;  // none: the item holds no secret
        bool setsAttributes = false;
        Value attributes;  // nil: none
    };

    bool write(std::string_view svc, std::string_view account, const Change& change, Error& error) {
        std::optional<std::string> xml;
        // The attributes are turned into XML before any bus call, so a value that cannot be stored
        // fails without touching the store.
        if (change.setsAttributes && !change.attributes.isNil()) {
            xml = plist::toXml(plist::withoutNulls(change.attributes));
            if (!xml) {
                error = makeError(kFailed, "the attributes cannot be stored");
                return false;
            }
        }
        auto found = search(svc, &account, false, error);
        if (!found) return false;
        const std::string serviceName(svc), accountName(account);
        GErrorSlot e;
        // No match: a new item. setAttributes on an absent item, for example, stores an empty
        // secret with the no-secret marker and the label "<name> <service> for <account>".
        if (!found->get()) {
            if (!unlockDefaultCollection(error)) return false;
            const bool noSecret = !change.setsSecret || !change.secret;
            Table attributes = itemAttributes(svc, account, xml, noSecret);
            SecretValuePtr value = makeValue(noSecret ? std::string_view() : std::string_view(*change.secret));
            const std::string text = label(serviceName, accountName, !noSecret);
            if (!secret_service_store_sync(service, schema, attributes.get(), SECRET_COLLECTION_DEFAULT, text.c_str(),
                                           value.get(), nullptr, e.out())) {
                error = fail(e, "the secret store refused the item");
                return false;
            }
            return true;
        }

        // Otherwise the first match is the one updated.
        SecretItem* item = SECRET_ITEM(found->get()->data);
        Table current(secret_item_get_attributes(item));
        const bool hadNoSecret = g_hash_table_contains(current.get(), kNoSecretKey);
        const bool noSecret = change.setsSecret ? !change.secret : hadNoSecret;
        // Setting attributes replaces the whole set, so a change to the secret alone carries the
        // existing XML over.
        if (!change.setsAttributes) xml = textAttribute(current.get(), kAttributesKey);

        // Each step is a separate call; a failure in a later step leaves the earlier ones applied.
        if (change.setsSecret) {
            SecretValuePtr value = makeValue(noSecret ? std::string_view() : std::string_view(*change.secret));
            if (!secret_item_set_secret_sync(item, value.get(), nullptr, e.out())) {
                error = fail(e, "the secret store refused the secret");
                return false;
            }
        }
        // The attributes are rewritten when they change or when the no-secret marker flips.
        if (change.setsAttributes || noSecret != hadNoSecret) {
            Table attributes = itemAttributes(svc, account, xml, noSecret);
            if (!secret_item_set_attributes_sync(item, schema, attributes.get(), nullptr, e.out())) {
                error = fail(e, "the secret store refused the attributes");
                return false;
            }
        }
        if (noSecret != hadNoSecret) {
            const std::string text = label(serviceName, accountName, !noSecret);
            if (!secret_item_set_label_sync(item, text.c_str(), nullptr, e.out())) {
                error = fail(e, "the secret store refused the label");
                return false;
            }
        }
        // One item per service and account: copies made by others go.
        for (GList* l = found->get()->next; l; l = l->next) {
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, e.out())) {
                error = fail(e, "the secret store kept a second item");
                return false;
            }
        }
        return true;
    }
};

SecretServiceStore::SecretServiceStore() : impl_(std::make_unique<Impl>()) {}

SecretServiceStore::~SecretServiceStore() = default;

bool SecretServiceStore::sessionBusPresent() {
    // Any non-empty address counts, without checking it; otherwise $XDG_RUNTIME_DIR/bus must be a
    // socket.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && busSocketAt(std::string(runtime) + "/bus");
}

bool SecretServiceStore::connect(Error& error) {
    // The Scope comes first so that the proxy is made under the private context.
    Impl::Scope scope(*impl_);
    return impl_->connect(error);
}

std::optional<std::string> SecretServiceStore::secret(std::string_view service, std::string_view account,
                                                      Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return std::nullopt;
    // Secrets are loaded here, and only here.
    auto found = impl_->search(service, &account, true, error);
    // An absent item gives nothing with `error` untouched; a failed search has already set it.
    if (!found || !found->get()) return std::nullopt;
    SecretItem* item = SECRET_ITEM(found->get()->data);
    Table attributes(secret_item_get_attributes(item));
    // An item made by setAttributes reads as having no secret.
    if (g_hash_table_contains(attributes.get(), kNoSecretKey)) return std::nullopt;
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) {
        // Found but not loaded: the unlock was refused.
        error = makeError(kLocked, "the secret store stays locked");
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The copy is bounded by length, so zero bytes inside the secret are kept.
    return std::string(bytes, length);
}

bool SecretServiceStore::setSecret(std::string_view service, std::string_view account, std::string_view secret,
                                   Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return false;
    Impl::Change change;
    change.setsSecret = true;
    change.secret = std::string(secret);
    return impl_->write(service, account, change, error);
}

bool SecretServiceStore::removeItem(std::string_view service, std::string_view account, Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return false;
    auto found = impl_->search(service, &account, false, error);
    // False for an absent item, with `error` untouched; otherwise every match is deleted.
    if (!found || !found->get()) return false;
    for (GList* l = found->get(); l; l = l->next) {
        GErrorSlot e;
        if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, e.out())) {
            error = impl_->fail(e, "the secret store kept the item");
            return false;
        }
    }
    return true;
}

Value SecretServiceStore::attributes(std::string_view service, std::string_view account, Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return {};
    // Only the first match's attributes are read; XML that does not parse to a dictionary gives
    // nil.
    auto found = impl_->search(service, &account, false, error);
    if (!found || !found->get()) return {};
    Table attributes(secret_item_get_attributes(SECRET_ITEM(found->get()->data)));
    auto xml = textAttribute(attributes.get(), kAttributesKey);
    if (!xml) return {};
    Value v = plist::parse(*xml);
    return v.isDictionary() ? v : Value();
}

bool SecretServiceStore::setAttributes(std::string_view service, std::string_view account, const Value& attributes,
                                       Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return false;
    Impl::Change change;
    change.setsAttributes = true;
    change.attributes = attributes;
    return impl_->write(service, account, change, error);
}

std::vector<std::string> SecretServiceStore::accounts(std::string_view service, Error& error) {
    std::vector<std::string> out;
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return out;
    // A null account searches every item under the service.
    auto found = impl_->search(service, nullptr, false, error);
    if (!found) return out;
    for (GList* l = found->get(); l; l = l->next) {
        Table attributes(secret_item_get_attributes(SECRET_ITEM(l->data)));
        // Items without an account attribute are skipped, and the sort and unique below list
        // duplicates once.
        if (auto account = textAttribute(attributes.get(), kAccountKey)) out.push_back(*account);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool SecretServiceStore::put(const Item& item, Error& error) {
    Impl::Scope scope(*impl_);
    if (!impl_->connect(error)) return false;
    Impl::Change change;
    change.setsSecret = true;
    // change.secret takes the item's secret as it is; in write an absent one stores the no-secret
    // marker.
    change.secret = item.secret;
    change.setsAttributes = true;
    // Attributes that are not a dictionary become nil, which removes any the existing item had.
    change.attributes = item.attributes.isDictionary() ? item.attributes : Value();
    return impl_->write(item.service, item.account, change, error);
}

}  // namespace platform::keychain
