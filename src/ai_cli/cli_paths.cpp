/*
 * Keeps the hand-picked tool paths as one JSON object in the configuration folder, with loading
 * turning each failure into an empty map and saving reporting it to the caller.
 */
#include "ai_cli/cli_paths.h"

#include <nlohmann/json.hpp>

#include "commands/app_config.h"
#include "util/atomic_file.h"

namespace corvelle {
namespace fs = std::filesystem;

Result<fs::path> cli_paths_file() {
  auto dir = app_config_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / "ai-cli-paths.json";
}

std::optional<CliPaths> parse_cli_paths(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value, which the next line
  // tests.
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  CliPaths paths;
  for (const auto& [key, value] : doc.items()) {
    // One value of another type rejects the whole file.
    if (!value.is_string()) return std::nullopt;
    paths[key] = value.get<std::string>();
  }
  return paths;
}

CliPaths load_cli_paths() {
  auto file = cli_paths_file();
  if (!file) return {};
  auto bytes = read_file_bytes(*file);
  if (!bytes) return {};
  return parse_cli_paths(*bytes).value_or(CliPaths{});
}

Status save_cli_paths(const CliPaths& paths) {
  auto file = cli_paths_file();
  if (!file) return std::move(file).take_error();
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : paths) doc[key] = value;
  std::string text;
  try {
    // The text is built in full before the write, so a failure here leaves the old file untouched.
    text = doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());  // a key or value that is not UTF-8
  }
  return write_file_atomic(*file, text);
}

}  // namespace corvelle
