/*
 * Checks both decisions as plain function calls, with no web view: a table of requests against one
 * origin, then combinations of the automation flag and the test switch.
 */
#include "platform/media_permission.h"

#include <gtest/gtest.h>

namespace corvelle::platform {
namespace {

constexpr const char* kOrigin = "corvelle://localhost";

// The "device list" and "anything else" rows ask for audio alone from the app's page, so nothing
// but their kind can refuse them.
TEST(MediaPermission, AllowsOnlyTheMicrophoneForTheAppsOwnPage) {
  using K = PermissionKind;
  // The rows fill PermissionAsk by position: kind, audio, video, display, page_uri. Reordering the
  // three flags in the struct would still compile but change what each row asks for.
  struct Case {
    const char* what;
    PermissionAsk ask;
    bool allowed;
  } cases[] = {
      {"microphone on the app page", {K::UserMedia, true, false, false, "corvelle://localhost/index.html"}, true},
      {"microphone on the bare origin", {K::UserMedia, true, false, false, "corvelle://localhost"}, true},
      {"microphone with a query", {K::UserMedia, true, false, false, "corvelle://localhost?x=1"}, true},
      {"camera", {K::UserMedia, false, true, false, "corvelle://localhost/index.html"}, false},
      {"microphone and camera", {K::UserMedia, true, true, false, "corvelle://localhost/index.html"}, false},
      {"screen", {K::UserMedia, false, false, true, "corvelle://localhost/index.html"}, false},
      {"screen with its audio", {K::UserMedia, true, false, true, "corvelle://localhost/index.html"}, false},
      {"no device at all", {K::UserMedia, false, false, false, "corvelle://localhost/index.html"}, false},
      {"microphone on another host", {K::UserMedia, true, false, false, "https://example.com/"}, false},
      {"microphone on a look-alike host", {K::UserMedia, true, false, false, "corvelle://localhost.evil/"}, false},
      {"microphone on a page without address", {K::UserMedia, true, false, false, ""}, false},
      {"device list", {K::DeviceInfo, true, false, false, "corvelle://localhost/index.html"}, false},
      {"geolocation", {K::Geolocation, false, false, false, "corvelle://localhost/index.html"}, false},
      {"notifications", {K::Notification, false, false, false, "corvelle://localhost/index.html"}, false},
      {"pointer lock", {K::PointerLock, false, false, false, "corvelle://localhost/index.html"}, false},
      {"clipboard", {K::Clipboard, false, false, false, "corvelle://localhost/index.html"}, false},
      {"website data", {K::WebsiteData, false, false, false, "corvelle://localhost/index.html"}, false},
      {"anything else", {K::Other, true, false, false, "corvelle://localhost/index.html"}, false},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, each named by its
  // text.
  for (const Case& c : cases) EXPECT_EQ(permission_allowed(c.ask, kOrigin), c.allowed) << c.what;
}

// Each refused call breaks one condition and keeps the other.
TEST(MediaPermission, MockDevicesNeedAutomationAndTheTestSwitch) {
  EXPECT_TRUE(mock_capture_enabled(true, "1"));
  EXPECT_FALSE(mock_capture_enabled(false, "1"));
  // A null switch must give false without reaching strcmp.
  EXPECT_FALSE(mock_capture_enabled(true, nullptr));
  EXPECT_FALSE(mock_capture_enabled(true, "0"));
  // The switch must be exactly "1"; being set but empty does not count.
  EXPECT_FALSE(mock_capture_enabled(true, ""));
}

}  // namespace
}  // namespace corvelle::platform
