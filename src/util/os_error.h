// The operating system's error texts in their display form, so every module
// reports a failed file operation the same way.
#pragma once

#include <string>
#include <system_error>

namespace corvelle {

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// The text for the current errno.
std::string last_os_error();

}  // namespace corvelle
