#include <unistd.h>

#include "commands/fs_checks.h"
#include "commands/note_commands.h"
#include "commands/vault_files.h"
#include "commands/vault_step.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

Result<Json> create_folder(const Args& args, CommandContext& ctx) {
  auto parent = path_arg(args, "parent");
  if (!parent) return std::move(parent).take_error();
  auto name = path_arg(args, "name");
  if (!name) return std::move(name).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  // The name is taken as given: a "/" in it makes nested folders.
  std::string rel = join_rel_path(*parent, *name);
  auto folder = resolve_in_vault(vault->root, rel);
  if (!folder) return std::move(folder).take_error();
  if (something_exists(*folder)) return fail("a folder with that name already exists");
  if (Status made = create_folders(*folder); !made) return std::move(made).take_error();
  return Json(rel);
}

Result<Json> ensure_folder(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  if (is_ignored_path(*path)) return fail("refusing to create a folder in an ignored dir");
  auto folder = resolve_in_vault(vault->root, *path);
  if (!folder) return std::move(folder).take_error();
  return null_result(create_folders(*folder));
}

Result<Json> rename_path(const Args& args, CommandContext& ctx) {
  auto from = path_arg(args, "from");
  if (!from) return std::move(from).take_error();
  auto to = path_arg(args, "to");
  if (!to) return std::move(to).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto source = resolve_in_vault(vault->root, *from);
  if (!source) return std::move(source).take_error();
  auto target = resolve_in_vault(vault->root, *to);
  if (!target) return std::move(target).take_error();
  if (!something_exists(*source)) return fail("source path does not exist");
  const char* taken = "destination already exists";
  if (something_exists(*target)) return fail(taken);
  if (target->has_parent_path()) {
    if (Status made = create_folders(target->parent_path()); !made) return std::move(made).take_error();
  }
  // The index lock is held across the move on disk too, so the watcher
  // never applies a batch between the two: it would see the note gone from
  // its old path and new at the other, and index it afresh with a new
  // identifier.
  std::lock_guard lock(vault->index->mutex);
  // No-replace: a file that appeared at the target meanwhile is kept.
  auto moved = rename_if_absent(*source, *target);
  if (!moved) return std::move(moved).take_error();
  if (!*moved) return fail(taken);
  Status renamed = rename_indexed_path(vault->index->index, vault->root, *source, *target);
  if (!renamed) return std::move(renamed).take_error();
  return Json(*to);
}

// Removes what is at the path without following a link: a link goes, the
// folder or file it points to stays, and so do the targets of links met
// inside a removed folder.
Status remove_no_follow(const fs::path& p) {
  std::error_code ec;
  if (fs::symlink_status(p, ec).type() == fs::file_type::directory) {
    fs::remove_all(p, ec);
  } else {
    fs::remove(p, ec);
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<Json> delete_path(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto target = resolve_in_vault(vault->root, *path);
  if (!target) return std::move(target).take_error();
  // The vault itself, with its index, is not an item that can be deleted.
  if (*target == normalize_lexically(vault->root)) return fail("refusing to delete the vault root");
  if (something_exists(*target)) {
    if (Status removed = remove_no_follow(*target); !removed) return std::move(removed).take_error();
  }
  return null_result(
      index_step(*vault, [&](Index& index) { return remove_indexed_path(index, vault->root, *target); }));
}

Result<Json> delete_folder_if_empty(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto indexed_path = resolve_in_vault(vault->root, *path);
  if (!indexed_path) return std::move(indexed_path).take_error();
  if (is_ignored_path(*path)) return fail("refusing to touch an ignored dir");
  auto folder = resolve_in_vault(vault->root, *path);
  if (!folder) return std::move(folder).take_error();
  bool gone = true;
  if (something_exists(*folder)) {
    // rmdir removes only an empty folder, and never a link to one.
    gone = is_folder(*folder) && ::rmdir(folder->c_str()) == 0;
  }
  if (!gone) return Json(false);
  Status removed =
      index_step(*vault, [&](Index& index) { return remove_indexed_path(index, vault->root, *indexed_path); });
  if (!removed) return std::move(removed).take_error();
  return Json(true);
}

}  // namespace

void add_folder_commands(CommandTable& table) {
  table.add("create_folder", CommandKind::Async, create_folder);
  table.add("ensure_folder", CommandKind::Async, ensure_folder);
  table.add("rename_path", CommandKind::Async, rename_path);
  table.add("delete_path", CommandKind::Async, delete_path);
  table.add("delete_folder_if_empty", CommandKind::Async, delete_folder_if_empty);
}

}  // namespace corvelle
