// Folders the front end may load files from (vault images, PDFs). Opening a
// vault grants its folder; grants last until the program ends.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "util/result.h"

namespace corvelle {

class ScopeRegistry {
 public:
  // Records the folder by its canonical path (links resolved). A folder that
  // cannot be resolved grants nothing.
  void grant(const std::filesystem::path& folder);

  // True when the path, after resolving every link, is a granted folder or
  // lies below one. A path that does not exist is never allowed.
  bool allows(const std::filesystem::path& path) const;

  // Opens the file for reading when it is allowed and a regular file, and
  // returns its descriptor. What is checked is the file actually opened (its
  // path read back from the descriptor), so a link swapped in after the path
  // was resolved cannot lead outside. A pipe, device or folder is refused at
  // once (kNotARegularFile), never waited on. `after_check` runs between
  // resolving and opening (tests swap links there).
  static constexpr const char* kNotGranted = "not in any granted folder";
  static constexpr const char* kNotARegularFile = "not a regular file";
  Result<int> open_allowed(const std::filesystem::path& path,
                                  const std::function<void()>& after_check = {}) const;

  std::vector<std::filesystem::path> roots() const;

 private:
  bool within_a_root(const std::filesystem::path& canonical) const;

  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

}  // namespace corvelle
