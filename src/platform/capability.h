// Which service commands ("plugin:<service>|<command>") the main window may
// call, with the scopes of the opener. The program's own commands are not
// checked here.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "dispatch/json.h"
#include "util/result.h"

namespace corvelle::platform {

struct Capability {
  std::string window_label;        // the only window it applies to
  std::set<std::string> commands;  // "plugin:<service>|<command>"
};

// The main window's capability.
Capability main_window_capability();

bool is_service_command(std::string_view command);

// Allowed when the command is granted, the call comes from the window the
// capability names and from the application's own content, and the
// arguments lie inside the command's scope: `open_path` only below the home
// folder (after resolving links), `open_url` only mailto:, tel:, http:// and
// https:// URLs.
Status check_service_call(const Capability& capability, std::string_view window_label, bool from_app_content,
                          std::string_view command, const Json& args, const std::filesystem::path& home);

// The opener's URL scope on its own.
bool url_in_opener_scope(std::string_view url);

}  // namespace corvelle::platform
