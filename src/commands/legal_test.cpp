/*
 * Checks the joined licence text, the order in which failures surface, and the command's reply.
 * The fixture tests run on a small made-up resource folder, so whole strings can be compared. The
 * last test instead goes through the command table with the resources in the source tree.
 */
#include "commands/legal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::read_text;
using testing::source_dir;
using testing::TempDir;
using testing::write_text;

// Must stay as long as the rule that read_legal_notices draws, since the expected texts are built
// from it.
const std::string kRule(58, '=');

class Legal : public ::testing::Test {
 protected:
  Legal() {
    // The CRLF ending shows that line endings come through unchanged.
    write_text(tmp_ / "LICENSE", "license text\r\n");
    write_text(tmp_ / "NOTICE", "notice text");
    write_text(tmp_ / "licenses/OFL-1.1-BeVietnamPro.txt", "bvp\n");
    write_text(tmp_ / "licenses/OFL-1.1-Archivo.txt", "arch");
    // An empty licence is still valid: its header must appear with nothing after it.
    write_text(tmp_ / "licenses/OFL-1.1-JetBrainsMono.txt", "");
  }
  // Builds the full expected error for an absent file, including the system reason, so a change in
  // any part of the wording fails the test.
  std::string missing(const std::string& name) {
    return "legal: bundled resource " + name + " is missing or unreadable at " + (tmp_ / name).string() +
           ": No such file or directory (os error 2)";
  }
  TempDir tmp_;
};

TEST_F(Legal, JoinsTheFontLicencesUnderTheirHeaders) {
  auto n = read_legal_notices(tmp_.path());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->license, "license text\r\n");
  EXPECT_EQ(n->notice, "notice text");
  // Texts are joined without trimming: "bvp\n" keeps its own newline before the two-newline gap,
  // while "arch" is followed by the gap alone.
  EXPECT_EQ(n->font_license, "Be Vietnam Pro \u2014 SIL Open Font License 1.1\n" + kRule + "\n\nbvp\n" +
                                 "\n\nArchivo \u2014 SIL Open Font License 1.1\n" + kRule + "\n\narch" +
                                 "\n\nJetBrains Mono \u2014 SIL Open Font License 1.1\n" + kRule + "\n\n");
}

TEST_F(Legal, FirstUnreadableResourceInReadingOrderIsReported) {
  // Two files are missing at once. Archivo is named because fonts are read before LICENSE; each
  // file is then restored to let the next failure show.
  fs::remove(tmp_ / "licenses/OFL-1.1-Archivo.txt");
  fs::remove(tmp_ / "LICENSE");
  EXPECT_EQ(read_legal_notices(tmp_.path()).error(), missing("licenses/OFL-1.1-Archivo.txt"));
  write_text(tmp_ / "licenses/OFL-1.1-Archivo.txt", "arch");
  EXPECT_EQ(read_legal_notices(tmp_.path()).error(), missing("LICENSE"));
  write_text(tmp_ / "LICENSE", "l");
  fs::remove(tmp_ / "NOTICE");
  EXPECT_EQ(read_legal_notices(tmp_.path()).error(), missing("NOTICE"));
  // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before the second byte. The file can
  // be read, so only the encoding check fails.
  write_text(tmp_ / "NOTICE", "bad \xC3");
  EXPECT_EQ(read_legal_notices(tmp_.path()).error(), "legal: bundled resource NOTICE is missing or unreadable at " +
                                                         (tmp_ / "NOTICE").string() +
                                                         ": stream did not contain valid UTF-8");
}

TEST(LegalShipped, CommandReturnsTheShippedTextsByteForByte) {
  fs::path resources = source_dir() / "resources";
  CommandTable table;
  add_legal_commands(table);
  CommandHarness h(table);
  h.app.resource_dir = [resources]() -> Result<fs::path> { return resources; };
  auto reply = h.call("read_legal_notices");
  ASSERT_TRUE(reply.ok) << reply.error();
  // Pins the key order of the reply as well as its contents.
  EXPECT_EQ(reply.value.begin().key(), "license");
  EXPECT_EQ(reply.value["license"], read_text(resources / "LICENSE"));
  EXPECT_EQ(reply.value["notice"], read_text(resources / "NOTICE"));
  std::string fonts = reply.value["fontLicense"];
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
  // starts with this header and licence.
  EXPECT_EQ(fonts.rfind("Be Vietnam Pro \u2014 SIL Open Font License 1.1\n" + kRule + "\n\n" +
                            read_text(resources / "licenses/OFL-1.1-BeVietnamPro.txt"),
                        0),
            0u);
  EXPECT_NE(fonts.find("\n\nArchivo \u2014 SIL Open Font License 1.1\n"), std::string::npos);
  EXPECT_NE(fonts.find("\n\nJetBrains Mono \u2014 SIL Open Font License 1.1\n"), std::string::npos);
  EXPECT_NE(read_text(resources / "LICENSE").find("Apache License"), std::string::npos);

  // With the folder lookup itself failing, nothing is read, yet the error still names the first
  // font's resource.
  h.app.resource_dir = []() -> Result<fs::path> { return fail("no folder"); };
  EXPECT_EQ(h.call("read_legal_notices").error(),
            "legal: cannot resolve bundled resource licenses/OFL-1.1-BeVietnamPro.txt: no folder");
}

}  // namespace
}  // namespace corvelle
