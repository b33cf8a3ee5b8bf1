#include "state/scope_registry.h"

#include <algorithm>
#include <system_error>

namespace corvelle {
namespace fs = std::filesystem;

namespace {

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

bool ScopeRegistry::allows(const fs::path& path) const {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return false;
  std::lock_guard lock(mutex_);
  return std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& r) { return is_within(canonical, r); });
}

std::vector<fs::path> ScopeRegistry::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace corvelle
