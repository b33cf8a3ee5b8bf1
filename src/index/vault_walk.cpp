/*
 * Walks a folder tree depth first, handing entries to a visitor and descending into the folders it
 * accepts. walk_vault wraps the visitor so that unexamined entries are diverted, then walk_folder
 * recurses, asking the lister for one folder at a time. The default lister, list_folder, reads a
 * directory completely and closes it before the visitor sees any of its entries, so open
 * descriptors do not pile up with depth.
 */
#include "index/vault_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace corvelle {
namespace fs = std::filesystem;

namespace {

WalkEntry::Kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return WalkEntry::Kind::Folder;
  if (S_ISREG(mode)) return WalkEntry::Kind::File;
  if (S_ISLNK(mode)) return WalkEntry::Kind::Symlink;
  return WalkEntry::Kind::Other;
}

// An entry whose kind the listing does not give is examined with lstat.
WalkEntry::Kind kind_of_dirent(unsigned char type, bool& unknown) {
  unknown = false;
  switch (type) {
    case DT_DIR:
      return WalkEntry::Kind::Folder;
    case DT_REG:
      return WalkEntry::Kind::File;
    case DT_LNK:
      return WalkEntry::Kind::Symlink;
    case DT_UNKNOWN:
      unknown = true;
      return WalkEntry::Kind::Other;
    default:
      return WalkEntry::Kind::Other;
  }
}

void walk_folder(const fs::path& folder, int depth, const WalkVisitor& visitor, const FolderLister& lister) {
  std::vector<WalkEntry> entries;
  // A listing that fails part way is dropped whole: the entries already gathered are not visited,
  // and the folder itself is reported.
  if (!lister(folder, depth == 1, entries)) {
    if (visitor.unreadable) visitor.unreadable(folder);
    return;
  }
  for (WalkEntry& e : entries) {
    e.depth = depth;
    if (!visitor.entry(e)) continue;
    if (e.kind == WalkEntry::Kind::Folder) walk_folder(e.path, depth + 1, visitor, lister);
  }
}

}  // namespace

bool list_folder(const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
  // With O_NOFOLLOW, a folder replaced by a link after its parent was listed fails to open instead
  // of leading the walk elsewhere.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  // On success the stream owns fd and closedir closes it; on failure it must be closed by hand.
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    WalkEntry e;
    e.name = d->d_name;
    e.path = folder / e.name;
    bool unknown = false;
    e.kind = kind_of_dirent(d->d_type, unknown);
    if (unknown) {
      struct stat st;
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        e.examined = false;
      } else {
        e.kind = kind_of_mode(st.st_mode);
      }
    }
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  return ok;
}

void walk_vault(const fs::path& root, const WalkVisitor& visitor, const FolderLister& lister) {
  WalkVisitor wrapped = visitor;
  // Entries the lister could not examine go to `unreadable`, not `entry`.
  wrapped.entry = [&visitor](const WalkEntry& e) {
    // Such an entry still has the kind Other, so returning false loses no descent.
    if (!e.examined) {
      if (visitor.unreadable) visitor.unreadable(e.path);
      return false;
    }
    return visitor.entry(e);
  };
  walk_folder(root, 1, wrapped, lister);
}

}  // namespace corvelle
