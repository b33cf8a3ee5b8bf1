/*
 * Works on paths as text and never asks the disk, so links are not resolved. Paths are split into
 * names, normalised and compared name by name, and resolve_in_vault and vault_relative_path
 * convert between vault-relative text and full paths on that base. The ignore tests apply to
 * single names or to the segments of a relative path.
 */
#include "commands/vault_paths.h"

#include <array>
#include <vector>

#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

struct Components {
  bool rooted = false;
  std::vector<std::string> names;  // may hold "." and ".."
};

// Host grammar on Linux: only "/" separates; empty components vanish.
Components split(std::string_view s) {
  Components c;
  c.rooted = !s.empty() && s.front() == '/';
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    // Empty pieces are skipped, so "a//b/" gives "a" and "b".
    if (j > i) c.names.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return c;
}

Components normalized(std::string_view s) {
  Components in = split(s);
  Components out;
  out.rooted = in.rooted;
  for (auto& name : in.names) {
    if (name == ".") continue;
    if (name == "..") {
      // With nothing left to drop, ".." vanishes: "/../a" becomes "/a" and "a/../../b" becomes
      // "b".
      if (!out.names.empty() && out.names.back() != "..") out.names.pop_back();
      continue;
    }
    out.names.push_back(std::move(name));
  }
  return out;
}

std::string render(const Components& c) {
  std::string out = c.rooted ? "/" : "";
  for (size_t i = 0; i < c.names.size(); ++i) {
    if (i) out += '/';
    out += c.names[i];
  }
  return out;
}

// Compares whole names, so "/home/ana/Vault2" is not below "/home/ana/Vault" although its text
// begins the same way.
bool starts_with(const Components& path, const Components& root) {
  if (path.rooted != root.rooted || path.names.size() < root.names.size()) return false;
  for (size_t i = 0; i < root.names.size(); ++i) {
    if (path.names[i] != root.names[i]) return false;
  }
  return true;
}

}  // namespace

fs::path normalize_lexically(const fs::path& path) { return render(normalized(path.native())); }

Result<fs::path> resolve_in_vault(const fs::path& root, std::string_view rel) {
  Components parts = split(rel);
  if (parts.rooted) return fail("absolute paths are not allowed");
  for (const auto& name : parts.names) {
    // Refused even where it would stay inside, as in "Notes/../Idea.md". This must run on the raw
    // parts, because normalising removes the "..".
    if (name == "..") return fail("path traversal ('..') is not allowed");
  }
  // The OS ends a path at its first NUL, so "..\0" would name the vault's parent.
  if (rel.find('\0') != std::string_view::npos) return fail("path contains a NUL byte");
  std::string joined = root.native();
  if (!rel.empty()) {
    // Without the separator, root "/v" and "a.md" would join to "/va.md".
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += rel;
  }
  Components full = normalized(joined);
  // The root is normalised too; a root such as "/home/./v/" would otherwise fail the comparison
  // with its own children.
  Components base = normalized(root.native());
  if (!starts_with(full, base)) return fail("resolved path escapes the vault");
  return fs::path(render(full));
}

Result<std::string> vault_relative_path(const fs::path& root, const fs::path& path) {
  Components base = normalized(root.native());
  Components full = normalized(path.native());
  if (!starts_with(full, base)) return fail("path is outside the vault");
  std::string out;
  // Starts after the root's names, so the root itself gives an empty text.
  for (size_t i = base.names.size(); i < full.names.size(); ++i) {
    if (!is_valid_utf8(full.names[i])) continue;
    if (!out.empty()) out += '/';
    out += full.names[i];
  }
  return out;
}

std::string join_rel_path(std::string_view parent, std::string_view name) {
  size_t first = parent.find_first_not_of('/');
  // A parent that is empty or all slashes adds nothing, and the name stands alone.
  if (first == std::string_view::npos) return std::string(name);
  size_t last = parent.find_last_not_of('/');
  // For "/Notes/" first is 1 and last is 5, so the 5 characters "Notes" are kept.
  std::string out(parent.substr(first, last - first + 1));
  out += '/';
  out += name;
  return out;
}

bool is_ignored_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kIgnored = {"dist",   "venv",        "build",       "target",
                                                               "vendor", "__pycache__", "node_modules"};
  // Must come before front(), which is undefined on an empty view.
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  for (auto ignored : kIgnored) {
    if (name == ignored) return true;
  }
  return false;
}

bool is_ignored_path(std::string_view rel) {
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    // Whole segments are tested, so "docs/build/x" is ignored and "docs/builds/x" is not; empty
    // segments are passed over.
    if (j > i && is_ignored_name(rel.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace corvelle
