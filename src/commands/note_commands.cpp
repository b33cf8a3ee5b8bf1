/*
 * Reads, writes, creates and trashes notes in the open vault, keeping the index in step with the
 * disk. Each command decodes its arguments, enters the vault and confines the path with
 * resolve_in_vault before it touches a file. Commands that change the disk do so first and update
 * the index afterwards, so an index error can be returned when the file has already changed.
 * Creating and trashing use no-replace operations, because an earlier existence check can be out
 * of date by the time the file is written or moved.
 */
#include "commands/note_commands.h"

#include "commands/fs_checks.h"
#include "commands/vault_files.h"
#include "commands/vault_step.h"
#include "commands/vault_trash.h"
#include "util/atomic_file.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

Result<Json> read_note(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto file = resolve_in_vault(vault->root, *path);
  if (!file) return std::move(file).take_error();
  auto bytes = read_file_bytes(*file);
  // Bad encoding is turned into a failed read so that it leaves by the same exit as a disk error,
  // with the same "could not read" prefix and the path as the caller gave it.
  if (bytes && !is_valid_utf8(*bytes)) bytes = fail("stream did not contain valid UTF-8");
  if (!bytes) return fail("could not read " + *path + ": " + bytes.error());
  return Json(std::move(bytes).value());
}

// The checks and folders a note write needs before its bytes go anywhere.
Status prepare_note_write(const fs::path& file) {
  // The root itself has nowhere to hold a file, and a bare name has no parent path to create.
  if (file == file.root_path() || !file.has_parent_path()) return fail("note has no parent directory");
  if (Status made = create_folders(file.parent_path()); !made) return made;
  const std::string name = file.filename().native();
  // filename() is empty for a path that ends in a separator, so such a path is refused here.
  if (name.empty() || !is_valid_utf8(name)) return fail("invalid file name");
  return {};
}

// Takes the path and not the text, so call it once the new bytes are in place.
Status index_note_at(const VaultHandles& vault, const fs::path& file) {
  return index_step(vault, [&](Index& index) { return index_note(index, vault.root, file); });
}

// The arguments of a note write, decoded in order, with the vault entered
// and the path confined to it.
struct NoteWrite {
  VaultHandles vault;
  fs::path file;
  std::string content;
};

// The order of the steps decides which error a call with several mistakes gets: path, content,
// vault, then confinement. Nothing is written here, so a failure leaves the disk as it was.
Result<NoteWrite> begin_note_write(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto content = args.required<std::string>("content");
  if (!content) return std::move(content).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto file = resolve_in_vault(vault->root, *path);
  if (!file) return std::move(file).take_error();
  return NoteWrite{std::move(vault).value(), std::move(file).value(), std::move(content).value()};
}

Result<Json> write_note(const Args& args, CommandContext& ctx) {
  auto w = begin_note_write(args, ctx);
  if (!w) return std::move(w).take_error();
  if (Status ready = prepare_note_write(w->file); !ready) return std::move(ready).take_error();
  // The row is marked as changing together with the rename, under the index
  // lock (so the watcher cannot store the old text over the mark in
  // between): a death before the indexing below leaves a row the next
  // rebuild reads again. A failed mark must not stop the save.
  Status written = replace_file_around(w->file, w->content, [&](const RenameStep& rename) {
    // The rename runs inside the index step and its status is the step's result, so a failed
    // rename reaches the caller as a failed write.
    return index_step(w->vault, [&](Index& index) {
      (void)mark_note_changing(index, w->vault.root, w->file);
      return rename();
    });
  });
  if (!written) return std::move(written).take_error();
  // The save is complete by now; an indexing error does not undo it.
  return null_result(index_note_at(w->vault, w->file));
}

Result<Json> write_note_if_missing(const Args& args, CommandContext& ctx) {
  auto w = begin_note_write(args, ctx);
  if (!w) return std::move(w).take_error();
  // An existing note is a normal answer, false, and not an error. Returning here also skips the
  // folder creation and the indexing.
  if (something_exists(w->file)) return Json(false);
  if (Status ready = prepare_note_write(w->file); !ready) return std::move(ready).take_error();
  // No-replace: whatever appeared meanwhile (or a dangling link the check
  // could not see) is left alone.
  auto written = write_file_if_absent(w->file, w->content);
  if (!written) return std::move(written).take_error();
  // Losing the race gives the same false as the check above, and the other writer's file is not
  // indexed from here.
  if (!*written) return Json(false);
  if (Status indexed = index_note_at(w->vault, w->file); !indexed) return std::move(indexed).take_error();
  return Json(true);
}

// Only the last three bytes count, with ASCII case ignored: "Plan.MD" passes, "Plan" does not, and
// ".md" alone is just long enough to pass.
bool ends_with_md_folded(std::string_view name) {
  if (name.size() < 3) return false;
  std::string_view end = name.substr(name.size() - 3);
  return end[0] == '.' && (end[1] == 'm' || end[1] == 'M') && (end[2] == 'd' || end[2] == 'D');
}

