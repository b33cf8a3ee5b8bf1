/*
 * Turns a tool kind into the command that starts it. require_cli looks up the saved path by name
 * and passes it to resolve_cli, which falls back to find_on_path; either result goes through
 * build_launch. For a .cmd file that step tries unwrap_shim, which reads the text, extracts the
 * script reference, confines it to the shim's folder and finds a node to run it. When one of those
 * steps fails, the file is launched as it is.
 */
#include "ai_cli/cli_locate.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// npm shims are a few hundred bytes; anything this big is not one.
constexpr std::uintmax_t kMaxShimBytes = 1 << 20;

// Changes A to Z alone, so the result does not depend on the locale and bytes of UTF-8 sequences
// pass unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool names_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

bool is_executable_file(const fs::path& p) { return names_regular_file(p) && ::access(p.c_str(), X_OK) == 0; }

// The quoted reference an npm shim makes to its script, relative to the
// shim's folder; group 1 is that relative path.
const pcre2_code* shim_pattern() {
  // Compiled once, on first use, and kept for the life of the process; a failed compile leaves
  // null, which the caller checks.
  static const pcre2_code* const code = [] {
    // Accepts both "%dp0%\x.js" and "%~dp0\x.js", and needs .js, .cjs or .mjs right before the
    // closing quote, so "%dp0%\lib.json" does not match.
    static const char kPattern[] = R"re("%~?dp0%?[\\/]+([^"%&|^<>]+?\.(?:c|m)?js)")re";
    int error = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error, &offset,
                         nullptr);
  }();
  return code;
}

std::optional<std::string> shim_script_reference(const std::string& text) {
  const pcre2_code* code = shim_pattern();
  if (!code) return std::nullopt;
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  if (!match) return std::nullopt;
  std::optional<std::string> out;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
  // 2 means the whole match and group 1 are set; ov[2] and ov[3] are the start and end offsets of
  // group 1.
  if (rc >= 2) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    out = text.substr(ov[2], ov[3] - ov[2]);
  }
  pcre2_match_data_free(match);
  return out;
}

std::optional<std::string> read_shim(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec || size > kMaxShimBytes) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The script's path under the shim's folder, when every component is a
// plain name: no root, no drive, no "." and no "..".
std::optional<fs::path> confined_script(const fs::path& folder, std::string rel) {
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (rel.empty() || rel.front() == '/') return std::nullopt;
  // Refuses a drive prefix such as "C:/x.js", which on Linux would otherwise pass as a folder
  // named "C:".
  if (rel.size() >= 2 && rel[1] == ':' && std::isalpha(static_cast<unsigned char>(rel[0]))) return std::nullopt;
  fs::path joined = folder;
  size_t start = 0;
  // Walks the components: "a//b.js" gives "a", "" and "b.js", and the empty one is skipped. The
  // check is on the text alone and does not resolve links.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) joined /= part;  // doubled slashes name nothing more
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return joined;
}

std::optional<CliLaunch> unwrap_shim(const fs::path& shim, std::string_view path_value) {
  auto text = read_shim(shim);
  if (!text) return std::nullopt;
  auto rel = shim_script_reference(*text);
  if (!rel) return std::nullopt;
  auto script = confined_script(shim.parent_path(), *rel);
  if (!script || !names_regular_file(*script)) return std::nullopt;
  // A node beside the shim wins over one on PATH, the same choice an npm shim makes when it runs.
  fs::path node = shim.parent_path() / "node";
  if (!is_executable_file(node)) {
    auto found = find_on_path("node", {""}, path_value);
    if (!found) return std::nullopt;
    node = *found;
  }
  // tool_path stays the shim, so callers still see the file that was found rather than node.
  return CliLaunch{node, {script->string()}, shim};
}

}  // namespace

std::string read_path_env() {
  const char* value = std::getenv("PATH");
  return value ? value : "";
}

std::vector<fs::path> split_path_list(std::string_view path_value) {
  std::vector<fs::path> dirs;
  size_t start = 0;
  // The <= lets the loop handle the empty text after a trailing colon; "/a:" gives "/a" and an
  // empty entry, which is dropped.
  while (start <= path_value.size()) {
    size_t colon = path_value.find(':', start);
    std::string_view entry = path_value.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (!entry.empty()) dirs.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return dirs;
}

bool is_cli_file_name(CliKind kind, std::string_view file_name) {
  std::string name(cli_name(kind));
  std::string folded = ascii_lower(file_name);
  return folded == name || folded == name + ".exe" || folded == name + ".cmd";
}

std::optional<fs::path> find_on_path(std::string_view name, const std::vector<std::string>& extensions,
                                     std::string_view path_value) {
  for (const fs::path& dir : split_path_list(path_value)) {
    for (const std::string& ext : extensions) {
      fs::path candidate = dir / (ext.empty() ? std::string(name) : std::string(name) + "." + ext);
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

CliLaunch build_launch(const fs::path& tool_path, std::string_view path_value) {
  if (ascii_lower(tool_path.extension().string()) == ".cmd") {
    if (auto launch = unwrap_shim(tool_path, path_value)) return *launch;
  }
  return CliLaunch{tool_path, {}, tool_path};
}

std::optional<CliLaunch> resolve_cli(CliKind kind, const std::optional<fs::path>& saved_path,
                                     std::string_view path_value) {
  // has_filename turns away "/" and paths ending in a slash. A saved path that no longer fits is
  // not an error; the PATH search below takes over.
  if (saved_path && saved_path->has_filename() && is_cli_file_name(kind, path_text_lossy(saved_path->filename())) &&
      names_regular_file(*saved_path)) {
    return build_launch(*saved_path, path_value);
  }
  if (auto found = find_on_path(cli_name(kind), {""}, path_value)) return build_launch(*found, path_value);
  return std::nullopt;
}

Result<CliLaunch> require_cli(CliKind kind, const CliPaths& saved_paths, std::string_view path_value) {
  std::optional<fs::path> saved;
  if (auto it = saved_paths.find(std::string(cli_name(kind))); it != saved_paths.end()) saved = fs::path(it->second);
  auto launch = resolve_cli(kind, saved, path_value);
  if (!launch) return fail(std::string(cli_name(kind)) + " is not installed or not on PATH.");
  return *launch;
}

}  // namespace corvelle
