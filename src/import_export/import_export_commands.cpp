/*
 * Turns the JSON arguments of import_paths and export_path into calls of the import and export
 * functions, and registers both as asynchronous commands. Each handler checks its arguments before
 * it enters the vault, so a malformed argument is reported even when no vault is open.
 */
#include "import_export/import_export_commands.h"

#include "commands/path_args.h"
#include "import_export/export_files.h"
#include "import_export/import_files.h"
#include "state/vault_guard.h"

namespace corvelle {

namespace {

Result<Json> import_paths_command(const Args& args, CommandContext& ctx) {
  auto dest = path_arg(args, "dest");
  if (!dest) return std::move(dest).take_error();
  auto sources = args.required<std::vector<std::string>>("sources");
  if (!sources) return std::move(sources).take_error();
  for (const auto& s : *sources) {
    // System calls end a path at the first NUL, so "a\0b" would be read as "a", a different file.
    if (s.find('\0') != std::string::npos) return fail(args.arg_error("sources", "path contains a NUL character"));
  }
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  // Sources that cannot be copied do not make this fail; they are counted in the result's skipped.
  auto result = import_into_vault(vault->root, vault->index, *dest, *sources);
  if (!result) return std::move(result).take_error();
  return to_json(*result);
}

Result<Json> export_path_command(const Args& args, CommandContext& ctx) {
  auto rel = path_arg(args, "rel");
  if (!rel) return std::move(rel).take_error();
  auto dest = path_arg(args, "dest");
  if (!dest) return std::move(dest).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  return null_result(export_vault_path(vault->root, *rel, std::filesystem::path(*dest)));
}

}  // namespace

void add_import_export_commands(CommandTable& table) {
  table.add("import_paths", CommandKind::Async, import_paths_command);
  table.add("export_path", CommandKind::Async, export_path_command);
}

}  // namespace corvelle
