// Reading folders without following links. Every listing of the vault (tree,
// attachments, import, export, the watcher's setup) goes through here, so a
// link never leads a walk out of the vault or round in a loop.
//
// Only regular files count as files. Pipes, sockets and devices (Other) are
// left out of every listing and copy: reading a pipe would stall the command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace corvelle {

enum class EntryType { File, Folder, Link, Other };

struct DirEntry {
  std::string name;  // raw bytes as the file system holds them
  EntryType type = EntryType::Other;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  // The entry's own metadata could not be read: the OS error text ("" when read).
  std::string error;
};

// The entries of one folder in the order the file system lists them, each
// looked at without following links. Fails with the OS error text when the
// folder cannot be opened or read to its end.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);

// One entry met by walk_dir. `rel` is the path below the walk's root,
// components joined with "/" as raw bytes.
struct WalkItem {
  const DirEntry& entry;
  const std::filesystem::path& path;
  const std::string& rel;
};

enum class WalkStep { Enter, Next };

enum class WalkErrors {
  Fail,  // a folder or entry that cannot be read ends the walk with its error
  Skip,  // such folders and entries are passed over
};

// Visits every entry below `root`, depth first, each folder's entries in
// listing order. A visitor answers Enter for a folder to walk it next (links
// are never entered); a failed visitor ends the walk with its error. Uses an
// explicit stack, so deep trees cost no recursion.
Status walk_dir(const std::filesystem::path& root, WalkErrors errors,
                const std::function<Result<WalkStep>(const WalkItem&)>& visit);

}  // namespace corvelle
