/*
 * Turns the settings text into an AppConfig and back, and finds, reads and replaces the file that
 * holds it. Loading goes through path lookup, a whole read and a strict parse, and a failure at
 * any of these steps yields the defaults. Saving serialises the full struct and hands it to one
 * atomic write. A change is therefore a load, an edit and a save under the shared mutex, which the
 * load and save functions do not take themselves.
 */
#include "commands/app_config.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include "dispatch/json.h"
#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

using Plain = nlohmann::json;

// False means a wrong type only. A missing key and an explicit null both succeed and leave out
// untouched, so the caller's nullopt stands.
bool read_optional_text(const Plain& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<RecentVault> read_recent(const Plain& e) {
  if (!e.is_object()) return std::nullopt;
  auto path = e.find("path");
  auto name = e.find("name");
  auto opened = e.find("openedAt");
  if (path == e.end() || !path->is_string()) return std::nullopt;
  if (name == e.end() || !name->is_string()) return std::nullopt;
  // The parser stores -1 as signed, and 1.0 or a number above 64 bits as floating point, so this
  // one test refuses all three.
  if (opened == e.end() || !opened->is_number_unsigned()) return std::nullopt;
  return RecentVault{path->get<std::string>(), name->get<std::string>(), opened->get<uint64_t>()};
}

// Standard JSON escapes; characters outside ASCII are written as themselves.
std::string quoted(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string quoted_or_null(const std::optional<std::string>& s) { return s ? quoted(*s) : "null"; }

}  // namespace

std::optional<AppConfig> parse_app_config(std::string_view text) {
  // The JSON library skips a leading byte order mark by itself, so the mark has to be refused
  // before parsing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || !is_valid_utf8(text)) return std::nullopt;

  // The reader keeps the last of two equal keys; a file with one is invalid.
  bool duplicate = false;
  // One key set per open object, innermost last, so the same key in two different objects is no
  // duplicate.
  std::vector<std::set<std::string>> seen;
  auto watch = [&](int, Plain::parse_event_t event, Plain& parsed) {
    switch (event) {
      case Plain::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Plain::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Plain::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    // Returning false would drop the value from the result.
    return true;
  };
  Plain doc = Plain::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate || !doc.is_object()) return std::nullopt;

  AppConfig config;
  if (!read_optional_text(doc, "last_vault", config.last_vault)) return std::nullopt;
  if (!read_optional_text(doc, "server_url", config.server_url)) return std::nullopt;
  bool has_root = doc.contains("vaults_root");
  bool has_old_root = doc.contains("workspace_root");
  // Presence alone counts here, so the pair is refused even when one of them is null.
  if (has_root && has_old_root) return std::nullopt;
  if (!read_optional_text(doc, has_old_root ? "workspace_root" : "vaults_root", config.vaults_root)) {
    return std::nullopt;
  }
  if (auto it = doc.find("recent_vaults"); it != doc.end()) {
    // Unlike the text settings, a null list is refused.
    if (!it->is_array()) return std::nullopt;
    for (const auto& e : *it) {
      auto entry = read_recent(e);
      if (!entry) return std::nullopt;
      config.recent_vaults.push_back(std::move(*entry));
    }
  }
  return config;
}

// Keys the parser ignored are not written back, and a root read from "workspace_root" comes out as
// "vaults_root".
std::string serialize_app_config(const AppConfig& c) {
  std::string out = "{\n";
  out += "  \"last_vault\": " + quoted_or_null(c.last_vault) + ",\n";
  out += "  \"recent_vaults\": ";
  if (c.recent_vaults.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < c.recent_vaults.size(); ++i) {
      const RecentVault& r = c.recent_vaults[i];
      out += "    {\n";
      out += "      \"path\": " + quoted(r.path) + ",\n";
      out += "      \"name\": " + quoted(r.name) + ",\n";
      out += "      \"openedAt\": " + std::to_string(r.opened_at) + "\n";
      out += i + 1 < c.recent_vaults.size() ? "    },\n" : "    }\n";
    }
    out += "  ]";
  }
  out += ",\n";
  out += "  \"server_url\": " + quoted_or_null(c.server_url) + ",\n";
  out += "  \"vaults_root\": " + quoted_or_null(c.vaults_root) + "\n";
  out += "}";
  return out;
}

Result<fs::path> app_config_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative value is passed over and HOME is tried instead.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else if (home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return fail("no config dir: neither XDG_CONFIG_HOME nor HOME is set");
  }
  fs::path dir = base / kAppIdentifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return dir;
}

Result<fs::path> app_config_path() {
  auto dir = app_config_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / "config.json";
}

AppConfig load_app_config() {
  auto path = app_config_path();
  if (!path) return {};
  auto bytes = read_file_bytes(*path);
  if (!bytes) return {};
  return parse_app_config(*bytes).value_or(AppConfig{});
}

Status save_app_config(const AppConfig& config) {
  auto path = app_config_path();
  if (!path) return std::move(path).take_error();
  return write_file_atomic(*path, serialize_app_config(config));
}

// The lock covers threads of this process only. Callers must keep the returned object alive until
// their save is done, and must not call record_opened_vault meanwhile, since the mutex is not
// recursive.
std::unique_lock<std::mutex> lock_app_config() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

Status record_opened_vault(const VaultInfo& info) {
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  config.last_vault = info.path;
  // Removing the old entry first makes a reopened vault move to the front: B, A becomes A, B.
  // Paths are compared as exact text.
  std::erase_if(config.recent_vaults, [&](const RecentVault& r) { return r.path == info.path; });
  config.recent_vaults.insert(config.recent_vaults.begin(), RecentVault{info.path, info.name, unix_millis_now()});
  // Cuts from the back, where the oldest entries are.
  if (config.recent_vaults.size() > kMaxRecentVaults) config.recent_vaults.resize(kMaxRecentVaults);
  return save_app_config(config);
}

std::optional<std::string> read_server_url() { return load_app_config().server_url; }

}  // namespace corvelle
