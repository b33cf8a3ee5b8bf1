/*
 * Looks for a render node among the device files and, when there is none and the variable is
 * unset, sets it to 1 in this process's environment.
 */
#include "platform/linux/page_drawing.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace corvelle::platform {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop and counts as no render node.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

bool draw_on_cpu(bool render_node, const char* set) { return set == nullptr && !render_node; }

void choose_page_drawing(const std::filesystem::path& dri) {
  if (draw_on_cpu(has_render_node(dri), std::getenv(kCpuDrawingVariable))) setenv(kCpuDrawingVariable, "1", 0);
}

}  // namespace corvelle::platform
