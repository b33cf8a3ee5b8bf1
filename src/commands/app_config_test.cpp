/*
 * Tests the settings code at two levels: parsing and serialising as plain text functions, then the
 * functions that work on a real file. The file tests point XDG_CONFIG_HOME at a temporary
 * directory before anything looks up the path, because the lookup reads the environment on each
 * call and creates the directory it returns. Several of them compare what a later load sees with
 * what an earlier save or hand-written file put there.
 */
#include "commands/app_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::source_dir;
using testing::TempDir;
using testing::write_text;

TEST(AppConfigParse, TableOfFiles) {
  struct Case {
    const char* text;
    bool valid;
    std::optional<std::string> vaults_root;
    // Rows without entries can leave this out. For invalid rows neither this nor vaults_root is
    // compared.
    size_t recent = 0;
  };
  // Several rows sit on either side of a limit: 18446744073709551615 is the largest 64-bit value
  // and is accepted, while one more is refused. Unknown keys are accepted both at the top level
  // and inside an entry.
  const Case cases[] = {
      {"{}", true, std::nullopt},
      {" \n{ \"vaults_root\" :\t\"/r\" }\n ", true, "/r"},
      {R"({"workspace_root": "/old"})", true, "/old"},
      {R"({"workspace_root": "/old", "vaults_root": "/new"})", false, std::nullopt},
      {R"({"vaults_root": "/a", "vaults_root": "/b"})", false, std::nullopt},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 1, "path": "/b"}]})", false, std::nullopt},
      {R"({"unknown": {"x": [1, 2]}, "server_url": "https://s"})", true, std::nullopt},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 5, "extra": true}]})", true, std::nullopt, 1},
      {R"({"recent_vaults": [{"path": "/a", "name": "a"}], "vaults_root": "/r"})", false, std::nullopt},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": -1}]})", false, std::nullopt},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 1.0}]})", false, std::nullopt},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 18446744073709551615}]})", true, std::nullopt, 1},
      {R"({"recent_vaults": [{"path": "/a", "name": "a", "openedAt": 18446744073709551616}]})", false, std::nullopt},
      {R"({"recent_vaults": null})", false, std::nullopt},
      {R"({"recent_vaults": {}})", false, std::nullopt},
      {R"({"server_url": 5})", false, std::nullopt},
      {R"({"last_vault": null, "server_url": null, "vaults_root": null})", true, std::nullopt},
      {R"({} {})", false, std::nullopt},
      {R"({} x)", false, std::nullopt},
      {"\xEF\xBB\xBF{}", false, std::nullopt},
      {"{\"last_vault\": \"\xff\"}", false, std::nullopt},
      {"[]", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_app_config(c.text);
    // A wrong verdict ends the whole test here, so later rows are not tried; the trace above tells
    // which text it was.
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->vaults_root, c.vaults_root);
    EXPECT_EQ(parsed->recent_vaults.size(), c.recent);
  }
}

// The values cover quotes, a backslash, a tab, non-ASCII letters and a zero time, and server_url
// stays unset so that a null is written too.
TEST(AppConfigWrite, MatchesGoldenFileByteForByte) {
  AppConfig config;
  config.last_vault = "/home/ana/Vaults/Th\u00e9se \"draft\"";
  config.recent_vaults = {{"/home/ana/Vaults/Th\u00e9se \"draft\"", "Th\u00e9se \"draft\"", 1765800000123},
                          {"C:\\Work\ttab", "vault", 0}};
  config.vaults_root = "/home/ana/\u65e5\u8a18";
  std::string golden = read_text(source_dir() / "src/commands/testdata/config_golden.json");
  EXPECT_EQ(serialize_app_config(config), golden);
  // Reading the golden text back must give the same struct, which shows that the escapes survive
  // both directions.
  EXPECT_EQ(parse_app_config(golden), config);
  EXPECT_EQ(
      serialize_app_config(AppConfig{}),
      "{\n  \"last_vault\": null,\n  \"recent_vaults\": [],\n  \"server_url\": null,\n  \"vaults_root\": null\n}");
}

TEST(AppConfigFile, PathFollowsXdgConfigHome) {
  TempDir tmp;
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
    EXPECT_EQ(*app_config_path(), tmp / "pro.karrowind.velkor/config.json");
    // Nothing here created the directory explicitly; asking for the path did.
    EXPECT_TRUE(fs::is_directory(tmp / "pro.karrowind.velkor"));
  }
  // With this variable unset the lookup falls back to .config under HOME.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", (tmp / "home").string());
  EXPECT_EQ(*app_config_path(), tmp / "home/.config/pro.karrowind.velkor/config.json");
  // Now neither variable offers a base, so the lookup has to return an error.
  ScopedEnv no_home("HOME", std::nullopt);
  auto none = app_config_path();
  ASSERT_FALSE(none);
  // Finding the text at position 0 makes this a prefix check, leaving the rest of the message free
  // to change.
  EXPECT_EQ(none.error().rfind("no config dir: ", 0), 0u);
}

