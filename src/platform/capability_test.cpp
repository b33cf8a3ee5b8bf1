#include "platform/capability.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.h"

namespace corvelle::platform {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

TEST(Capability, GrantsOnlyTheListedServiceCommands) {
  Capability cap = main_window_capability();
  const fs::path home = "/home/u";
  struct Case {
    const char* command;
    bool allowed;
  } cases[] = {
      {"plugin:app|version", true},
      {"plugin:event|listen", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|unminimize", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:clipboard-manager|write_text", true},
      {"plugin:clipboard-manager|read_text", false},
      {"plugin:clipboard-manager|clear", false},
      {"plugin:deep-link|get_current", true},
      {"plugin:deep-link|register", false},
      {"plugin:fs|read_file", true},
      {"plugin:fs|write_file", false},
      {"plugin:fs|remove", false},
      {"plugin:process|restart", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:updater|has_channel", true},
      {"plugin:shell|execute", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_service_call(cap, "main", true, c.command, Json::object(), home).ok(), c.allowed) << c.command;
  }
}

TEST(Capability, AppliesOnlyToTheMainWindowAndTheAppsOwnContent) {
  Capability cap = main_window_capability();
  EXPECT_FALSE(check_service_call(cap, "other", true, "plugin:app|version", Json::object(), "/home/u").ok());
  EXPECT_FALSE(check_service_call(cap, "main", false, "plugin:app|version", Json::object(), "/home/u").ok());
  Status refused = check_service_call(cap, "main", true, "plugin:clipboard-manager|read_text", Json::object(), "/h");
  EXPECT_NE(refused.error().find("plugin:clipboard-manager|read_text not allowed"), std::string::npos);
}

TEST(Capability, OpenPathOnlyBelowHomeAfterResolvingLinks) {
  TempDir t;
  fs::path home = t / "home";
  fs::create_directories(home / "docs");
  fs::create_directories(t / "outside");
  fs::create_symlink(t / "outside", home / "escape");
  Capability cap = main_window_capability();
  auto allowed = [&](const fs::path& p) {
    return check_service_call(cap, "main", true, "plugin:opener|open_path", Json{{"path", p.string()}}, home).ok();
  };
  EXPECT_TRUE(allowed(home / "docs"));
  EXPECT_TRUE(allowed(home / "docs" / "not-yet-there.pdf"));
  EXPECT_FALSE(allowed(t / "outside" / "a.pdf"));
  EXPECT_FALSE(allowed(home / ".." / "outside"));
  EXPECT_FALSE(allowed(home / "escape" / "a.pdf"));  // a link that leads out
  EXPECT_FALSE(allowed(home.string() + "-other/a.pdf"));
  EXPECT_FALSE(allowed("relative/a.pdf"));
  EXPECT_FALSE(check_service_call(cap, "main", true, "plugin:opener|open_path", Json{{"path", 3}}, home).ok());
}

TEST(Capability, OpenUrlOnlyForTheOpenerSchemes) {
  Capability cap = main_window_capability();
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a", true},  {"HTTP://example.com", true},
      {"mailto:ann@example.com", true}, {"tel:+15551234", true},
      {"http:example.com", false},      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},   {"velkor://org/doc", false},
      {"ftp://example.com", false},     {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_service_call(cap, "main", true, "plugin:opener|open_url", Json{{"url", c.url}}, "/home/u").ok(),
              c.allowed)
        << c.url;
  }
}

}  // namespace
}  // namespace corvelle::platform
