#include "platform/linux/file_drop.h"

#include "platform/assets.h"

namespace corvelle::platform {

namespace {

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "file:///p", "file://localhost/p" and "file:/p" name the local "/p".
std::string local_path(std::string_view uri) {
  if (!starts_with_icase(uri, "file:")) return {};
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_icase(host, "localhost"))) return {};
    rest = rest.substr(slash);
  }
  if (!rest.starts_with("/")) return {};
  // a query or fragment is no part of a file's name
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string path = percent_decode(rest);
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::string path = local_path(line); !path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

DevicePoint to_device_pixels(double x, double y, int scale_factor) {
  double s = scale_factor > 0 ? scale_factor : 1;
  return {x * s, y * s};
}

Json file_drop_payload(std::string_view type, const std::vector<std::string>& paths, DevicePoint at) {
  Json list = Json::array();
  for (const std::string& p : paths) list.push_back(p);
  return Json{{"type", std::string(type)}, {"paths", list}, {"position", {{"x", at.x}, {"y", at.y}}}};
}

}  // namespace corvelle::platform
