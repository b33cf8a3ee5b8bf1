/*
 * Answers the front end's requests for file dialogs through the app's dialog service, and reads a
 * file at a path given by the caller. A cancelled dialog is a null value and not an error; errors
 * are kept for bad arguments, an absent service and failed reads.
 */
#include "commands/dialog_commands.h"

#include "commands/path_args.h"
#include "dispatch/encode.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Path text is made valid UTF-8 for JSON, so a name with other bytes comes back altered.
Json optional_path(const std::optional<fs::path>& p) { return p ? Json(path_text_lossy(*p)) : Json(nullptr); }

Result<Json> save_file(const Args& args, CommandContext& ctx) {
  auto name = args.required<std::string>("defaultName");
  if (!name) return std::move(name).take_error();
  if (!ctx.app.dialogs) return fail("no dialog service");
  return optional_path(ctx.app.dialogs->save_file(*name));
}

Result<Json> pick_files(const Args&, CommandContext& ctx) {
  if (!ctx.app.dialogs) return fail("no dialog service");
  auto chosen = ctx.app.dialogs->pick_files();
  // Null means cancelled, while a chosen but empty list would come out as [].
  if (!chosen) return Json(nullptr);
  Json out = Json::array();
  for (const fs::path& p : *chosen) out.push_back(path_text_lossy(p));
  return out;
}

Result<Json> pick_folder(const Args&, CommandContext& ctx) {
  if (!ctx.app.dialogs) return fail("no dialog service");
  return optional_path(ctx.app.dialogs->pick_folder());
}

Result<Json> read_external_file(const Args& args, CommandContext&) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto bytes = read_file_bytes(*path);
  if (!bytes) return fail("read external file failed: " + bytes.error());
  return byte_array(*bytes);
}

}  // namespace

void add_dialog_commands(CommandTable& table) {
  // The dialogs wait for the user, so they must not hold one of the few workers.
  table.add("save_file", CommandKind::Blocking, save_file);
  table.add("pick_files", CommandKind::Blocking, pick_files);
  table.add("pick_folder", CommandKind::Blocking, pick_folder);
  // This waits for the disk and not for the user, so it need not be Blocking like the dialogs.
  table.add("read_external_file", CommandKind::Async, read_external_file);
}

}  // namespace corvelle
