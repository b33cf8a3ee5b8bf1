// Vault path confinement. Whatever path the front end sends, a resolved path
// lies inside the vault (also on disk, in a real vault folder) and holds no
// "." or ".."; whatever path the disk names, its vault-relative form holds no
// ".." and resolves back inside the vault.
//
// Input: the first byte picks the vault root's spelling and whether the rest
// is also tried below the vault; the rest is the path.
#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/vault_paths.h"
#include "fuzz_support.h"
#include "util/utf8.h"

namespace fs = std::filesystem;
using corvelle::fuzz::expect;

namespace {

struct Vault {
  fs::path folder;              // the real folder, canonical
  std::vector<fs::path> roots;  // ways a caller may spell it
};

const Vault& vault() {
  static const Vault v = [] {
    Vault out;
    std::error_code ec;
    out.folder = fs::canonical(corvelle::fuzz::make_temp_folder("corvelle-fuzz-vault"), ec);
    expect(!ec, "the vault folder has a canonical path");
    fs::create_directories(out.folder / "Notes" / "Sub", ec);
    expect(!ec, "the vault's folders can be made");
    const std::string f = out.folder.native();
    out.roots = {f, f + "/", f + "//", f + "/.", f + "/Notes/..", f + "/Notes"};
    return out;
  }();
  return v;
}

std::vector<std::string_view> segments(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The components of an absolute path by the standard library's own
// normalisation, which serves as the second opinion here.
std::vector<std::string> std_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& c : p.lexically_normal()) {
    if (c.native() != "/" && !c.empty()) out.push_back(c.native());
  }
  return out;
}

bool std_inside(const fs::path& root, const fs::path& p) {
  if (!root.is_absolute() || !p.is_absolute()) return false;
  auto r = std_components(root), q = std_components(p);
  if (q.size() < r.size()) return false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != q[i]) return false;
  }
  return true;
}

bool clean_absolute(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
  if (p.size() > 1 && p.back() == '/') return false;
  if (p.find("//") != std::string_view::npos) return false;
  for (auto s : segments(p)) {
    if (s == "." || s == "..") return false;
  }
  return true;
}

void check_resolve(const fs::path& root, std::string_view rel) {
  const fs::path norm_root = corvelle::normalize_lexically(root);
  auto resolved = corvelle::resolve_in_vault(root, rel);
  bool absolute = !rel.empty() && rel.front() == '/';
  bool climbs = false;
  for (auto s : segments(rel)) climbs = climbs || s == "..";
  if (absolute) {
    expect(!resolved && resolved.error() == "absolute paths are not allowed", "an absolute path is refused", rel);
    return;
  }
  if (climbs) {
    expect(!resolved && resolved.error() == "path traversal ('..') is not allowed", "a '..' segment is refused", rel);
    return;
  }
  if (rel.find('\0') != std::string_view::npos) {
    // The OS would read the path only up to the NUL.
    expect(!resolved && resolved.error() == "path contains a NUL byte", "a NUL byte is refused", rel);
    return;
  }
  expect(bool(resolved), "a relative path without '..' resolves", rel);
  const std::string& out = resolved->native();
  expect(clean_absolute(out), "a resolved path is absolute with no '.', '..' or empty segment", out);
  expect(std_inside(norm_root, *resolved), "a resolved path lies inside the vault", out);

  // Exactly the root followed by the path's names.
  std::string want = norm_root.native();
  for (auto s : segments(rel)) {
    if (s == ".") continue;
    if (want.back() != '/') want += '/';
    want += s;
  }
  expect(out == want, "a resolved path is the root joined with the path's names", out);

  // On disk: nothing in the vault is a link, so the real location is inside too.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(*resolved, ec);
  if (!ec) expect(std_inside(vault().folder, real), "a resolved path lies inside on disk", real.native());

  auto back = corvelle::vault_relative_path(root, *resolved);
  expect(bool(back), "a resolved path is inside by vault_relative_path", out);
  std::string want_rel;
  for (auto s : segments(rel)) {
    if (s == "." || !corvelle::is_valid_utf8(s)) continue;
    if (!want_rel.empty()) want_rel += '/';
    want_rel += s;
  }
  expect(*back == want_rel, "a resolved path gives back its relative path", *back);
}

void check_relative(const fs::path& root, const fs::path& path) {
  auto rel = corvelle::vault_relative_path(root, path);
  bool inside = std_inside(root, path);
  if (!rel) {
    expect(rel.error() == "path is outside the vault", "the only refusal is the outside text", rel.error());
    expect(!inside, "a path inside the vault is not refused", path.native());
    return;
  }
  expect(inside, "a path outside the vault is refused", path.native());
  const std::string& r = *rel;
  expect(corvelle::is_valid_utf8(r), "a vault-relative path is UTF-8", r);
  expect(r.empty() || (r.front() != '/' && r.back() != '/' && r.find("//") == std::string::npos),
         "a vault-relative path has no leading, trailing or doubled '/'", r);
  for (auto s : segments(r)) expect(s != "." && s != "..", "a vault-relative path holds no '.' or '..'", r);

  // A path on disk never holds a NUL; one that does is refused on the way back in.
  if (r.find('\0') != std::string::npos) return;
  auto again = corvelle::resolve_in_vault(root, r);
  expect(bool(again), "a vault-relative path resolves", r);
  expect(std_inside(corvelle::normalize_lexically(root), *again), "it resolves inside the vault", again->native());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Vault& v = vault();
  const uint8_t pick = data[0];
  const fs::path& root = v.roots[pick % v.roots.size()];
  std::string_view text = corvelle::fuzz::as_text(data + 1, size - 1);

  check_resolve(root, text);
  fs::path n = corvelle::normalize_lexically(fs::path(std::string(text)));
  expect(corvelle::normalize_lexically(n) == n, "normalising twice changes nothing", n.native());

  check_relative(root, fs::path(std::string(text)));
  if (pick & 0x80) check_relative(root, fs::path(v.folder.native() + "/" + std::string(text)));
  return 0;
}
