// Where the web view draws its pages. Without a graphics device the driver's
// software GPU stands in, and it compiles a program for every new kind of
// drawing the page shows: the first note opened after the vault waited for
// that, several times as long as a later opening. Drawing on the processor
// skips it, and draws the rest no slower there. A value set by the user is
// kept as it is.
#pragma once

#include <filesystem>

namespace corvelle::platform {

inline constexpr const char* kCpuDrawingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `dri` (the kernel's folder of graphics devices) holds a render node.
bool has_render_node(const std::filesystem::path& dri);

// Whether to ask the web view to draw on the processor: `set` is the
// variable's value as the program found it (or null).
bool draw_on_cpu(bool render_node, const char* set);

// Sets the variable for this process and the web processes it starts, before
// the web view exists.
void choose_page_drawing(const std::filesystem::path& dri = "/dev/dri");

}  // namespace corvelle::platform
