/*
 * Keeps a list of canonical folders and answers whether a path lies in one. Paths are resolved
 * before they are compared, so links and ".." are gone by then. The mutex guards the list alone
 * and is not held during file system calls.
 */
#include "state/scope_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Compares whole components, so "/vault2/b.png" is not within "/vault", while a folder is within
// itself. Both paths must already be canonical.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

void ScopeRegistry::grant(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return;
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), canonical) == roots_.end()) roots_.push_back(canonical);
}

bool ScopeRegistry::within_a_root(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  return std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& r) { return is_within(canonical, r); });
}

bool ScopeRegistry::allows(const fs::path& path) const {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return false;
  return within_a_root(canonical);
}

Result<int> ScopeRegistry::open_allowed(const fs::path& path, const std::function<void()>& after_check) const {
  const Error outside = fail(std::string(kNotGranted));
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec || !within_a_root(canonical)) return outside;
  if (after_check) after_check();
  // The resolved path has no link in its last part; one that appears there
  // now is refused here, one in a folder part is caught below. Opened
  // without waiting, so a pipe with no writer cannot hold the caller.
  int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return outside;
  std::string opened(4096, '\0');
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), opened.data(), opened.size());
  // readlink cuts a long path without an error and adds no terminator, so a full buffer counts as
  // cut and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= opened.size() || !within_a_root(fs::path(opened.substr(0, n)))) {
    ::close(fd);
    return outside;
  }
  struct stat st {};
  // Asks the descriptor rather than the path, so the answer is about the file that was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kNotARegularFile));
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was for the open alone; the caller gets ordinary reads.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The caller now owns the descriptor and must close it.
  return fd;
}

std::vector<fs::path> ScopeRegistry::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace corvelle
