/*
 * Runs the settings commands against a config file in a temporary folder, which XDG_CONFIG_HOME
 * points to so that the user's own settings stay untouched. Tests store a config through
 * save_app_config or write the file by hand, call a command, and then compare the reply with what
 * a fresh load or the raw file shows.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include "commands/app_config.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() : xdg_("XDG_CONFIG_HOME", (tmp_ / "config").string()), h_(table()) {}

  // Built on first use and shared by the tests of this fixture; it holds just the settings
  // commands and no per-test state.
  static const CommandTable& table() {
    static const CommandTable t = [] {
      CommandTable t;
      add_settings_commands(t);
      return t;
    }();
    return t;
  }
  fs::path config_file() { return tmp_ / "config/pro.karrowind.velkor/config.json"; }
  fs::path folder(const std::string& name) {
    fs::create_directories(tmp_ / name);
    return tmp_ / name;
  }
  // ASSERT leaves this helper but not the test that called it: a failed save marks the test as
  // failed and its body runs on.
  void set_config(const AppConfig& c) { ASSERT_TRUE(save_app_config(c)); }

  // Members are initialized in this order whatever the constructor says: the variable needs the
  // temporary folder's path, and the harness comes after both.
  TempDir tmp_;
  ScopedEnv xdg_;
  CommandHarness h_;
};

TEST_F(SettingsCommands, NoFileReadsDefaultsWithoutCreatingIt) {
  EXPECT_EQ(h_.call("get_last_vault").value, Json(nullptr));
  EXPECT_EQ(h_.call("get_recent_vaults").value, Json::array());
  EXPECT_EQ(h_.call("get_server_url").value, Json(nullptr));
  // The reads leave the config folder in place, but not the file.
  EXPECT_TRUE(fs::is_directory(config_file().parent_path()));
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(SettingsCommands, LastVaultNeedsAnExistingFolderAndCarriesTheEpoch) {
  fs::path vault = folder("Work");
  // Set by hand with no vault opened, to show that the epoch in the reply comes from the app state
  // and not from the config.
  h_.state.vault.epoch = 7;
  AppConfig c;
  c.last_vault = vault.string();
  set_config(c);
  EXPECT_EQ(h_.call("get_last_vault").value, (Json{{"path", vault.string()}, {"name", "Work"}, {"epoch", 7}}));
  // A link to a folder counts.
  fs::create_directory_symlink(vault, tmp_ / "link");
  c.last_vault = (tmp_ / "link").string();
  set_config(c);
  // The name is that of the link, not of the folder "Work" it leads to.
  EXPECT_EQ(h_.call("get_last_vault").value["name"], "link");
  // Gone: null, and the setting is kept.
  c.last_vault = (tmp_ / "gone").string();
  set_config(c);
  EXPECT_EQ(h_.call("get_last_vault").value, Json(nullptr));
  EXPECT_EQ(load_app_config().last_vault, (tmp_ / "gone").string());
}

TEST_F(SettingsCommands, RecentListPrunesMissingFoldersAndSavesTheShortList) {
  fs::path a = folder("A");
  fs::path b = folder("B");
  write_text(tmp_ / "file", "x");
  AppConfig c;
  // Of the four entries, "gone" does not exist and "file" is not a folder, so two remain, in their
  // old order.
  c.recent_vaults = {{a.string(), "A", 3},
                     {(tmp_ / "gone").string(), "gone", 2},
                     {(tmp_ / "file").string(), "file", 1},
                     {b.string(), "B", 0}};
  set_config(c);
  Json list = h_.call("get_recent_vaults").value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Json{{"path", a.string()}, {"name", "A"}, {"openedAt", 3}}));
  EXPECT_EQ(list[1]["path"], b.string());
  EXPECT_EQ(load_app_config().recent_vaults.size(), 2u);
}

TEST_F(SettingsCommands, EmptyRecentListOffersTheLastVaultWithoutSavingIt) {
  fs::path a = folder("Only");
  AppConfig c;
  c.last_vault = a.string();
  set_config(c);
  // The raw text is compared, so even a save with the same settings in another layout would be
  // noticed.
  std::string before = read_text(config_file());
  Json list = h_.call("get_recent_vaults").value;
  EXPECT_EQ(list, Json::array({Json{{"path", a.string()}, {"name", "Only"}, {"openedAt", 0}}}));
  EXPECT_EQ(read_text(config_file()), before);
}

TEST_F(SettingsCommands, RemoveRecentVaultMatchesExactlyAndAlwaysSaves) {
  fs::path a = folder("A");
  AppConfig c;
  c.last_vault = a.string();
  c.recent_vaults = {{a.string(), "A", 1}};
  set_config(c);
  // One variant adds a trailing slash and the other changes the case; paths are compared as text,
  // so neither matches the stored entry.
  for (std::string variant : {a.string() + "/", (tmp_ / "a").string()}) {
    SCOPED_TRACE(variant);
    // Written compactly, so a save shows in the layout.
    write_text(config_file(), R"({"last_vault": ")" + a.string() + R"(", "recent_vaults": [{"path": ")" + a.string() +
                                  R"(", "name": "A", "openedAt": 1}]})");
    EXPECT_TRUE(h_.call("remove_recent_vault", {{"path", variant}}).ok);
    // Equal to the serialized form of c: the file was saved again, and both the recent entry and
    // the last vault are still in it.
    EXPECT_EQ(read_text(config_file()), serialize_app_config(c));
  }
  EXPECT_TRUE(h_.call("remove_recent_vault", {{"path", a.string()}}).ok);
  EXPECT_EQ(load_app_config().recent_vaults.size(), 0u);
  // Removing the exact path also forgets it as the last vault; otherwise it would still be offered
  // from there.
  EXPECT_EQ(load_app_config().last_vault, std::nullopt);
  EXPECT_EQ(h_.call("get_last_vault").value, Json(nullptr));
  EXPECT_EQ(h_.call("remove_recent_vault", {{"path", 5}}).error(),
            "invalid args `path` for command `remove_recent_vault`: invalid type: integer `5`, expected a string");
}

TEST_F(SettingsCommands, ClearLastVaultKeepsTheRecentList) {
  AppConfig c;
  // The path need not exist, since clearing does not look at the disk.
  c.last_vault = "/x";
  c.recent_vaults = {{"/x", "x", 1}};
  set_config(c);
  EXPECT_EQ(h_.call("clear_last_vault").value, Json(nullptr));
  EXPECT_EQ(load_app_config().last_vault, std::nullopt);
  EXPECT_EQ(load_app_config().recent_vaults.size(), 1u);
}

TEST_F(SettingsCommands, ServerUrlIsStoredUnchangedAndBlankClearsIt) {
  // The cases share one config file, so their order counts: the first and fifth store a URL, and
  // the cases right after them show that blank text and null clear it.
  const std::pair<Json, Json> cases[] = {
      {" https://team.example/", " https://team.example/"},
      {"   ", nullptr},
      {"", nullptr},
      {"\u00a0\u2003", nullptr},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {nullptr, nullptr},
  };
  for (const auto& [in, stored] : cases) {
    SCOPED_TRACE(in.dump());
    EXPECT_TRUE(h_.call("set_server_url", {{"url", in}}).ok);
    EXPECT_EQ(h_.call("get_server_url").value, stored);
  }
  EXPECT_TRUE(h_.call("set_server_url", Json::object()).ok);  // absent means none
  EXPECT_EQ(h_.call("set_server_url", {{"url", 1}}).error(),
            "invalid args `url` for command `set_server_url`: invalid type: integer `1`, expected a string");
}

TEST_F(SettingsCommands, SaveFailureIsTheCommandError) {
  // A folder where the save puts its temporary file makes the save fail, whatever rights the test
  // runs with.
  fs::create_directories(config_file().parent_path() / ".config.json.tmp");
  auto reply = h_.call("clear_last_vault");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error().find("Is a directory"), std::string::npos);
}

}  // namespace
}  // namespace corvelle
