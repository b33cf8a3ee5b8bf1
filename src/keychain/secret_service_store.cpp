/*
 * Implements SecretStore on libsecret's blocking calls. Each operation builds an attribute table
 * from the entry, arms a CallLimit, passes its cancellable to libsecret and converts a GError into
 * the error text callers see. Nothing but the time limit is kept between operations, so each one
 * has its own table and watchdog.
 */
#include "keychain/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/app_config.h"
#include "util/utf8.h"

namespace corvelle {
namespace {

// The function-local static is initialized once, even with concurrent callers, and keeps the
// returned pointer valid for the life of the program. The attribute names must match those passed
// in Attributes.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = kAppIdentifier;
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list.
    v.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// Owns one reference to the hash table and drops it on destruction; copying is disabled because a
// copy would drop the same reference twice.
struct Attributes {
  explicit Attributes(const CredentialEntry& e)
      : table(secret_attributes_build(schema(), "service", e.service.c_str(), "username", e.user.c_str(), "target",
                                      e.target.c_str(), nullptr)) {}
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

// A cancellable that a watchdog cancels when the call takes too long.
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate covers a call that finishes before this thread starts waiting, as well as
      // spurious wakeups. The wait yields false only when the limit passed with done_ still unset.
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        // Set before cancelling, so whoever sees the cancelled call fail also finds expired()
        // true.
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  // The order matters: done_ is set under the lock so the watchdog cannot miss it, and the
  // cancellable is released only after the join, because the watchdog may still be using it.
  ~CallLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;
};

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  Result<std::optional<std::string>> read(const CredentialEntry& entry) override {
    Attributes attrs(entry);
    CallLimit call(limit_);
    GError* err = nullptr;
    // SEARCH_ALL returns every match, not just the first, which lets secret_of detect ambiguity.
    // UNLOCK may prompt the user, and that wait counts against the limit.
    GList* items = secret_password_searchv_sync(
        schema(), attrs.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        call.cancellable(), &err);
    if (err) return error_text(err, call);
    // Uses the same CallLimit, so search and retrieval share one time budget. The result is a
    // copy, so the list can be freed afterwards.
    Result<std::optional<std::string>> out = secret_of(items, call);
    g_list_free_full(items, g_object_unref);
    return out;
  }

  Status write(const CredentialEntry& entry, std::string_view secret) override {
    Attributes attrs(entry);
    CallLimit call(limit_);
    GError* err = nullptr;
    // The length is passed explicitly because a string_view need not end in NUL.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT, entry.target.c_str(), value,
                                       call.cancellable(), &err);
    // Released before the error check so that both outcomes free it.
    secret_value_unref(value);
    if (err) return error_text(err, call);
    return {};
  }

  Status erase(const CredentialEntry& entry) override {
    Attributes attrs(entry);
    CallLimit call(limit_);
    GError* err = nullptr;
    // False without an error: there was nothing to delete.
    secret_password_clearv_sync(schema(), attrs.table, call.cancellable(), &err);
    if (err) return error_text(err, call);
    return {};
  }

 private:
  // No match gives an empty optional, one gives its secret, several give an error listing their
  // labels, since picking one could return the wrong secret. The list stays owned by the caller.
  Result<std::optional<std::string>> secret_of(GList* items, CallLimit& call) {
    guint count = g_list_length(items);
    if (count == 0) return std::optional<std::string>();
    if (count > 1) {
      std::string list;
      for (GList* i = items; i; i = i->next) {
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(i->data));
        if (!list.empty()) list += ", ";
        list += label ? label : "";
        g_free(label);
      }
      return fail("Entry is matched by " + std::to_string(count) + " credentials: " + list);
    }
    GError* err = nullptr;
    SecretValue* value =
        secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items->data), call.cancellable(), &err);
    if (err) return error_text(err, call);
    if (!value) return fail("Platform secure storage failure: the secret could not be loaded");
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    // The bytes belong to `value`, so they are copied before the unref.
    std::string secret(bytes, size);
    secret_value_unref(value);
    if (!is_valid_utf8(secret)) return fail("Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(secret));
  }

  // Takes ownership of `err`, which must not be null, and frees it. Expiry is tested first because
  // a cancelled call reports a G_IO_ERROR, which the second branch would otherwise describe as a
  // connection problem.
  Error error_text(GError* err, CallLimit& call) {
    std::string text;
    if (call.expired()) {
      text = "Couldn't access platform secure storage: no answer from the secret service within " +
             std::to_string(limit_.count()) + " ms";
    } else if (err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR) {
      // No session bus, no service on it, or the connection failed.
      text = std::string("Couldn't access platform secure storage: ") + err->message;
    } else {
      text = std::string("Platform secure storage failure: ") + err->message;
    }
    g_error_free(err);
    return fail(std::move(text));
  }

  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<SecretStore> make_secret_service_store(std::chrono::milliseconds call_limit) {
  return std::make_shared<SecretServiceStore>(call_limit);
}

}  // namespace corvelle
