/*
 * Copies files and folders into the vault and indexes the notes among them. import_into_vault
 * first runs copy_into_vault, where an Importer handles one source after another, then lets
 * imported_notes find the notes in what arrived, and last passes them to the index under its lock.
 * The Importer's methods add to one shared ImportResult. A source that fails is counted as skipped
 * and the next one is tried, so only the index step can fail the whole import.
 */
#include "import_export/import_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "commands/dir_walk.h"
#include "commands/fs_checks.h"
#include "commands/vault_files.h"
#include "commands/vault_paths.h"
#include "import_export/containment.h"
#include "index/index.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// locale plays no part.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Position of the "." that starts the extension, or npos.
size_t extension_dot(std::string_view name) {
  // "a.tar.gz" gives 5, the last dot; ".profile" gives npos, because a leading dot belongs to the
  // name.
  size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

// The test for empty must come first, since front() on an empty view is undefined.
bool refused_name(std::string_view name) { return name.empty() || name.front() == '.' || is_ignored_name(name); }

// The source's last component as it was written; "" when it has none.
std::string final_name(const std::string& source) {
  // A trailing slash leaves an empty filename, so "/a/b/" steps up to "/a/b" and yields "b". "/"
  // has no relative part, which ends the loop with "".
  fs::path p(source);
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  std::string name = p.filename().native();
  return name == "." || name == ".." ? std::string() : name;
}

// Copies sources into one vault and records the outcome. It keeps references to the root and the
// result, so both must outlive it.
class Importer {
 public:
  Importer(const fs::path& root, ImportResult& result) : root_(root), result_(result) {}

  // One file into the vault folder `dest` under its import name.
  Result<std::string> copy_file(const fs::path& source, std::string_view dest, const std::string& name) {
    // Read once, before the loop, so that a retry under another name writes the same bytes. A read
    // error is returned only after the search for a name, but before any folder is created.
    auto bytes = read_file_bytes(source);
    std::set<std::string> taken;
    for (;;) {
      auto rel = free_name(root_, dest, name, true, taken);
      if (!rel) return rel;
      if (!bytes) return std::move(bytes).take_error();
      auto target = resolve_in_vault(root_, *rel);
      if (!target) return std::move(target).take_error();
      if (!target->has_parent_path()) return fail("destination has no parent directory");
      Status made = create_folders(target->parent_path());
      if (!made) return std::move(made).take_error();
      if (!is_valid_utf8(target->filename().native())) return fail("invalid file name");
      // Never replaces: a file that appeared since the free-name test keeps
      // its content and the next free name is taken.
      auto written = write_file_if_absent(*target, *bytes);
      if (!written) return std::move(written).take_error();
      if (!*written) {
        // Makes free_name pass over this name in the next round, even if its own existence test
        // does not see the entry: after "a.md" comes "a 2.md".
        taken.insert(*rel);
        continue;
      }
      ++result_.files;
      return rel;
    }
  }

  // A new folder with a free name in `dest`.
  Result<std::string> make_folder(std::string_view dest, const std::string& name) {
    std::set<std::string> taken;
    for (;;) {
      auto rel = free_name(root_, dest, name, false, taken);
      if (!rel) return rel;
      auto target = resolve_in_vault(root_, *rel);
      if (!target) return std::move(target).take_error();
      if (target->has_parent_path()) {
        Status made = create_folders(target->parent_path());
        if (!made) return std::move(made).take_error();
      }
      // mkdir tests and creates in one step. If the name has appeared since the search, EEXIST
      // leads to the next free name instead of mixing the import into a folder that was already
      // there.
      if (::mkdir(target->c_str(), 0755) == 0) return rel;
      if (errno != EEXIST) return fail(last_os_error());
      taken.insert(*rel);
    }
  }

  // The contents of `source` into the existing vault folder `dest`.
  Status copy_folder(const fs::path& source, const std::string& dest) {
    // Raw path below `source` of each folder met so far → its vault path.
    std::unordered_map<std::string, std::string> target_of{{"", dest}};
    return walk_dir(source, WalkErrors::Fail, [&](const WalkItem& w) -> Result<WalkStep> {
      std::string name = utf8_lossy(w.entry.name);
      if (refused_name(name) || w.entry.type == EntryType::Link || w.entry.type == EntryType::Other) {
        // A refused folder counts once, whatever it holds, because the walk does not enter it.
        ++result_.skipped;
        return WalkStep::Next;
      }
      size_t slash = w.rel.rfind('/');
      // Looked up by the raw path, since the vault path may have a repaired or numbered name. The
      // parent must have been met before its children, or at() throws.
      const std::string& parent = target_of.at(slash == std::string::npos ? std::string() : w.rel.substr(0, slash));
      if (w.entry.type == EntryType::Folder) {
        std::string rel = join_rel_path(parent, name);
        auto target = resolve_in_vault(root_, rel);
        if (!target) return std::move(target).take_error();
        Status made = create_folders(*target);
        if (!made) return std::move(made).take_error();
        target_of.emplace(w.rel, std::move(rel));
        return WalkStep::Enter;
      }
      // A file that fails is counted and the walk goes on, whereas a folder that cannot be created
      // ends it. "idea.txt" and "idea.md" side by side both become "idea.md", so the one met
      // second is stored as "idea 2.md".
      if (!copy_file(w.path, parent, import_name(name))) ++result_.skipped;
      return WalkStep::Next;
    });
  }

  void import_source(const std::string& source, std::string_view dest) {
    struct stat st;
    // stat follows links, so a link named as a source is imported as what it points to, unlike
    // links met inside a folder.
    if (::stat(source.c_str(), &st) != 0) return skip();
    std::string name = final_name(source);
    if (!is_valid_utf8(name) || refused_name(name)) return skip();
    if (S_ISDIR(st.st_mode)) {
      // A folder that holds the destination would be copied into itself.
      // The destination as the free-name search joins it: its slashes at
      // either end do not count.
      size_t first = dest.find_first_not_of('/');
      std::string_view inner = first == std::string_view::npos ? std::string_view() : dest.substr(first);
      // Cuts the trailing slashes: "/Inbox//" has become "Inbox//" above and is now "Inbox". If
      // only slashes were given, npos + 1 wraps to 0 and the vault root remains.
      auto dest_path = resolve_in_vault(root_, inner.substr(0, inner.find_last_not_of('/') + 1));
      if (dest_path && lies_within(*dest_path, source)) return skip();
      auto rel = make_folder(dest, name);
      if (!rel || !copy_folder(source, *rel)) return skip();
      result_.imported.push_back(std::move(rel).value());
      return;
    }
    // Leaves out pipes, sockets and devices, where a read could block or never end.
    if (!S_ISREG(st.st_mode)) return skip();
    auto rel = copy_file(source, dest, import_name(name));
    if (!rel) return skip();
    result_.imported.push_back(std::move(rel).value());
  }

 private:
  void skip() { ++result_.skipped; }

  const fs::path& root_;
  ImportResult& result_;
};

}  // namespace

