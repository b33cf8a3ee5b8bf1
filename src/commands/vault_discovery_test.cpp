/*
 * Runs the vault discovery commands through a command harness against real folders in a temporary
 * directory. The fixture points HOME and XDG_CONFIG_HOME into that directory, so the default root
 * and the stored config belong to the test. Tests call commands by name, then compare the reply
 * with what the disk and load_app_config show. Folder picks are answered from a queue in the
 * harness, with no user involved.
 */
#include "commands/vault_discovery.h"

#include <gtest/gtest.h>

#include "commands/app_config.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Built once and shared by the tests, as the table holds the registered commands and no per-test
// data.
const CommandTable& table() {
  static const CommandTable t = [] {
    CommandTable t;
    add_vault_discovery_commands(t);
    return t;
  }();
  return t;
}

class VaultDiscovery : public ::testing::Test {
 protected:
  VaultDiscovery()
      : home_("HOME", (tmp_ / "home").string()), xdg_("XDG_CONFIG_HOME", (tmp_ / "config").string()), h_(table()) {}

  fs::path default_root() { return tmp_ / "home/Documents/Corvelle Vaults"; }

  // Must stay the first member: members are built in declaration order, and home_ and xdg_ take
  // their values from this path.
  TempDir tmp_;
  ScopedEnv home_;
  ScopedEnv xdg_;
  CommandHarness h_;
};

TEST_F(VaultDiscovery, DefaultRootIsCreatedAndStoredOnFirstUse) {
  // The folder exists before any root is stored, so the empty list below shows that the listing
  // ignores the default.
  fs::create_directories(default_root() / "Existing");
  // The default root is not consulted before it is stored.
  EXPECT_EQ(h_.call("list_vaults_root_dirs").value, Json::array());

  EXPECT_EQ(h_.call("get_vaults_root").value, default_root().string());
  EXPECT_EQ(load_app_config().vaults_root, default_root().string());
  EXPECT_EQ(h_.call("list_vaults_root_dirs").value, Json::array({(default_root() / "Existing").string()}));

  // Stored, it no longer depends on HOME.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(h_.call("get_vaults_root").value, default_root().string());
}

TEST_F(VaultDiscovery, NoHomeAndNoStoredRoot) {
  // Overrides the HOME set by the fixture; with no stored root either, there is nothing to build a
  // default from.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(h_.call("get_vaults_root").error(), "no home dir: HOME is not set");
}

TEST_F(VaultDiscovery, RootThatCannotBeCreatedFailsButStaysStored) {
  write_text(tmp_ / "home/Documents", "a file where the folder goes");
  EXPECT_EQ(h_.call("get_vaults_root").error(), "Not a directory (os error 20)");
  // The root is saved before the folder is created, so the failure above does not undo it.
  EXPECT_EQ(load_app_config().vaults_root, default_root().string());
}

TEST_F(VaultDiscovery, SetAndPickCreateTheFolderBeforeStoringIt) {
  fs::path chosen = tmp_ / "new/root";
  EXPECT_EQ(h_.call("set_vaults_root", {{"path", chosen.string()}}).value, Json(nullptr));
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(load_app_config().vaults_root, chosen.string());

  // A regular file stands where a parent folder is needed, so creating "file/sub" must fail.
  write_text(tmp_ / "file", "x");
  EXPECT_EQ(h_.call("set_vaults_root", {{"path", (tmp_ / "file/sub").string()}}).error(),
            "Not a directory (os error 20)");
  // Queues the answer for the next pick_vaults_root call; std::nullopt below stands for a dialog
  // closed without a choice.
  h_.dialogs.paths.push_back(tmp_ / "file/sub");
  EXPECT_EQ(h_.call("pick_vaults_root").error(), "Not a directory (os error 20)");
  h_.dialogs.paths.push_back(std::nullopt);
  EXPECT_EQ(h_.call("pick_vaults_root").value, Json(nullptr));
  // Two failed attempts and one dismissed dialog later, the root from the first call is still
  // stored.
  EXPECT_EQ(load_app_config().vaults_root, chosen.string());

  h_.dialogs.paths.push_back(tmp_ / "picked");
  EXPECT_EQ(h_.call("pick_vaults_root").value, (tmp_ / "picked").string());
  EXPECT_TRUE(fs::is_directory(tmp_ / "picked"));
  EXPECT_EQ(load_app_config().vaults_root, (tmp_ / "picked").string());
}

