#pragma once

#include <string>
#include <string_view>

namespace corvelle::platform {

// The web view's permission requests as the shell sees them.
enum class PermissionKind { UserMedia, DeviceInfo, Geolocation, Notification, PointerLock, Clipboard, WebsiteData, Other };

struct PermissionAsk {
  PermissionKind kind = PermissionKind::Other;
  // for user media: which devices the page asks for
  bool audio = false;
  bool video = false;
  bool display = false;
  // the address of the page that asks
  std::string page_uri;
};

// Push-to-talk needs the microphone and nothing else: a request is allowed
// only when it is for user media, audio alone, from a page of the app's own
// origin. Cameras, screens and every other kind are refused.
bool permission_allowed(const PermissionAsk& ask, std::string_view app_origin);

// Fake capture devices are for tests under automation only, never a user's run.
bool mock_capture_enabled(bool automation, const char* test_switch);

}  // namespace corvelle::platform
