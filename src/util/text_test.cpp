#include <gtest/gtest.h>

#include "state/vault_info.h"
#include "util/sha256.h"
#include "util/unicode_space.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvelle {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

TEST(Utf8, ValidationAndLossyConversion) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9\u65e5\U0001F600"));
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\uFFFDb");
  // A truncated sequence is one replacement, followed by the next character.
  EXPECT_EQ(utf8_lossy("\xE6\x97"
                       "x"),
            "\uFFFDx");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), "\uFFFD");
}

TEST(Utf8, SequencesAnywhereInLongAsciiRuns) {
  // Long ASCII runs are checked word by word: a sequence at any offset, the
  // ends of the text included, must still be seen.
  const std::string ascii(19, 'a');
  for (size_t at = 0; at <= ascii.size(); ++at) {
    SCOPED_TRACE(at);
    std::string text = ascii;
    EXPECT_TRUE(is_valid_utf8(text.insert(at, "\u00e9\U0001F600")));
    text = ascii;
    EXPECT_FALSE(is_valid_utf8(text.insert(at, "\xFF")));
    text = ascii;
    EXPECT_FALSE(is_valid_utf8(text.insert(at, "\xE6\x97")));  // cut short by the ASCII after it, or by the end
  }
}

TEST(UnicodeSpace, TrimsWhiteSpaceOnly) {
  EXPECT_TRUE(is_all_white_space(""));
  EXPECT_TRUE(is_all_white_space(" \t\n\u00a0\u2003\u3000"));
  EXPECT_FALSE(is_all_white_space(" x "));
  EXPECT_FALSE(is_all_white_space("\u200b"));  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("\u2003 Plan \u00a0"), "Plan");
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
}

TEST(VaultInfo, NameIsTheLastComponentOrVault) {
  EXPECT_EQ(vault_display_name("/home/ana/Work"), "Work");
  EXPECT_EQ(vault_display_name("/home/ana/Work/"), "Work");
  EXPECT_EQ(vault_display_name("/"), "vault");
  EXPECT_EQ(vault_display_name(""), "vault");
  EXPECT_EQ(vault_display_name("/home/\xFF"), "vault");
  EXPECT_EQ(vault_display_name("Rel"), "Rel");
  auto info = vault_info_for("/v/\xFF/x", 4);
  EXPECT_EQ(info.path, "/v/\uFFFD/x");
  EXPECT_EQ(info.name, "x");
  EXPECT_EQ(to_json(info).dump(), R"({"path":"/v/�/x","name":"x","epoch":4})");
}

}  // namespace
}  // namespace corvelle

namespace corvelle {
namespace {

TEST(Uuid, VersionFourInCanonicalForm) {
  std::string a = *random_uuid_v4();
  ASSERT_EQ(a.size(), 36u);
  for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(a[i], '-');
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_NE(*random_uuid_v4(), a);
}

}  // namespace
}  // namespace corvelle
