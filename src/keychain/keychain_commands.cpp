/*
 * Maps the three keychain commands onto a SecretStore. Each handler reads its arguments, builds
 * the entry from the key, calls the store and prefixes a failure with the operation and key.
 * Errors about missing or mistyped arguments pass through without that prefix.
 */
#include "keychain/keychain_commands.h"

#include "keychain/secret_service_store.h"

namespace corvelle {
namespace {

// Time enough for the user to answer an unlock prompt; a keyring nobody
// unlocks then fails the call instead of holding a worker for good.
constexpr std::chrono::milliseconds kStoreCallLimit{60'000};

// With op "get", key "k" and text "boom" the result is "keychain get (k): boom".
std::string failure(std::string_view op, const std::string& key, const std::string& text) {
  return "keychain " + std::string(op) + " (" + key + "): " + text;
}

// Uses "entry" as the operation whichever command called, so a key that cannot be held reads the
// same from all three.
Result<CredentialEntry> entry_for(const std::string& key) {
  Result<CredentialEntry> entry = open_credential_entry(key);
  if (!entry) return fail(failure("entry", key, entry.error()));
  return entry;
}

Result<Json> keychain_get(SecretStore& store, const Args& args) {
  auto key = args.required<std::string>("serviceKey");
  if (!key) return std::move(key).take_error();
  auto entry = entry_for(*key);
  if (!entry) return std::move(entry).take_error();
  auto secret = store.read(*entry);
  if (!secret) return fail(failure("get", *key, secret.error()));
  // An absent secret is a success with null, which keeps it distinct from a stored empty string.
  return *secret ? Json(**secret) : Json(nullptr);
}

Result<Json> keychain_set(SecretStore& store, const Args& args) {
  auto key = args.required<std::string>("serviceKey");
  if (!key) return std::move(key).take_error();
  auto value = args.required<std::string>("value");
  if (!value) return std::move(value).take_error();
  auto entry = entry_for(*key);
  if (!entry) return std::move(entry).take_error();
  // Checked before the write, so an overlong value never reaches the store.
  Status fits = check_secret_length(*value);
  if (!fits) return fail(failure("set", *key, fits.error()));
  Status written = store.write(*entry, *value);
  if (!written) return fail(failure("set", *key, written.error()));
  return Json(nullptr);
}

Result<Json> keychain_delete(SecretStore& store, const Args& args) {
  auto key = args.required<std::string>("serviceKey");
  if (!key) return std::move(key).take_error();
  auto entry = entry_for(*key);
  if (!entry) return std::move(entry).take_error();
  Status erased = store.erase(*entry);
  if (!erased) return fail(failure("delete", *key, erased.error()));
  return Json(nullptr);
}

}  // namespace

void add_keychain_commands(CommandTable& table, std::shared_ptr<SecretStore> store) {
  if (!store) store = make_secret_service_store(kStoreCallLimit);
  // Each closure holds its own shared_ptr copy, so the store lives as long as any of the
  // registered handlers does.
  table.add("keychain_get", CommandKind::Async,
            [store](const Args& args, CommandContext&) { return keychain_get(*store, args); });
  table.add("keychain_set", CommandKind::Async,
            [store](const Args& args, CommandContext&) { return keychain_set(*store, args); });
  table.add("keychain_delete", CommandKind::Async,
            [store](const Args& args, CommandContext&) { return keychain_delete(*store, args); });
}

}  // namespace corvelle
