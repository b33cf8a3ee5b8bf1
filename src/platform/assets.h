// The front end's files, embedded into the program at build time: each entry
// is a path ("/index.html", "/assets/...") and the file's brotli-compressed
// bytes. The table is sorted by path and never changes at run time.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvelle::platform {

struct AssetEntry {
  const char* path;
  uint32_t offset;    // into the blob
  uint32_t size;      // compressed
  uint32_t raw_size;  // after decompression
};

struct EmbeddedAssets {
  std::span<const AssetEntry> entries;  // sorted by path
  const unsigned char* blob = nullptr;
  // Script hashes ('sha256-...') the policy admits on every page, and per page.
  std::vector<std::string> global_script_hashes;
  std::map<std::string, std::vector<std::string>> page_script_hashes;
};

// The table built from the front end's build output (generated source).
const EmbeddedAssets& embedded_ui_assets();

// Percent-decodes valid %XX sequences; anything else is kept as it is.
std::string percent_decode(std::string_view text);

// The entry that serves a request path: one trailing "/" stripped and the
// path percent-decoded ("" means "/index.html"), then the path itself, the
// path + ".html", the path + "/index.html" and finally "/index.html".
// Null only when the table has no entry page.
const AssetEntry* lookup_asset(const EmbeddedAssets& assets, std::string_view request_path);

Result<std::string> decompress_asset(const EmbeddedAssets& assets, const AssetEntry& entry);

// The MIME type of a file, from its extension, else from its first bytes.
std::string mime_type_for(std::string_view path, std::string_view content);

// 'sha256-<base64>' (in single quotes) of every inline script of a page:
// the exact text between the opening and the closing tag of each <script>
// element without a src attribute.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The page's policy: `policy` with the global and the page's hashes added
// to its script-src directive.
std::string policy_for_page(std::string_view policy, const EmbeddedAssets& assets, const std::string& page_path);

}  // namespace corvelle::platform
