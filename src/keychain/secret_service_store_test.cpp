// Runs against a real Secret Service. scripts/with-keyring.sh provides one in
// a private D-Bus session; without it these tests skip, so they never touch
// the keyring of the desktop they run on.
#include "keychain/secret_service_store.h"

#include <gio/gio.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "keychain/keychain_commands.h"
#include "testing/test_support.h"

// libsecret leaks a few bytes inside GIO for every item a search finds; a
// plain C program doing only a search shows the same report. GLib has no
// frame pointers, so the leak's stack is only complete with the slow unwinder.
extern "C" const char* __lsan_default_suppressions() { return "leak:secret_item_new_for_dbus_path\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace corvelle {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::Reply;

std::string unique_key(const std::string& base) {
  static std::mt19937_64 rng{std::random_device{}()};
  return base + "#" + std::to_string(rng());
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command, feeding it `input`; returns its output and status.
std::pair<std::string, int> run(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {out, pclose(p)};
}

std::string secret_tool_attrs(const std::string& key) {
  return "service pro.karrowind.velkor username " + shell_quote(key) + " target " +
         shell_quote(key + ".pro.karrowind.velkor");
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    if (!getenv("CORVELLE_TEST_KEYRING")) {
      GTEST_SKIP() << "not inside scripts/with-keyring.sh; the desktop's own keyring is left alone";
    }
  }
  static CommandTable make_table(std::chrono::milliseconds limit) {
    CommandTable t;
    add_keychain_commands(t, make_secret_service_store(limit));
    return t;
  }
  Reply get(const std::string& key) { return h_.call("keychain_get", {{"serviceKey", key}}); }
  Reply set(const std::string& key, const std::string& value) {
    return h_.call("keychain_set", {{"serviceKey", key}, {"value", value}});
  }
  Reply del(const std::string& key) { return h_.call("keychain_delete", {{"serviceKey", key}}); }

  CommandTable table_ = make_table(10s);
  CommandHarness h_{table_};
};

TEST_F(SecretServiceStoreTest, MissingEntryReadsAndDeletesAsNull) {
  const std::string key = unique_key("never-written");
  Reply g = get(key);
  EXPECT_TRUE(g.ok) << g.value;
  EXPECT_EQ(g.value, Json(nullptr));
  Reply d = del(key);
  EXPECT_TRUE(d.ok) << d.value;
  EXPECT_EQ(d.value, Json(nullptr));
}

TEST_F(SecretServiceStoreTest, SetOverwritesAndDeleteRemoves) {
  const std::string key = unique_key("session-v2:https://example.test");
  ASSERT_TRUE(set(key, "first").ok);
  // Binary-safe: a NUL and non-ASCII text come back unchanged.
  const std::string second("sec\0ond \xC3\xA9\xF0\x9F\x98\x80", 14);
  Reply s = set(key, second);
  ASSERT_TRUE(s.ok) << s.value;
  EXPECT_EQ(s.value, Json(nullptr));
  EXPECT_EQ(get(key).value, second);
  EXPECT_TRUE(del(key).ok);
  EXPECT_EQ(get(key).value, Json(nullptr));
}

TEST_F(SecretServiceStoreTest, LongestValueIsKeptAndOneUnitMoreRefused) {
  const std::string key = unique_key("long");
  const std::string longest(1280, 'x');
  ASSERT_TRUE(set(key, longest).ok);
  Reply r = set(key, longest + "y");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "keychain set (" + key +
                         "): Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(get(key).value, longest);  // the refused write changed nothing
  (void)del(key);
}

TEST_F(SecretServiceStoreTest, TrailingSlashNamesAnotherEntry) {
  const std::string key = unique_key("session-v2:https://example.test");
  ASSERT_TRUE(set(key, "plain").ok);
  ASSERT_TRUE(set(key + "/", "slash").ok);
  EXPECT_EQ(get(key).value, "plain");
  EXPECT_EQ(get(key + "/").value, "slash");
  ASSERT_TRUE(del(key + "/").ok);
  EXPECT_EQ(get(key).value, "plain");
  (void)del(key);
}

// The entry as other programs see it: looked up by its attributes alone.
TEST_F(SecretServiceStoreTest, OtherProcessesFindTheEntryByItsAttributes) {
  if (run("command -v secret-tool >/dev/null").second != 0) GTEST_SKIP() << "secret-tool is not installed";
  const std::string key = unique_key("session-v2:https://example.test");
  ASSERT_TRUE(set(key, "shared-token").ok);
  auto [out, status] = run("secret-tool lookup " + secret_tool_attrs(key));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "shared-token");
  (void)del(key);
}

