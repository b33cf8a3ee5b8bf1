// Files dragged onto the web view from other programs reach the page as
// "window-file-drop" events instead of WebKit's own handling, so the view
// never navigates to a dropped file.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.h"

namespace corvelle::platform {

void watch_file_drops(WebKitWebView* view, EventSink& events);

}  // namespace corvelle::platform
