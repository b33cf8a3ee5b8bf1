// A real vault for the command tests: a temporary folder opened through
// open_vault (real index, real watcher), with the settings in a temporary
// config folder, and a look into the index.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/note_commands.h"
#include "commands/vault_commands.h"
#include "index/index.h"
#include "state/vault_guard.h"
#include "testing/test_support.h"

namespace corvelle::testing {

inline const CommandTable& vault_test_table() {
  static const CommandTable t = [] {
    CommandTable t;
    add_vault_commands(t);
    add_note_commands(t);
    add_folder_commands(t);
    return t;
  }();
  return t;
}

class VaultTest : public ::testing::Test {
 protected:
  explicit VaultTest(const CommandTable& table = vault_test_table())
      : home_("HOME", (tmp_ / "home").string()), xdg_("XDG_CONFIG_HOME", (tmp_ / "config").string()), h_(table) {}

  // Creates the folder if needed and opens it.
  Reply open(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return h_.call("open_vault", {{"path", folder.string()}});
  }
  void open_vault_or_fail() { ASSERT_TRUE(open(vault_).ok); }

  uint64_t epoch() { return h_.call("get_vault_epoch").value.get<uint64_t>(); }

  // The note's identifier in the open vault's index, or nullopt.
  std::optional<std::string> note_id(const std::string& rel) {
    auto vault = vault_epoch_guard(h_.state, std::nullopt);
    if (!vault) return std::nullopt;
    std::lock_guard lock(vault->index->mutex);
    auto id = note_id_by_path(vault->index->index, rel);
    return id ? *id : std::nullopt;
  }

  TempDir tmp_;
  ScopedEnv home_;
  ScopedEnv xdg_;
  CommandHarness h_;
  std::filesystem::path vault_ = tmp_ / "Vault";
};

}  // namespace corvelle::testing
