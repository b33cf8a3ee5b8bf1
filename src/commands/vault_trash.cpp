/*
 * Checks a batch stamp character by character and searches the vault for a path that nothing
 * occupies yet. Every path probed goes through resolve_in_vault first, and a refusal there ends
 * the search with that error.
 */
#include "commands/vault_trash.h"

#include "commands/fs_checks.h"
#include "commands/vault_paths.h"

namespace corvelle {

bool is_valid_trash_stamp(std::string_view stamp) {
  if (stamp.empty()) return false;
  for (char c : stamp) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> free_trash_path(const std::filesystem::path& root, const std::string& candidate) {
  auto first = resolve_in_vault(root, candidate);
  if (!first) return std::move(first).take_error();
  if (!something_exists(*first)) return candidate;

  std::string stem = candidate, ext;
  size_t dot = candidate.rfind('.');
  if (dot != std::string::npos && dot != 0 && dot + 1 != candidate.size()) {
    stem = candidate.substr(0, dot);
    ext = candidate.substr(dot);
  }
  // Counting starts at 2 because the bare candidate is the first form, so up to 998 numbered names
  // are tried before the search fails.
  for (int n = 2; n <= 999; ++n) {
    std::string name = stem + " (" + std::to_string(n) + ")" + ext;
    auto resolved = resolve_in_vault(root, name);
    if (!resolved) return std::move(resolved).take_error();
    if (!something_exists(*resolved)) return name;
  }
  return fail("could not find a free name in the trash");
}

}  // namespace corvelle
