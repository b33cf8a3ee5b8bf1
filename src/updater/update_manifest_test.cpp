/*
 * Tests version order, manifest reading and the folder-name check on texts held in the code,
 * without files or network. Refusals are matched by a fragment of the message, so rewording one of
 * those fragments in the parser breaks a test.
 */
#include "updater/update_manifest.h"

#include <gtest/gtest.h>

namespace corvelle::updater {
namespace {

TEST(UpdateManifest, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    // An empty optional expects no result at all, which differs from 0 for equal versions.
    std::optional<int> order;
  } cases[] = {
      {"v1.2", "1.2.0", 0},
      {" V1.2.0 ", "1.2", 0},
      {"1.2.0-rc.1", "1.2.0", -1},
      {"1.2.0", "1.2.0-rc.1", 1},
      {"1.0.0-beta.10", "1.0.0-beta.9", -1},  // labels compare as whole strings
      {"1.10.0", "1.9.9", 1},
      {"2", "1.99", 1},
      {"1.2.0-a-b", "1.2.0-a-b", 0},
      {"x.1", "1.0", std::nullopt},
      {"1..2", "1.0", std::nullopt},
      {"", "1.0", std::nullopt},
      {"1.2abc", "1.2", 0},  // leading digits only
  };
  // EXPECT lets the remaining rows run after a mismatch, and the message names the pair.
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateManifest, ReadsThisPlatformsEntry) {
  // The "required" field and the Windows entry have no place of their own in the offer: the first
  // must survive in raw, and the second must not disturb the Linux entry.
  const std::string manifest = R"({"version":"1.3.0","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",
    "required":false,"platforms":{"linux-x86_64":{"url":"https://example.test/p.tar.gz","signature":"sig"},
    "windows-x86_64":{"url":"https://example.test/p.msi","signature":"s2"}}})";
  auto offer = parse_update_manifest(manifest);
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "1.3.0");
  EXPECT_EQ((*offer)->notes, "Fixes");
  EXPECT_EQ((*offer)->date, "2026-12-01T00:00:00Z");
  EXPECT_EQ((*offer)->url, "https://example.test/p.tar.gz");
  EXPECT_EQ((*offer)->raw["required"], false);

  // The entry for the other platform is an empty object, which would be refused if it were read.
  // Success without an offer shows that it is not.
  auto elsewhere = parse_update_manifest(R"({"version":"1.3.0","platforms":{"darwin-aarch64":{}}})");
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->has_value());
}

TEST(UpdateManifest, MalformedManifestsAndPlainHttpPackagesAreRefused) {
  // Each manifest passes the checks before the one it aims at, so the rows follow the parser's
  // order. "soon" fails on its version before its empty platforms are looked at.
  struct Case {
    const char* manifest;
    const char* error;
  } cases[] = {
      {"[]", "not a JSON object"},
      {"{", "not a JSON object"},
      {R"({"platforms":{}})", "names no version"},
      {R"({"version":"soon","platforms":{}})", "not a version"},
      {R"({"version":"1.0"})", "lists no platforms"},
      {R"({"version":"1.0","platforms":{"linux-x86_64":{"url":"http://example.test/p","signature":"s"}}})",
       "not https"},
      {R"({"version":"1.0","platforms":{"linux-x86_64":{"url":"https://example.test/p"}}})", "no signature"},
  };
  for (const Case& c : cases) {
    auto r = parse_update_manifest(c.manifest);
    // This must be an ASSERT, since the next line reads the error.
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.manifest << ": " << r.error();
  }
}

TEST(UpdateManifest, VersionTextsThatMayNameAFolder) {
  for (const char* v : {"1.2.0", "1.2.0-rc.1", "2.0.0+build.5"}) EXPECT_TRUE(is_safe_version_text(v)) << v;
  // These cover the separate rules: empty text, leading dots, a slash, a space and a leading dash.
  for (const char* v : {"", "..", "../1.0", "1.0/..", ".hidden", "1.0 beta", "-rf"}) {
    EXPECT_FALSE(is_safe_version_text(v)) << v;
  }
}

}  // namespace
}  // namespace corvelle::updater
