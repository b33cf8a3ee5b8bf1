/*
 * Answers for the last vault, the recent list and the server URL out of the app config. The
 * commands that change it hold the config lock, load the config, edit their copy and save it
 * whole, in that order, so that two of them running at once cannot drop each other's change.
 * Stored vault paths are checked against the disk when read, since a folder may have gone since it
 * was saved.
 */
#include "commands/settings_commands.h"

#include <system_error>

#include "commands/app_config.h"
#include "dispatch/encode.h"
#include "util/unicode_space.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

bool names_folder(const std::string& path) {
  // With the error code a missing or unreadable path is just false, where the other overload would
  // throw.
  std::error_code ec;
  return fs::is_directory(fs::path(path), ec);  // follows links
}

uint64_t current_epoch(AppState& state) {
  std::lock_guard lock(state.vault_mutex);
  return state.vault.epoch;
}

Json to_json(const RecentVault& r) {
  Json j;
  j["path"] = r.path;
  j["name"] = r.name;
  j["openedAt"] = r.opened_at;
  return j;
}

Result<Json> get_last_vault(const Args&, CommandContext& ctx) {
  AppConfig config = load_app_config();
  uint64_t epoch = current_epoch(ctx.state);
  // A folder that is gone gives null but stays in the config, so it is offered again once it is
  // back, for instance on a remounted drive.
  if (config.last_vault && names_folder(*config.last_vault)) {
    return to_json(vault_info_for(*config.last_vault, epoch));
  }
  return Json(nullptr);
}

Result<Json> get_recent_vaults(const Args&, CommandContext&) {
  // Held from the load to the save below, because pruning writes the list back.
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  std::vector<RecentVault> list = config.recent_vaults;
  if (list.empty() && config.last_vault && names_folder(*config.last_vault)) {
    // Returned, not written: the file keeps its empty list.
    list.push_back(RecentVault{*config.last_vault, vault_display_name(*config.last_vault), 0});
  }
  size_t before = list.size();
  std::erase_if(list, [](const RecentVault& r) { return !names_folder(r.path); });
  if (list.size() != before) {
    config.recent_vaults = list;
    (void)save_app_config(config);  // a failed prune is retried on the next call
  }
  Json out = Json::array();
  for (const auto& r : list) out.push_back(to_json(r));
  return out;
}

Result<Json> remove_recent_vault(const Args& args, CommandContext&) {
  auto path = args.required<std::string>("path");
  if (!path) return std::move(path).take_error();
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  std::erase_if(config.recent_vaults, [&](const RecentVault& r) { return r.path == *path; });
  // An unset last_vault compares unequal to the path, so no test for it is needed. The save
  // follows even when nothing matched.
  if (config.last_vault == *path) config.last_vault.reset();
  return null_result(save_app_config(config));
}

Result<Json> clear_last_vault(const Args&, CommandContext&) {
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  config.last_vault.reset();
  return null_result(save_app_config(config));
}

Result<Json> get_server_url(const Args&, CommandContext&) { return optional_text(read_server_url()); }

Result<Json> set_server_url(const Args& args, CommandContext&) {
  auto url = args.optional<std::string>("url");
  if (!url) return std::move(url).take_error();
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  // Absent, null and blank all clear the URL; other text is stored as given, surrounding spaces
  // included.
  if (!*url || is_all_white_space(**url)) {
    config.server_url.reset();
  } else {
    config.server_url = **url;
  }
  return null_result(save_app_config(config));
}

}  // namespace

void add_settings_commands(CommandTable& table) {
  table.add("get_last_vault", CommandKind::Sync, get_last_vault);
  table.add("get_recent_vaults", CommandKind::Sync, get_recent_vaults);
  table.add("remove_recent_vault", CommandKind::Sync, remove_recent_vault);
  table.add("clear_last_vault", CommandKind::Sync, clear_last_vault);
  table.add("get_server_url", CommandKind::Sync, get_server_url);
  table.add("set_server_url", CommandKind::Sync, set_server_url);
}

}  // namespace corvelle
