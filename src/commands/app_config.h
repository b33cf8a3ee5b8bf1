// The application settings file: what the core remembers between runs about
// vaults and the server. Nothing is cached; every operation reads or writes
// the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/vault_info.h"
#include "util/result.h"

namespace corvelle {

inline constexpr const char* kAppIdentifier = "pro.karrowind.velkor";
inline constexpr size_t kMaxRecentVaults = 10;

struct RecentVault {
  std::string path;
  std::string name;
  uint64_t opened_at = 0;  // Unix milliseconds
  bool operator==(const RecentVault&) const = default;
};

struct AppConfig {
  std::optional<std::string> last_vault;
  std::vector<RecentVault> recent_vaults;
  std::optional<std::string> server_url;
  std::optional<std::string> vaults_root;
  bool operator==(const AppConfig&) const = default;
};

// nullopt when the text is not a valid settings file in every part.
std::optional<AppConfig> parse_app_config(std::string_view text);
// The file's exact written form.
std::string serialize_app_config(const AppConfig& config);

// $XDG_CONFIG_HOME (else ~/.config) / pro.karrowind.velkor, created on demand.
Result<std::filesystem::path> app_config_dir();
Result<std::filesystem::path> app_config_path();

// Never fails: a missing, unreadable or invalid file reads as the defaults.
AppConfig load_app_config();
Status save_app_config(const AppConfig& config);

// Held around every load-change-save so two writers never lose a change.
std::unique_lock<std::mutex> lock_app_config();

// last_vault and the front of the recent list become the vault; then saves.
Status record_opened_vault(const VaultInfo& info);
std::optional<std::string> read_server_url();

}  // namespace corvelle
