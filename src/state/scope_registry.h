// Folders the front end may load files from (vault images, PDFs). Opening a
// vault grants its folder; grants last until the program ends.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace corvelle {

class ScopeRegistry {
 public:
  // Records the folder by its canonical path (links resolved). A folder that
  // cannot be resolved grants nothing.
  void grant(const std::filesystem::path& folder);

  // True when the path, after resolving every link, is a granted folder or
  // lies below one. A path that does not exist is never allowed.
  bool allows(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> roots() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

}  // namespace corvelle
