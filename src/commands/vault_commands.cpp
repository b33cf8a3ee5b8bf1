/*
 * Handles the commands that open a vault, tell its epoch and read or write its settings file. The
 * opening commands differ in how they arrive at a folder; after that they share the activation,
 * which installs the vault and announces it, and turn its result into the reply. The settings
 * commands first enter the open vault, which checks the epoch the caller pinned, and then work on
 * the file under the vault's root.
 */
#include "commands/vault_commands.h"

#include <cerrno>

#include "commands/app_config.h"
#include "commands/fs_checks.h"
#include "commands/vault_activation.h"
#include "commands/vault_files.h"
#include "commands/vault_step.h"
#include "util/atomic_file.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Passes an opening's error on unchanged and turns its vault info into the JSON reply.
Result<Json> opened(Result<VaultInfo> info) {
  if (!info) return std::move(info).take_error();
  return Json(to_json(*info));
}

Result<Json> open_vault(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  return opened(activate_vault(ctx.app, ctx.state, *path));
}

// A dialog closed without a choice is a successful null reply, and the open vault stays as it is.
Result<Json> pick_vault(const Args&, CommandContext& ctx) {
  if (!ctx.app.dialogs) return fail("no dialog service");
  std::optional<fs::path> chosen = ctx.app.dialogs->pick_folder();
  if (!chosen) return Json(nullptr);
  return opened(activate_vault(ctx.app, ctx.state, *chosen));
}

// Looks at the entry itself without following links, so a dangling link counts as taken. A path
// that cannot be examined counts as free, and creating the folder then reports the error.
bool anything_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

Result<Json> create_vault(const Args& args, CommandContext& ctx) {
  auto parent = path_arg(args, "parent");
  if (!parent) return std::move(parent).take_error();
  auto raw_name = path_arg(args, "name");
  if (!raw_name) return std::move(raw_name).take_error();
  // Trimming comes before the checks, so " .. " is refused as ".." and a name of blanks as empty.
  std::string name = trim_white_space(*raw_name);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    return fail("invalid vault name");
  }
  fs::path target = fs::path(*parent) / name;
  // Has to be asked first, because create_folders also succeeds on a folder that already exists.
  if (anything_at(target)) return fail("a folder with that name already exists");
  if (Status made = create_folders(target); !made) return std::move(made).take_error();
  return opened(activate_vault(ctx.app, ctx.state, target));
}

Result<Json> open_vault_in_root(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto create = args.required<bool>("create");
  if (!create) return std::move(create).take_error();
  if (*create) {
    if (Status made = create_folders(*path); !made) return std::move(made).take_error();
  } else if (!is_folder(*path)) {
    return fail("vault folder not found: " + *path);
  }
  // The link follows the order of the openings too.
  auto activation = lock_activations();
  // Comes after the folder check, so a missing folder leaves the link alone, but before the
  // activation, so the link stays moved if the opening then fails.
  if (std::optional<std::string> root = load_app_config().vaults_root) update_current_link(*root, *path);
  // The lock is already held here; activate_vault would try to take it a second time and block.
  return opened(activate_vault_locked(ctx.app, ctx.state, *path, activation));
}

// Activation changes the epoch under the same lock. Before the first opening the reply is 0.
Result<Json> get_vault_epoch(const Args&, CommandContext& ctx) {
  std::lock_guard lock(ctx.state.vault_mutex);
  return Json(ctx.state.vault.epoch);
}

fs::path vault_config_file(const fs::path& root) { return root / ".context" / "config.json"; }

Result<Json> get_vault_config(const Args& args, CommandContext& ctx) {
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  vault->index.reset();  // only the root is needed
  auto bytes = read_file_bytes(vault_config_file(vault->root));
  if (!bytes) {
    // The error is plain text, so a missing file is recognised by comparing it with the system's
    // text for ENOENT.
    if (bytes.error() == os_error_text(ENOENT)) return Json(nullptr);  // never written
    return std::move(bytes).take_error();
  }
  // The reply carries the content as a JSON string, which has to be UTF-8.
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return Json(std::move(bytes).value());
}

Result<Json> set_vault_config(const Args& args, CommandContext& ctx) {
  auto content = args.required<std::string>("content");
  if (!content) return std::move(content).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  // Giving up the share keeps this write from holding open the index of a vault that is replaced
  // meanwhile.
  vault->index.reset();
  fs::path file = vault_config_file(vault->root);
  if (Status made = create_folders(file.parent_path()); !made) return std::move(made).take_error();
  return null_result(replace_file(file, *content));
}

}  // namespace

void add_vault_commands(CommandTable& table) {
  table.add("open_vault", CommandKind::Async, open_vault);
  // Waits for the user, so it must not hold one of the few workers.
  table.add("pick_vault", CommandKind::Blocking, pick_vault);
  table.add("create_vault", CommandKind::Async, create_vault);
  table.add("open_vault_in_root", CommandKind::Async, open_vault_in_root);
  table.add("get_vault_epoch", CommandKind::Sync, get_vault_epoch);
  table.add("get_vault_config", CommandKind::Async, get_vault_config);
  table.add("set_vault_config", CommandKind::Async, set_vault_config);
}

}  // namespace corvelle