// Strips repeated endings too: "Plan.md.md" becomes "Plan".
std::string title_of(std::string name) {
  while (name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

Result<Json> create_note(const Args& args, CommandContext& ctx) {
  auto parent = path_arg(args, "parent");
  if (!parent) return std::move(parent).take_error();
  auto raw_name = path_arg(args, "name");
  if (!raw_name) return std::move(raw_name).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();

  // Trimming comes before the checks, so a name of nothing but spaces is refused as empty and "
  // Plan " becomes "Plan.md".
  std::string name = trim_white_space(*raw_name);
  if (name.empty()) return fail("name cannot be empty");
  // Both kinds of slash are refused, so the folder is chosen by the parent argument alone.
  if (name.find_first_of("/\\") != std::string::npos) return fail("name cannot contain path separators");
  std::string file_name = ends_with_md_folded(name) ? name : name + ".md";
  std::string rel = join_rel_path(*parent, file_name);
  auto file = resolve_in_vault(vault->root, rel);
  if (!file) return std::move(file).take_error();
  // Shared by the early check and the no-replace write below, so the caller sees one message
  // whichever of them finds the name taken.
  const char* taken = "a note with that name already exists";
  if (something_exists(*file)) return fail(taken);
  if (file->has_parent_path()) {
    if (Status made = create_folders(file->parent_path()); !made) return std::move(made).take_error();
  }
  // A new note starts with its title as a heading: "Plan" gives "# Plan", then a blank line.
  auto written = write_file_if_absent(*file, "# " + title_of(file_name) + "\n\n");
  if (!written) return std::move(written).take_error();
  if (!*written) return fail(taken);
  if (Status indexed = index_note_at(*vault, *file); !indexed) return std::move(indexed).take_error();
  return Json(rel);
}

// Moves the note to the first free trash name; a name taken between the
// search and the move is never replaced, the search runs again instead.
Result<std::string> move_to_trash(const fs::path& root, const fs::path& note, const std::string& candidate) {
  std::string last_tried;
  for (;;) {
    auto free = free_trash_path(root, candidate);
    if (!free) return free;
    // Only a dangling link, which the free-name test cannot see, is found twice.
    if (*free == last_tried) return fail("could not find a free name in the trash");
    last_tried = *free;
    // Each candidate is confined to the vault again, since every round may bring a different name.
    auto target = resolve_in_vault(root, *free);
    if (!target) return std::move(target).take_error();
    if (Status made = create_folders(target->parent_path()); !made) return std::move(made).take_error();
    auto moved = rename_if_absent(note, *target);
    if (!moved) return std::move(moved).take_error();
    // Returns the vault-relative name, not the resolved target. A false result means the name was
    // taken meanwhile, and the loop searches again.
    if (*moved) return free;
  }
}

Result<Json> trash_note(const Args& args, CommandContext& ctx) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto stamp = args.required<std::string>("stamp");
  if (!stamp) return std::move(stamp).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();

  auto indexed_path = resolve_in_vault(vault->root, *path);
  if (!indexed_path) return std::move(indexed_path).take_error();
  // The stamp becomes a folder name in the trash path below, so it has to be checked before that
  // path is built.
  if (!is_valid_trash_stamp(*stamp)) return fail("invalid trash stamp");
  if (is_ignored_path(*path)) return fail("refusing to trash a path inside an ignored dir");
  auto note = resolve_in_vault(vault->root, *path);
  if (!note) return std::move(note).take_error();
  if (!something_exists(*note)) return fail("path does not exist");
  if (is_folder(*note)) return fail("refusing to trash a directory");

  // The note keeps its folders under the stamp: "Ideas/First.md" is first tried as
  // ".context/trash/<stamp>/Ideas/First.md".
  auto trashed = move_to_trash(vault->root, *note, ".context/trash/" + *stamp + "/" + *path);
  if (!trashed) return std::move(trashed).take_error();
  // Runs only after the move has succeeded, so a note that could not be moved keeps its index
  // entry. The entry is found by the old location.
  Status removed =
      index_step(*vault, [&](Index& index) { return remove_indexed_path(index, vault->root, *indexed_path); });
  if (!removed) return std::move(removed).take_error();
  // The reply is the name really used, which the free-name search may have made different from the
  // one first tried.
  return Json(*trashed);
}

}  // namespace

void add_note_commands(CommandTable& table) {
  table.add("read_note", CommandKind::Async, read_note);
  table.add("write_note", CommandKind::Async, write_note);
  table.add("write_note_if_missing", CommandKind::Async, write_note_if_missing);
  table.add("create_note", CommandKind::Async, create_note);
  table.add("trash_note", CommandKind::Async, trash_note);
}

}  // namespace corvelle
