// The table built from the front end's real build output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/app_context.h"
#include "platform/assets.h"

namespace corvelle::platform {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks both directions: each built file is found in the table with equal bytes, and the final
// count shows that the table holds no extra entries.
TEST(UiAssets, EveryFileOfTheBuildIsEmbeddedByteForByte) {
  const EmbeddedAssets& a = embedded_ui_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(CORVELLE_UI_DIST)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table paths start at the build folder, so index.html directly inside it becomes
    // "/index.html".
    std::string path = "/" + fs::relative(e.path(), CORVELLE_UI_DIST).generic_string();
    const AssetEntry* entry = lookup_asset(a, path);
    ASSERT_NE(entry, nullptr);
    // Comparing the entry's own path catches a lookup that answers with a different entry.
    ASSERT_EQ(std::string(entry->path), path);
    Result<std::string> bytes = decompress_asset(a, *entry);
    ASSERT_TRUE(bytes.ok()) << path;
    EXPECT_EQ(*bytes, read_file(e.path())) << path;
  }
  EXPECT_EQ(a.entries.size(), files);
}

TEST(UiAssets, TheEntryPagePolicyAdmitsExactlyItsInlineThemeScript) {
  const EmbeddedAssets& a = embedded_ui_assets();
  const AssetEntry* entry = lookup_asset(a, "/");
  ASSERT_NE(entry, nullptr);
  std::string html = *decompress_asset(a, *entry);
  ASSERT_NE(html.find("pelmo-theme"), std::string::npos);
  std::vector<std::string> hashes = inline_script_hashes(html);
  ASSERT_EQ(hashes.size(), 1u);
  // The closing ";" in the expected text proves that no further source follows the one hash.
  std::string policy = policy_for_page(kSecurityPolicy, a, "/index.html");
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' " + hashes[0] + ";"), std::string::npos) << policy;
}

TEST(UiAssets, StylesheetAndScriptsCarryTheirTypes) {
  const EmbeddedAssets& a = embedded_ui_assets();
  // Both start false, so a build with no stylesheet or no script fails too.
  bool css = false, js = false;
  for (const AssetEntry& e : a.entries) {
    std::string p = e.path;
    if (p.ends_with(".css")) css = mime_type_for(p, "") == "text/css";
    if (p.ends_with(".js")) js = mime_type_for(p, "") == "text/javascript";
  }
  EXPECT_TRUE(css);
  EXPECT_TRUE(js);
}

}  // namespace
}  // namespace corvelle::platform
