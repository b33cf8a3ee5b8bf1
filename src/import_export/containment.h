// Whether copying a folder to a place would copy it into itself.
#pragma once

#include <filesystem>
#include <system_error>

namespace corvelle {

// True when `place` is `folder` or lies below it, links resolved on both
// sides (`place` need not exist yet). Unknown answers count as inside, so a
// doubtful copy is refused rather than left to recurse.
inline bool lies_within(const std::filesystem::path& place, const std::filesystem::path& folder) {
  std::error_code ec;
  auto outer = std::filesystem::canonical(folder, ec);
  if (ec) return true;
  auto inner = std::filesystem::weakly_canonical(place, ec);
  if (ec) return true;
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace corvelle
