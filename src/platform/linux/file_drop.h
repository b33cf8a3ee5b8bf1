// Files dragged onto the window from other programs: the paths of a
// text/uri-list and the pointer position in device pixels, as the page's
// "window-file-drop" event carries them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/json.h"

namespace corvelle::platform {

inline constexpr const char* kFileDropEvent = "window-file-drop";

// The local paths named by the file: URIs of a text/uri-list, in order.
// Comments, blank lines, other schemes and files on other hosts are left out.
std::vector<std::string> parse_uri_list(std::string_view text);

struct DevicePoint {
  double x = 0;
  double y = 0;
};

// A position in the widget's logical pixels scaled to device pixels.
DevicePoint to_device_pixels(double x, double y, int scale_factor);

// The event payload: type is "enter", "over", "drop" or "leave".
Json file_drop_payload(std::string_view type, const std::vector<std::string>& paths, DevicePoint at);

}  // namespace corvelle::platform
