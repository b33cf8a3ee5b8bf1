/*
 * Checks the minisign parsers and verifier against keys and signatures made by the real minisign
 * program in a temporary directory, so that program must be installed. One test runs good and
 * altered signatures through parsing and verification; the other gives malformed text to the
 * parsers alone.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "updater/update_fixtures.h"

namespace corvelle::updater {
namespace {

using corvelle::testing::TempDir;
using namespace corvelle::updater::testing;

TEST(Minisign, SignaturesOfDebiansMinisignVerifyAndForgeriesDoNot) {
  TempDir dir;
  SigningKey key = make_signing_key(dir.path(), "release");
  SigningKey other = make_signing_key(dir.path(), "other");
  write_text(dir / "package", "the package bytes\n");
  // All three signatures go to the same .minisig path, each replacing the last; the tests rely on
  // the returned text, not on the file.
  const std::string prehashed = sign_file(key, dir / "package");
  const std::string legacy = sign_file(key, dir / "package", true);
  const std::string by_other = sign_file(other, dir / "package");

  auto public_key = parse_minisign_key(key.public_file_text);
  ASSERT_TRUE(public_key) << public_key.error();
  auto public_key_b64 = parse_minisign_key(base64(key.public_file_text));
  ASSERT_TRUE(public_key_b64) << public_key_b64.error();
  EXPECT_EQ(public_key->public_key, public_key_b64->public_key);

  // A trusted comment changed after signing: the global signature breaks.
  std::string relabelled = prehashed;
  // The leading newline keeps the search from matching inside "untrusted comment: " on the first
  // line. The searched text is 18 characters long, so the insertion falls at the start of the
  // comment and the prefix still parses.
  size_t at = relabelled.find("\ntrusted comment: ") + 18;
  relabelled.insert(at, "x");

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed", prehashed, "the package bytes\n", nullptr},
      {"prehashed, base64", base64(prehashed), "the package bytes\n", nullptr},
      {"legacy", legacy, "the package bytes\n", nullptr},
      {"tampered package", prehashed, "the package bytez\n", "does not match the package"},
      {"tampered legacy package", legacy, "", "does not match the package"},
      {"another key", by_other, "the package bytes\n", "signed with another key"},
      {"relabelled trusted comment", relabelled, "the package bytes\n", "trusted comment is not signed"},
  };
  for (const Case& c : cases) {
    auto sig = parse_minisign_signature(c.signature);
    // Refused cases must parse too, which pins their failure on verify_minisign.
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    Status s = verify_minisign(*public_key, *sig, c.data);
    if (!c.error) {
      EXPECT_TRUE(s) << c.name << ": " << s.error();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_NE(s.error().find(c.error), std::string::npos) << c.name << ": " << s.error();
    }
  }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefusedWithAReason) {
  // Each key stops at a different point: no comment prefix, not base64, no second line, and a key
  // line that decodes to 5 bytes instead of 42.
  const char* keys[] = {"", "not base64 !!", "untrusted comment: x\n", "untrusted comment: x\nRWQAAAA=\n"};
  for (const char* k : keys) {
    auto r = parse_minisign_key(k);
    EXPECT_FALSE(r) << k;
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // The second entry has a key-like second line but stops at the four-line minimum, before that
  // line is decoded.
  const char* sigs[] = {"", "untrusted comment: x\nRUQ=\n", "untrusted comment: x\n" /* no lines */};
  for (const char* s : sigs) EXPECT_FALSE(parse_minisign_signature(s)) << s;
}

}  // namespace
}  // namespace corvelle::updater
