// Files the opener never hands to the system handler: opening them would
// run them. They are revealed in the file manager instead.
#pragma once

#include <sys/types.h>
#include <string_view>

namespace corvelle::platform {

// `mode` is the file's stat mode; `content_type` the sniffed type ("" when unknown).
bool is_launcher_file(std::string_view name, mode_t mode, std::string_view content_type);

}  // namespace corvelle::platform
