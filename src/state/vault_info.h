// The description of an opened vault, as the front end receives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace corvelle {

struct VaultInfo {
  std::string path;
  std::string name;
  uint64_t epoch = 0;
};

// The last component of the path ("a trailing separator does not count"),
// or "vault" when there is none or it is not valid UTF-8.
std::string vault_display_name(const std::filesystem::path& path);

VaultInfo vault_info_for(const std::filesystem::path& path, uint64_t epoch);

nlohmann::ordered_json to_json(const VaultInfo& info);

}  // namespace corvelle
