#include "platform/deep_link.h"

#include <gtest/gtest.h>

namespace corvelle::platform {
namespace {

const std::vector<std::string> kSchemes = {"velkor"};

TEST(DeepLink, OnlyExactlyOneLinkOfTheSchemeCounts) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  } cases[] = {
      {{"/usr/bin/desktop", "velkor://org%201/doc-2"}, "velkor://org%201/doc-2"},
      {{"/usr/bin/desktop", "VELKOR:org/doc"}, "VELKOR:org/doc"},
      {{"/usr/bin/desktop"}, std::nullopt},
      {{"/usr/bin/desktop", "velkor://a", "velkor://b"}, std::nullopt},
      {{"/usr/bin/desktop", "https://example.com/velkor"}, std::nullopt},
      {{"/usr/bin/desktop", "velkorx://a"}, std::nullopt},
      {{"/usr/bin/desktop", "not a url"}, std::nullopt},
      {{"/usr/bin/desktop", "velkor"}, std::nullopt},
      {{"/usr/bin/desktop", "velkor://a\nb"}, std::nullopt},
      {{"/usr/bin/desktop", "--automation"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link_from_launch(c.argv, kSchemes), c.link) << (c.argv.size() > 1 ? c.argv[1] : "(none)");
  }
}

TEST(DeepLink, DesktopEntryOwnsTheSchemeAndQuotesTheProgram) {
  std::string entry = desktop_entry_text("/opt/My Apps/de$k\"top", "Corvelle", "velkor");
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/de\\$k\\\"top\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/velkor;\n"), std::string::npos);
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  EXPECT_EQ(quote_exec_argument("50%"), "\"50%%\"");
}

}  // namespace
}  // namespace corvelle::platform
