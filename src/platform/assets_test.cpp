#include "platform/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle::platform {
namespace {

// A small table built the way the build step builds it.
struct Fixture {
  std::vector<std::string> paths;
  std::vector<AssetEntry> entries;
  std::string blob;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    paths.reserve(files.size());
    for (auto& [path, raw] : files) {
      size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
      std::string packed(size, '\0');
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                            reinterpret_cast<const uint8_t*>(raw.data()), &size,
                            reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      paths.push_back(path);
      entries.push_back({nullptr, static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(size),
                         static_cast<uint32_t>(raw.size())});
      blob += packed;
    }
    for (size_t i = 0; i < entries.size(); ++i) entries[i].path = paths[i].c_str();
  }
  EmbeddedAssets assets() const { return {entries, reinterpret_cast<const unsigned char*>(blob.data()), {}, {}}; }
};

const Fixture& site() {
  static const Fixture f({{"/index.html", "<!doctype html>entry"},
                          {"/assets/index-Ab12Cd34.css", "body{}"},
                          {"/about.html", "<!doctype html>about"},
                          {"/docs/index.html", "<!doctype html>docs"},
                          {"/my file.txt", "spaced"}});
  return f;
}

TEST(AssetLookup, FollowsTheFallbackOrder) {
  EmbeddedAssets a = site().assets();
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-Ab12Cd34.css", "/assets/index-Ab12Cd34.css"},
      {"/about", "/about.html"},              // ".html" appended
      {"/docs", "/docs/index.html"},          // "/index.html" appended
      {"/docs/", "/docs/index.html"},         // one trailing "/" stripped
      {"/vault/notes/today", "/index.html"},  // a client-side route
      {"/my%20file.txt", "/my file.txt"},     // percent-decoded
      {"/assets/missing-00000000.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const AssetEntry* e = lookup_asset(a, c.request);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_STREQ(e->path, c.served) << c.request;
  }
}

TEST(AssetLookup, DecompressesToTheOriginalBytes) {
  EmbeddedAssets a = site().assets();
  Result<std::string> css = decompress_asset(a, *lookup_asset(a, "/assets/index-Ab12Cd34.css"));
  ASSERT_TRUE(css.ok());
  EXPECT_EQ(*css, "body{}");
}

TEST(AssetLookup, ATableWithoutEntryPageServesNothingForUnknownPaths) {
  Fixture f(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
  EXPECT_EQ(lookup_asset(f.assets(), "/b"), nullptr);
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("%2Fhome%2fu"), "/home/u");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(MimeTypes, ByExtensionThenByContent) {
  struct Case {
    const char* path;
    const char* content;
    const char* mime;
  } cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-x.js", "", "text/javascript"},
      {"/assets/simWorker-x.js", "", "text/javascript"},
      {"/assets/recorder-worklet-x.JS", "", "text/javascript"},
      {"/assets/index-x.css", "", "text/css"},
      {"/assets/f.woff2", "", "font/woff2"},
      {"/assets/f.woff", "", "font/woff"},
      {"/velkor-icon.png", "", "image/png"},
      {"/a/photo.JPG", "", "image/jpeg"},
      {"/a/pic.svg", "", "image/svg+xml"},
      {"/a/doc.pdf", "", "application/pdf"},
      {"/a/noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/a/noext", "  <!DOCTYPE html><p>", "text/html"},
      {"/a/noext", "%PDF-1.7", "application/pdf"},
      {"/a/noext", "plain bytes", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.path, c.content), c.mime) << c.path;
}

TEST(ScriptHashes, HashesTheExactTextOfEachInlineScript) {
  // Known digest: SHA-256 of "alert(1)".
  const std::string page =
      "<html><head><script>alert(1)</script><script type=\"module\" src=\"/a.js\"></script>"
      "<SCRIPT>\n  x()\n</SCRIPT></head></html>";
  std::vector<std::string> hashes = inline_script_hashes(page);
  ASSERT_EQ(hashes.size(), 2u);  // the script with src has no hash
  EXPECT_EQ(hashes[0], "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // One more space inside the script changes its hash.
  std::vector<std::string> edited = inline_script_hashes("<script>alert(1) </script>");
  EXPECT_NE(edited[0], hashes[0]);
}

TEST(ScriptHashes, AreAddedToScriptSrcOnlyForTheirPage) {
  EmbeddedAssets a;
  a.global_script_hashes = {"'sha256-G'"};
  a.page_script_hashes["/index.html"] = {"'sha256-P'"};
  const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  EXPECT_EQ(policy_for_page(policy, a, "/index.html"),
            "default-src 'self'; script-src 'self' 'sha256-G' 'sha256-P'; object-src 'none'");
  EXPECT_EQ(policy_for_page(policy, a, "/other.html"),
            "default-src 'self'; script-src 'self' 'sha256-G'; object-src 'none'");
}

}  // namespace
}  // namespace corvelle::platform
