// The application context: the one record, fixed at build time, from which
// the shell builds the application (identity, main window, security policy,
// service settings, the main window's capability and the embedded front end).
#pragma once

#include <string>
#include <vector>

#include "dispatch/json.h"
#include "platform/assets.h"
#include "platform/capability.h"
#include "util/result.h"

namespace corvelle::platform {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string description;
  std::string authors;
  std::string program_name;
};

struct WindowConfig {
  std::string label;
  std::string url;  // a path inside the embedded front end
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool hidden_title = false;       // macOS only
  bool overlay_title_bar = false;  // macOS only
};

struct AppContext {
  PackageInfo package;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string security_policy;  // before the script hashes are added
  std::vector<std::string> icons;
  Json service_settings;  // by service name
  Capability capability;
  EmbeddedAssets assets;
};

// The product's security policy for its pages.
extern const char* const kSecurityPolicy;

Result<SemVer> parse_semver(const std::string& text);

// Builds the record from constants and the embedded asset table; fails only
// when a built-in text does not parse.
Result<AppContext> build_app_context(EmbeddedAssets assets);

}  // namespace corvelle::platform
