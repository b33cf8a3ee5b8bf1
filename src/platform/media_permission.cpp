/*
 * Decides from plain values whether a page may use the microphone and whether mock capture is on,
 * with no call into the web view.
 */
#include "platform/media_permission.h"

#include <cstring>

namespace corvelle::platform {

namespace {

// The origin must match whole: "corvelle://localhost.evil" is not "corvelle://localhost".
bool on_origin(std::string_view uri, std::string_view origin) {
  // An empty origin is a prefix of every address, so it is refused first.
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

bool permission_allowed(const PermissionAsk& ask, std::string_view app_origin) {
  if (ask.kind != PermissionKind::UserMedia) return false;
  if (!ask.audio || ask.video || ask.display) return false;
  return on_origin(ask.page_uri, app_origin);
}

bool mock_capture_enabled(bool automation, const char* test_switch) {
  return automation && test_switch != nullptr && std::strcmp(test_switch, "1") == 0;
}

}  // namespace corvelle::platform
