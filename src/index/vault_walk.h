// A depth-first walk of a vault folder that follows no symbolic link, lists
// each folder's entries in the order the file system gives them, skips the
// contents of folders the visitor declines, and reports folders it cannot
// list instead of silently dropping what lies below them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace corvelle {

struct WalkEntry {
  enum class Kind { Folder, File, Symlink, Other };
  std::filesystem::path path;
  std::string name;  // the entry's own name, as the OS gives it (bytes)
  Kind kind = Kind::Other;
  int depth = 1;         // 1 for entries directly in the root
  bool examined = true;  // false when the kind could not be read
  // A file's modification time in whole seconds, when the lister read it
  // (-1: it did not).
  int64_t mtime = -1;
};

struct WalkVisitor {
  // Called for every entry; for a folder, returning false skips its contents.
  std::function<bool(const WalkEntry&)> entry;
  // A folder whose entries could not be listed (the root included), or an
  // entry whose kind could not be examined.
  std::function<void(const std::filesystem::path&)> unreadable;
};

// Lists a folder's entries; false when the folder cannot be listed. A link
// is followed only for the root (`is_root`): the vault may be opened through
// one. The default reads the directory; tests substitute failures.
using FolderLister =
    std::function<bool(const std::filesystem::path& folder, bool is_root, std::vector<WalkEntry>& out)>;
bool list_folder(const std::filesystem::path& folder, bool is_root, std::vector<WalkEntry>& out);

void walk_vault(const std::filesystem::path& root, const WalkVisitor& visitor,
                const FolderLister& lister = list_folder);

}  // namespace corvelle