// Json keeps insertion order, so the order of these assignments is the order in the reply.
Json to_json(const ImportResult& result) {
  Json j;
  j["imported"] = result.imported;
  j["files"] = result.files;
  j["skipped"] = result.skipped;
  return j;
}

std::string import_name(std::string_view name) {
  size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::string(name);
  std::string ext = ascii_lower(name.substr(dot + 1));
  // The new extension is in lower case because imported_notes accepts only ".md": "Plan.TXT"
  // becomes "Plan.md", and "A.MD" becomes "A.md" and is indexed.
  if (ext == "md" || ext == "markdown" || ext == "txt") return std::string(name.substr(0, dot)) + ".md";
  return std::string(name);
}

Result<std::string> free_name(const fs::path& root, std::string_view dest, std::string_view name, bool split_extension,
                              const std::set<std::string>& taken) {
  // For the second "v1.2", a folder becomes "v1.2 2", while a file is split at the dot and becomes
  // "v1 2.2".
  size_t dot = split_extension ? extension_dot(name) : std::string_view::npos;
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  for (int n = 1; n <= 10000; ++n) {
    std::string candidate = n == 1 ? std::string(name) : std::string(stem) + " " + std::to_string(n) + std::string(ext);
    std::string rel = join_rel_path(dest, candidate);
    auto path = resolve_in_vault(root, rel);
    if (!path) return std::move(path).take_error();
    // `taken` holds whole vault-relative paths, so callers must insert the value returned here,
    // not the bare name.
    if (!taken.count(rel) && !something_exists(*path)) return rel;
  }
  return fail("could not find a free name");
}

ImportResult copy_into_vault(const fs::path& root, std::string_view dest, const std::vector<std::string>& sources) {
  ImportResult result;
  Importer importer(root, result);
  // Order matters when names clash: the first source keeps its name and later ones get a number.
  for (const auto& source : sources) importer.import_source(source, dest);
  return result;
}

std::vector<fs::path> imported_notes(const fs::path& root, const std::vector<std::string>& imported) {
  auto is_note = [](std::string_view name) {
    size_t dot = extension_dot(name);
    // The compared part includes the dot. A file called just ".md" has no extension here and is
    // not a note.
    return dot != std::string_view::npos && name.substr(dot) == ".md";
  };
  std::vector<fs::path> out;
  for (const auto& rel : imported) {
    auto path = resolve_in_vault(root, rel);
    // A path that no longer resolves or exists is passed over; the remaining ones are still
    // searched.
    if (!path) continue;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      if (S_ISREG(st.st_mode) && is_note(path->filename().native())) out.push_back(*path);
      continue;
    }
    (void)walk_dir(*path, WalkErrors::Skip, [&](const WalkItem& w) -> Result<WalkStep> {
      if (w.entry.type == EntryType::Folder) return WalkStep::Enter;
      // Links are neither Folder nor File, so they are not followed or listed.
      if (w.entry.type == EntryType::File && is_note(w.entry.name)) out.push_back(w.path);
      return WalkStep::Next;
    });
  }
  return out;
}

Result<ImportResult> import_into_vault(const fs::path& root, const std::shared_ptr<SharedIndex>& index,
                                       std::string_view dest, const std::vector<std::string>& sources) {
  ImportResult result = copy_into_vault(root, dest, sources);
  std::vector<fs::path> notes = imported_notes(root, result.imported);
  // Taken only after the copying and the search, so other users of the index wait for the indexing
  // alone.
  std::lock_guard lock(index->mutex);
  auto indexed = index_notes(index->index, root, notes);
  // The copied files stay in the vault even when this error is returned.
  if (!indexed) return std::move(indexed).take_error();
  // A note that could not be indexed is logged, and the import still succeeds.
  for (const auto& [path, error] : *indexed) {
    std::fprintf(stderr, "[import] index failed for %s: %s\n", path_text_lossy(path).c_str(), error.c_str());
  }
  return result;
}

}  // namespace corvelle
