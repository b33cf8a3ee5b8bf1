/*
 * Runs the keychain commands through a CommandHarness against an in-memory store, so no desktop
 * keyring is needed. The tests compare reply values and exact error texts, and look at the entries
 * the store received to tell whether a command got that far.
 */
#include "keychain/keychain_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "testing/test_support.h"

namespace corvelle {
namespace {

using testing::CommandHarness;
using testing::Reply;

// A store in memory that can be told to fail.
class FakeStore : public SecretStore {
 public:
  // Records the entry before the failure check, as write and erase do, so `seen` also counts calls
  // that were told to fail.
  Result<std::optional<std::string>> read(const CredentialEntry& e) override {
    std::lock_guard lock(mutex);
    seen.push_back(e);
    if (fail_with) return fail(*fail_with);
    auto it = items.find(e.target);
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status write(const CredentialEntry& e, std::string_view secret) override {
    std::lock_guard lock(mutex);
    seen.push_back(e);
    if (fail_with) return fail(*fail_with);
    items[e.target] = std::string(secret);
    return {};
  }
  Status erase(const CredentialEntry& e) override {
    std::lock_guard lock(mutex);
    seen.push_back(e);
    if (fail_with) return fail(*fail_with);
    items.erase(e.target);
    return {};
  }

  // Held by the three overrides, since the commands are registered as Async; the tests read the
  // fields directly once a call has returned.
  std::mutex mutex;
  std::map<std::string, std::string> items;
  std::vector<CredentialEntry> seen;
  // While set, each operation fails with this text and leaves `items` unchanged.
  std::optional<std::string> fail_with;
};

class KeychainCommands : public ::testing::Test {
 protected:
  KeychainCommands() : store_(std::make_shared<FakeStore>()), table_(make_table(store_)), h_(table_) {}
  // Static, so it can run in the constructor's initializer list without relying on members that
  // are not built yet.
  static CommandTable make_table(std::shared_ptr<FakeStore> store) {
    CommandTable t;
    add_keychain_commands(t, std::move(store));
    return t;
  }
  Reply get(const std::string& key) { return h_.call("keychain_get", {{"serviceKey", key}}); }
  Reply set(const std::string& key, const std::string& value) {
    return h_.call("keychain_set", {{"serviceKey", key}, {"value", value}});
  }
  Reply del(const std::string& key) { return h_.call("keychain_delete", {{"serviceKey", key}}); }

  // Declaration order matters: members are initialized in this order, the table is built from the
  // store and the harness from the table.
  std::shared_ptr<FakeStore> store_;
  CommandTable table_;
  CommandHarness h_;
};

// The target is the key, a dot and the application identifier. The last check covers a key that
// was never set: it reads as null, not as an error.
TEST_F(KeychainCommands, EntryNamesServiceUserAndTarget) {
  ASSERT_TRUE(set("session-v2:https://example.test", "tok").ok);
  ASSERT_EQ(store_->seen.size(), 1u);
  const CredentialEntry& e = store_->seen[0];
  EXPECT_EQ(e.service, "pro.karrowind.velkor");
  EXPECT_EQ(e.user, "session-v2:https://example.test");
  EXPECT_EQ(e.target, "session-v2:https://example.test.pro.karrowind.velkor");
  EXPECT_EQ(get("session-v2:https://example.test").value, "tok");
  EXPECT_EQ(get("other").value, Json(nullptr));
}

// For a failed call the reply's value carries the error text, with ok false.
TEST_F(KeychainCommands, StoreFailuresNameTheOperationAndKey) {
  store_->fail_with = "Platform secure storage failure: boom";
  EXPECT_EQ(get("k").value, "keychain get (k): Platform secure storage failure: boom");
  EXPECT_EQ(set("k", "v").value, "keychain set (k): Platform secure storage failure: boom");
  EXPECT_EQ(del("k").value, "keychain delete (k): Platform secure storage failure: boom");
  EXPECT_FALSE(del("k").ok);
}

// The limit is 2560 bytes of UTF-16: characters outside the basic plane
// count twice, two-byte UTF-8 characters once.
TEST_F(KeychainCommands, ValueLimitCountsUtf16Units) {
  const std::string smile = "\xF0\x9F\x98\x80";
  const std::string e_acute = "\xC3\xA9";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name;
    std::string value;
    bool fits;
  };
  // 640 astral characters make 1280 units, exactly 2560 bytes; one more "a" makes 2562 and fails.
  // The 1280 two-byte characters take 2560 bytes in UTF-8 as well, but count as 1280 units, so
  // they fit.
  const Case cases[] = {
      {"1280 ASCII", std::string(1280, 'a'), true},   {"1281 ASCII", std::string(1281, 'a'), false},
      {"640 astral", repeat(smile, 640), true},       {"640 astral and one more unit", repeat(smile, 640) + "a", false},
      {"1280 two-byte", repeat(e_acute, 1280), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so earlier calls must be cleared for the emptiness check below to
    // mean anything.
    store_->seen.clear();
    Reply r = set("k", c.value);
    EXPECT_EQ(r.ok, c.fits) << r.value;
    if (!c.fits) {
      EXPECT_EQ(r.value,
                "keychain set (k): Attribute 'password encoded as UTF-16' is longer than platform limit of "
                "2560 chars");
      EXPECT_TRUE(store_->seen.empty());  // refused before the store is asked
    }
  }
}

TEST_F(KeychainCommands, KeysTheStoreCannotHoldFailAsEntryErrors) {
  const std::string long_key(514, 'k');
  // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
  const std::string nul_key("a\0b", 3);
  struct Case {
    std::string key;
    std::string text;
  };
  const Case cases[] = {
      {long_key, "keychain entry (" + long_key + "): Attribute 'username' is longer than platform limit of 513 chars"},
      {nul_key, "keychain entry (" + nul_key + "): Attribute username is invalid: contains a NUL character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.key).value, c.text);
    EXPECT_EQ(set(c.key, "v").value, c.text);
    EXPECT_EQ(del(c.key).value, c.text);
  }
  EXPECT_TRUE(store_->seen.empty());
  // 513 is the longest user name accepted. Its target has 513 + 1 + 20 = 534 units, far below the
  // target limit, so the user name check is the one being tested.
  EXPECT_TRUE(set(std::string(513, 'k'), "v").ok);
}

}  // namespace
}  // namespace corvelle
