// Path arguments of commands. The OS ends a path at its first NUL, so a text
// holding one would name a different file than the one asked for; such an
// argument is refused before anything touches the disk.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/command_table.h"

namespace corvelle {

inline Result<std::string> path_arg(const Args& args, std::string_view key) {
  auto text = args.required<std::string>(key);
  if (text && text->find('\0') != std::string::npos) return fail(args.arg_error(key, "path contains a NUL character"));
  return text;
}

}  // namespace corvelle