TEST_F(VaultDiscovery, RootListingKeepsOnlyRealFoldersWithoutLeadingDot) {
  fs::path root = tmp_ / "root";
  fs::create_directories(root / "Team");
  fs::create_directories(root / ".hidden");
  fs::create_directories(tmp_ / "elsewhere");
  write_text(root / "loose.md", "# x");
  // One link points inside the root and the other outside it; both lead to real folders, yet
  // neither may be listed.
  fs::create_directory_symlink(root / "Team", root / "current");
  fs::create_directory_symlink(tmp_ / "elsewhere", root / "linked");
  ASSERT_TRUE(h_.call("set_vaults_root", {{"path", root.string()}}).ok);
  EXPECT_EQ(h_.call("list_vaults_root_dirs").value, Json::array({(root / "Team").string()}));

  // The root stays in the config while its folder is gone, which must give an empty list and no
  // error.
  fs::remove_all(root);  // a root that cannot be listed
  EXPECT_EQ(h_.call("list_vaults_root_dirs").value, Json::array());
}

TEST_F(VaultDiscovery, WhatCountsAsAVault) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool vault;
  };
  // Each entry fills an empty folder through `make` and states whether the result is a vault.
  const Case cases[] = {
      {"upper-case extension", [](auto& d) { write_text(d / "Plan.MD", ""); }, true},
      {"mdx", [](auto& d) { write_text(d / "a.mdx", ""); }, true},
      {"markdown", [](auto& d) { write_text(d / "a.Markdown", ""); }, true},
      {"dot-md is a name, not an extension", [](auto& d) { write_text(d / ".md", ""); }, false},
      {"folder named like a note", [](auto& d) { fs::create_directories(d / "a.md"); }, false},
      {"only .context", [](auto& d) { fs::create_directories(d / ".context"); }, true},
      {".context as a file", [](auto& d) { write_text(d / ".context", ""); }, false},
      {"link to a note",
       [](auto& d) {
         // The target sits beside the case folder, not in it, so the link is the sole entry that
         // could count as a note.
         write_text(d.parent_path() / (d.filename().string() + "-target.md"), "");
         fs::create_symlink(d.parent_path() / (d.filename().string() + "-target.md"), d / "link.md");
       },
       false},
      {"other files", [](auto& d) { write_text(d / "notes.txt", ""); }, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case (case0, case1 and so on) keeps the files of one case from deciding
    // the next.
    fs::path dir = tmp_ / ("case" + std::to_string(i++));
    fs::create_directories(dir);
    c.make(dir);
    EXPECT_EQ(h_.call("is_vault", {{"path", dir.string()}}).value, c.vault);
  }
  // A path that does not exist is answered with false, not with an error.
  EXPECT_EQ(h_.call("is_vault", {{"path", (tmp_ / "missing").string()}}).value, false);
}

TEST_F(VaultDiscovery, FolderExistsFollowsLinks) {
  fs::create_directories(tmp_ / "dir");
  write_text(tmp_ / "file", "");
  fs::create_directory_symlink(tmp_ / "dir", tmp_ / "link");
  // The "link" row separates this command from the root listing, which skips links to folders.
  const std::pair<const char*, bool> cases[] = {{"dir", true}, {"link", true}, {"file", false}, {"missing", false}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(h_.call("folder_exists", {{"path", (tmp_ / name).string()}}).value, expected);
  }
}

TEST_F(VaultDiscovery, PeekReturnsTheTextOrNull) {
  fs::path vault = tmp_ / "vault";
  fs::create_directories(vault / ".context");
  auto peek = [&](const fs::path& p) { return h_.call("peek_vault_config", {{"path", p.string()}}).value; };
  // The `.context` folder is there but holds no config.json yet.
  EXPECT_EQ(peek(vault), Json(nullptr));
  EXPECT_EQ(peek(tmp_ / "missing"), Json(nullptr));
  write_text(tmp_ / "file", "x");
  EXPECT_EQ(peek(tmp_ / "file"), Json(nullptr));

  // The two bytes C3 A9 are one valid UTF-8 character. The odd spacing and the final newline would
  // be lost if the command parsed and rewrote the JSON.
  const std::string text = "{\"organizationId\":\"org\", \"x\": \"\xC3\xA9\"}\n";
  write_text(vault / ".context/config.json", text);
  EXPECT_EQ(peek(vault), text);
  // The byte FF cannot occur in UTF-8, so the file is readable but its content is refused.
  write_text(vault / ".context/config.json", "\xFF\xFE");
  EXPECT_EQ(peek(vault), Json(nullptr));
  fs::remove(vault / ".context/config.json");
  // A folder in the place of config.json cannot be read as a file and gives null as well.
  fs::create_directories(vault / ".context/config.json");
  EXPECT_EQ(peek(vault), Json(nullptr));
}

TEST_F(VaultDiscovery, PathWithNulIsRefused) {
  fs::create_directories(tmp_ / "dir");
  // The length 2 keeps the NUL in the string; without it the literal would end at once and add
  // nothing. The system would see only ".../dir", which exists, so an unchecked path would be
  // answered with true.
  auto reply = h_.call("folder_exists", {{"path", (tmp_ / "dir").string() + std::string("\0x", 2)}});
  EXPECT_EQ(reply.error(), "invalid args `path` for command `folder_exists`: path contains a NUL character");
}

}  // namespace
}  // namespace corvelle
