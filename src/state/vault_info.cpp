/*
 * Builds the description of a vault, with its path as text, a display name and the epoch, and
 * turns it into JSON.
 */
#include "state/vault_info.h"

#include "util/utf8.h"

namespace corvelle {

std::string vault_display_name(const std::filesystem::path& path) {
  const std::string& s = path.native();
  // For "/a/notes/", end is 7 and the slash before it is at 2, so start is 3 and the name is
  // "notes". A path of slashes alone, or an empty one, gives "vault".
  size_t end = s.find_last_not_of('/');
  if (end == std::string::npos) return "vault";
  size_t start = s.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string last = s.substr(start, end - start + 1);
  // "." and ".." are path components, not names.
  if (last == "." || last == ".." || !is_valid_utf8(last)) return "vault";
  return last;
}

VaultInfo vault_info_for(const std::filesystem::path& path, uint64_t epoch) {
  return VaultInfo{path_text_lossy(path), vault_display_name(path), epoch};
}

nlohmann::ordered_json to_json(const VaultInfo& info) {
  // ordered_json keeps insertion order, so the keys come out as path, name, epoch.
  nlohmann::ordered_json j;
  j["path"] = info.path;
  j["name"] = info.name;
  j["epoch"] = info.epoch;
  return j;
}

}  // namespace corvelle