TEST_F(SecretServiceStoreTest, ForeignEntriesTheStoreCannotReadAreErrors) {
  if (run("command -v secret-tool >/dev/null").second != 0) GTEST_SKIP() << "secret-tool is not installed";
  const std::string schema = "xdg:schema pro.karrowind.velkor ";
  // A secret that is not UTF-8.
  const std::string bad = unique_key("bad-bytes");
  ASSERT_EQ(run("printf '\\377\\376' | secret-tool store --label=x " + schema + secret_tool_attrs(bad)).second, 0);
  EXPECT_EQ(get(bad).value, "keychain get (" + bad + "): Data is not UTF-8 encoded");
  // Two items that both carry the entry's attributes.
  const std::string twice = unique_key("twice");
  ASSERT_EQ(run("printf a | secret-tool store --label=one " + schema + secret_tool_attrs(twice)).second, 0);
  ASSERT_EQ(run("printf b | secret-tool store --label=two " + schema + secret_tool_attrs(twice) + " extra 1").second,
            0);
  Reply r = get(twice);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error().starts_with("keychain get (" + twice + "): Entry is matched by 2 credentials: ")) << r.value;
  // Deleting removes every item of the entry.
  EXPECT_TRUE(del(twice).ok);
  EXPECT_EQ(get(twice).value, Json(nullptr));
  (void)del(bad);
}

// Runs in a fresh copy of the test program, so no earlier test has opened
// the session bus yet.
TEST(SecretServiceWithoutBus, UnreachableBusIsAnAccessFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvelle-test-bus", 1);
        CommandTable t;
        add_keychain_commands(t, make_secret_service_store(5s));
        CommandHarness h(t);
        fprintf(stderr, "%s\n", h.call("keychain_get", {{"serviceKey", "k"}}).error().c_str());
        fprintf(stderr, "%s\n", h.call("keychain_set", {{"serviceKey", "k"}, {"value", "v"}}).error().c_str());
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      "keychain get \\(k\\): Couldn't access platform secure storage: .+\n"
      "keychain set \\(k\\): Couldn't access platform secure storage: .+\n");
}

// The service's process, found through the bus.
std::optional<pid_t> secret_service_pid() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

TEST_F(SecretServiceStoreTest, ServiceThatNeverAnswersFailsWithinTheLimit) {
  const std::string key = unique_key("stalled");
  ASSERT_TRUE(set(key, "v").ok);  // the service is running and known
  std::optional<pid_t> pid = secret_service_pid();
  ASSERT_TRUE(pid);
  CommandTable quick = make_table(300ms);
  CommandHarness h(quick);

  ASSERT_EQ(kill(*pid, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  Reply r = h.call("keychain_get", {{"serviceKey", key}});
  auto took = std::chrono::steady_clock::now() - start;
  kill(*pid, SIGCONT);

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "keychain get (" + key +
                         "): Couldn't access platform secure storage: no answer from the secret service within 300 ms");
  EXPECT_LT(took, 3s);
  // The next call is answered again.
  EXPECT_EQ(h.call("keychain_get", {{"serviceKey", key}}).value, "v");
  (void)del(key);
}

}  // namespace
}  // namespace corvelle
