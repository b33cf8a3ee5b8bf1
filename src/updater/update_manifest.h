// The update manifest ("latest.json"): the offered version, its notes and
// date, and per platform the package's address and minisign signature.
#pragma once

#include <optional>
#include <string>

#include "dispatch/json.h"
#include "util/result.h"

namespace corvelle::updater {

inline constexpr const char* kUpdateTarget = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string date;   // empty when the manifest has none
  std::string notes;  // empty when the manifest has none
  std::string url;    // https only
  std::string signature;
  Json raw;  // the whole manifest
};

// Compares version texts: a leading "v" dropped, numbers compared left to
// right, a release after its pre-releases, labels as whole strings. No
// result when a number does not parse.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// Reads the manifest's entry for `target`: nothing when it offers nothing
// for that platform; fails when the manifest or the entry is malformed.
Result<std::optional<UpdateOffer>> parse_update_manifest(const std::string& text, const std::string& target = kUpdateTarget);

// A version text fit to name a folder: letters, digits, '.', '-', '+'.
bool is_safe_version_text(const std::string& version);

}  // namespace corvelle::updater
