// Import: copying files and folders from anywhere on the disk into the open
// vault, plain-text and markdown files becoming notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/json.h"
#include "util/result.h"

namespace corvelle {

struct SharedIndex;

struct ImportResult {
  std::vector<std::string> imported;  // vault-relative, one per source that succeeded
  uint64_t files = 0;                 // files written into the vault
  uint64_t skipped = 0;               // sources and folder entries not imported
};

Json to_json(const ImportResult& result);

// md, markdown and txt (any case) become stem + ".md"; other names stay.
std::string import_name(std::string_view name);

// The first of name, "stem 2.ext" ... "stem 10000.ext" that does not exist in
// `dest` and is not in `taken`, as a vault-relative path. `split_extension`
// splits at the last "." unless it is the first character (files); folders
// keep the whole name as the stem.
Result<std::string> free_name(const std::filesystem::path& root, std::string_view dest, std::string_view name,
                              bool split_extension, const std::set<std::string>& taken = {});

// Copies the sources into `dest` without indexing.
ImportResult copy_into_vault(const std::filesystem::path& root, std::string_view dest,
                             const std::vector<std::string>& sources);

// The notes an import brought in: files named *.md (exact case) at or below
// each imported path.
std::vector<std::filesystem::path> imported_notes(const std::filesystem::path& root,
                                                  const std::vector<std::string>& imported);

// Copies, then indexes the imported notes under one hold of the index lock.
// Fails only when the whole index call fails.
Result<ImportResult> import_into_vault(const std::filesystem::path& root, const std::shared_ptr<SharedIndex>& index,
                                       std::string_view dest, const std::vector<std::string>& sources);

}  // namespace corvelle
