/*
 * Copies one file or a whole folder tree out of the vault. export_vault_path resolves the source
 * and looks at its type: a file goes through copy_replacing, a folder through copy_tree once the
 * target is known to lie outside the source. The first error ends the export, and what was copied
 * before it stays at the destination.
 */
#include "import_export/export_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "commands/dir_walk.h"
#include "commands/fs_checks.h"
#include "commands/vault_paths.h"
#include "import_export/containment.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Copies through a temporary sibling, so a failed copy never leaves a torn
// file in place of the one that was there.
Status copy_replacing(const fs::path& from, const fs::path& to) {
  const fs::path tmp = temporary_sibling(to);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    ::unlink(tmp.c_str());
    return fail(os_error_text(ec));
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    // Read before the unlink, which may overwrite errno.
    std::string err = last_os_error();
    ::unlink(tmp.c_str());
    return fail(err);
  }
  return {};
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  Status made = create_folders(target);
  if (!made) return made;
  // Maps each folder's raw path below the source to its target. The two can differ, since
  // utf8_lossy may change names, so a child finds its parent here; at() relies on the folder
  // having been visited first.
  std::unordered_map<std::string, fs::path> target_of{{"", target}};
  return walk_dir(source, WalkErrors::Fail, [&](const WalkItem& w) -> Result<WalkStep> {
    std::string name = utf8_lossy(w.entry.name);
    if (is_ignored_name(name) || w.entry.type == EntryType::Link || w.entry.type == EntryType::Other) {
      return WalkStep::Next;
    }
    // "a/b.md" looks up the parent "a"; "b.md" has no slash and looks up "", the target itself.
    size_t slash = w.rel.rfind('/');
    fs::path to = target_of.at(slash == std::string::npos ? std::string() : w.rel.substr(0, slash)) / name;
    if (w.entry.type == EntryType::Folder) {
      Status folder = create_folders(to);
      if (!folder) return std::move(folder).take_error();
      target_of.emplace(w.rel, std::move(to));
      return WalkStep::Enter;
    }
    Status copied = copy_replacing(w.path, to);
    if (!copied) return std::move(copied).take_error();
    return WalkStep::Next;
  });
}

}  // namespace

Status export_vault_path(const fs::path& root, std::string_view rel, const fs::path& dest) {
  fs::path source = root;
  if (!rel.empty()) {
    auto resolved = resolve_in_vault(root, rel);
    if (!resolved) return std::move(resolved).take_error();
    source = std::move(resolved).value();
  }
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return fail("source path does not exist");
  if (!S_ISDIR(st.st_mode)) {
    if (dest.has_parent_path()) {
      Status made = create_folders(dest.parent_path());
      if (!made) return made;
    }
    return copy_replacing(source, dest);
  }
  std::string name = normalize_lexically(source).filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "export";
  fs::path target = dest / name;
  // Tested before anything is created. Exporting "Projects" to the vault root gives the source
  // itself as target, which is refused too.
  if (lies_within(target, source)) return fail("export destination lies inside the exported folder");
  return copy_tree(source, target);
}

}  // namespace corvelle
