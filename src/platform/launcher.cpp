#include "platform/launcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace corvelle::platform {

bool is_launcher_file(std::string_view name, mode_t mode, std::string_view content_type) {
  if (!S_ISREG(mode)) return false;
  if (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array kExtensions = {".desktop", ".appimage", ".exe", ".msi", ".bat", ".cmd",
                                             ".com",     ".scr",      ".jar", ".sh",  ".run", ".flatpakref"};
  for (std::string_view ext : kExtensions) {
    if (lower.ends_with(ext)) return true;
  }
  static constexpr std::array kTypes = {
      "application/x-desktop",        "application/x-executable",        "application/x-sharedlib",
      "application/x-pie-executable", "application/x-shellscript",       "application/vnd.appimage",
      "application/x-msdownload",     "application/x-ms-dos-executable", "application/x-msi",
      "application/java-archive",     "application/x-java-archive"};
  return std::find(kTypes.begin(), kTypes.end(), content_type) != kTypes.end();
}

}  // namespace corvelle::platform