TEST(AppConfigFile, FailedSaveLeavesOldFileIntact) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
  AppConfig before;
  before.server_url = "https://team.example";
  ASSERT_TRUE(save_app_config(before));
  fs::path file = *app_config_path();
  // Kept as raw bytes so that even a rewrite with equal meaning would be noticed.
  std::string old_bytes = read_text(file);
  // The temporary sibling's name is taken by a folder, so the write fails.
  fs::create_directory(file.parent_path() / ".config.json.tmp");
  AppConfig after;
  after.server_url = "https://other.example";
  Status saved = save_app_config(after);
  EXPECT_FALSE(saved);
  // The message has to carry the system's error text, not just report a failure.
  EXPECT_NE(saved.error().find("os error"), std::string::npos);
  EXPECT_EQ(read_text(file), old_bytes);
  EXPECT_EQ(load_app_config(), before);
}

TEST(AppConfigFile, InvalidFileReadsAsDefaultsAndIsReplacedWhole) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
  fs::path file = *app_config_path();
  // The server_url is valid, but the entry lacks openedAt, and that one gap makes the whole file
  // read as defaults.
  write_text(file, R"({"server_url": "https://s", "recent_vaults": [{"path": "/a", "name": "a"}]})");
  EXPECT_EQ(load_app_config(), AppConfig{});
  // The older key is read into vaults_root, and the next save writes it under the new name only.
  write_text(file, R"({"workspace_root": "/old"})");
  AppConfig c = load_app_config();
  EXPECT_EQ(c.vaults_root, "/old");
  ASSERT_TRUE(save_app_config(c));
  EXPECT_NE(read_text(file).find("\"vaults_root\": \"/old\""), std::string::npos);
  EXPECT_EQ(read_text(file).find("workspace_root"), std::string::npos);
}

TEST(AppConfigFile, RecordingKeepsTenMostRecentWithoutDuplicates) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
  // A failed assertion in here leaves only the lambda, so the test itself would carry on.
  auto open = [](const std::string& p) { ASSERT_TRUE(record_opened_vault(vault_info_for(p, 1))); };
  open("/v/A");
  open("/v/B");
  // Opening A again must move its entry to the front, not add a third.
  open("/v/A");
  AppConfig c = load_app_config();
  ASSERT_EQ(c.recent_vaults.size(), 2u);
  EXPECT_EQ(c.recent_vaults[0].path, "/v/A");
  EXPECT_EQ(c.recent_vaults[1].path, "/v/B");
  EXPECT_EQ(c.last_vault, "/v/A");
  EXPECT_GT(c.recent_vaults[0].opened_at, 0u);
  // Eleven more on top of the two make thirteen, so the three oldest fall out: /v/B, /v/A and
  // /w/0. That leaves /w/10 down to /w/1.
  for (int i = 0; i < 11; ++i) open("/w/" + std::to_string(i));
  c = load_app_config();
  ASSERT_EQ(c.recent_vaults.size(), 10u);
  EXPECT_EQ(c.recent_vaults.front().path, "/w/10");
  EXPECT_EQ(c.recent_vaults.back().path, "/w/1");
}

TEST(AppConfigFile, ConcurrentRecordingsAreNotLost) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
  // Each thread records its own vault; an unserialised load-change-save would
  // let one save drop another's entry.
  for (int round = 0; round < 5; ++round) {
    // Starting each round empty means that entries from the round before cannot hide a loss.
    ASSERT_TRUE(save_app_config(AppConfig{}));
    std::vector<std::thread> threads;
    // Ten threads match kMaxRecentVaults, so trimming removes nothing and a lower count means a
    // lost entry.
    for (int t = 0; t < 10; ++t) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      // The status is dropped, as a failed save would show up in the count.
      threads.emplace_back([t] { (void)record_opened_vault(vault_info_for("/t/" + std::to_string(t), 1)); });
    }
    for (auto& th : threads) th.join();
    // Only the number is checked, since the order depends on which thread got the lock first.
    EXPECT_EQ(load_app_config().recent_vaults.size(), 10u);
  }
}

}  // namespace
}  // namespace corvelle
