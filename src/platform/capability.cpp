#include "platform/capability.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "commands/vault_paths.h"

namespace corvelle::platform {
namespace fs = std::filesystem;

namespace {

void grant(Capability& cap, std::string_view service, std::initializer_list<const char*> commands) {
  for (const char* c : commands) cap.commands.insert("plugin:" + std::string(service) + "|" + c);
}

std::string lower_scheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
               std::all_of(scheme.begin(), scheme.end(),
                           [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? scheme : "";
}

bool is_below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end();
}

}  // namespace

Capability main_window_capability() {
  Capability cap;
  cap.window_label = "main";
  // The framework's core default set.
  grant(cap, "app",
        {"version", "name", "runtime_version", "identifier", "bundle_type", "register_listener", "remove_listener",
         "supports_multiple_windows"});
  grant(cap, "event", {"listen", "unlisten", "emit", "emit_to"});
  grant(cap, "window", {"get_all_windows",    "scale_factor",
                        "inner_position",     "outer_position",
                        "inner_size",         "outer_size",
                        "is_fullscreen",      "is_minimized",
                        "is_maximized",       "is_focused",
                        "is_decorated",       "is_resizable",
                        "is_maximizable",     "is_minimizable",
                        "is_closable",        "is_visible",
                        "is_enabled",         "title",
                        "current_monitor",    "primary_monitor",
                        "monitor_from_point", "available_monitors",
                        "cursor_position",    "theme",
                        "is_always_on_top",   "activity_name",
                        "scene_identifier",   "internal_toggle_maximize"});
  grant(cap, "webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  grant(cap, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
  grant(cap, "resources", {"close"});
  grant(cap, "menu",
        {"new",
         "append",
         "prepend",
         "insert",
         "remove",
         "remove_at",
         "items",
         "get",
         "popup",
         "create_default",
         "set_as_app_menu",
         "set_as_window_menu",
         "text",
         "set_text",
         "is_enabled",
         "set_enabled",
         "set_accelerator",
         "set_as_windows_menu_for_nsapp",
         "set_as_help_menu_for_nsapp",
         "is_checked",
         "set_checked",
         "set_icon"});
  grant(cap, "tray",
        {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
         "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"});
  grant(cap, "path",
        {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  // Single window permissions on top of the defaults.
  grant(cap, "window", {"set_focus", "show", "start_dragging", "unminimize"});
  // The registered services.
  grant(cap, "clipboard-manager", {"write_text"});
  grant(cap, "deep-link", {"get_current"});
  grant(cap, "dialog", {"message", "open", "save"});
  grant(cap, "fs",
        {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
         "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"});
  grant(cap, "opener", {"open_url", "reveal_item_in_dir", "open_path"});
  grant(cap, "process", {"exit", "restart"});
  grant(cap, "updater", {"has_channel", "check", "download", "install", "download_and_install"});
  return cap;
}

bool is_service_command(std::string_view command) { return command.starts_with("plugin:"); }

bool url_in_opener_scope(std::string_view url) {
  std::string scheme = lower_scheme(url);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") return url.substr(scheme.size()).starts_with("://");
  return false;
}

Status check_service_call(const Capability& capability, std::string_view window_label, bool from_app_content,
                          std::string_view command, const Json& args, const fs::path& home) {
  std::string name(command);
  if (window_label != capability.window_label || !from_app_content || !capability.commands.contains(name)) {
    return fail(name + " not allowed: the window's capability does not grant it");
  }
  if (name == "plugin:opener|open_path") {
    const Json* path = args.is_object() && args.contains("path") ? &args["path"] : nullptr;
    if (!path || !path->is_string()) return fail(name + ": missing path");
    std::error_code ec;
    fs::path given(path->get<std::string>());
    fs::path resolved = fs::weakly_canonical(normalize_lexically(given), ec);
    fs::path root = fs::weakly_canonical(home, ec);
    if (!given.is_absolute() || home.empty() || !is_below(resolved, root)) {
      return fail(name + " not allowed on " + given.string() + ": outside the allowed scope");
    }
  }
  if (name == "plugin:opener|open_url") {
    const Json* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
    if (!url || !url->is_string()) return fail(name + ": missing url");
    if (!url_in_opener_scope(url->get<std::string>())) {
      return fail(name + " not allowed on " + url->get<std::string>() + ": outside the allowed scope");
    }
  }
  return {};
}

}  // namespace corvelle::platform
