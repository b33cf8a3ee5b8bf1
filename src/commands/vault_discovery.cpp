/*
 * Serves the commands that choose and list the vaults root and that test single folders by path.
 * The root lives in the app config, and a change to it is loaded, edited and saved under
 * lock_app_config so that the three steps act as one. The folder tests store nothing. In those
 * tests and in the listing, a missing folder shows as false, null or an empty list rather than as
 * an error.
 */
#include "commands/vault_discovery.h"

#include <cstdlib>
#include <system_error>

#include "commands/app_config.h"
#include "commands/fs_checks.h"
#include "commands/path_args.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

Json text(const fs::path& p) { return Json(path_text_lossy(p)); }

// The root is settled and saved inside the inner block, and the folder is made after the config
// lock is released. A folder that cannot be created therefore fails the call but leaves the root
// stored.
Result<Json> get_vaults_root(const Args&, CommandContext&) {
  fs::path root;
  {
    auto lock = lock_app_config();
    AppConfig config = load_app_config();
    if (config.vaults_root) {
      root = *config.vaults_root;
    } else {
      const char* home = std::getenv("HOME");
      // An empty HOME counts as unset; otherwise the default would become a path relative to the
      // working directory.
      if (!home || !*home) return fail("no home dir: HOME is not set");
      root = fs::path(home) / "Documents" / "Corvelle Vaults";
      config.vaults_root = path_text_lossy(root);
    }
    // Saved on every call; the default becomes permanent on first use.
    (void)save_app_config(config);
  }
  if (Status made = create_folders(root); !made) return std::move(made).take_error();
  return text(root);
}

// The config is loaded again under the lock, so a change another command saved in the meantime is
// not overwritten with stale values.
Status store_vaults_root(const fs::path& root) {
  auto lock = lock_app_config();
  AppConfig config = load_app_config();
  config.vaults_root = path_text_lossy(root);
  return save_app_config(config);
}

Result<Json> set_vaults_root(const Args& args, CommandContext&) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  // Created before it is stored, so a path that cannot become a folder never replaces the current
  // root.
  if (Status made = create_folders(*path); !made) return std::move(made).take_error();
  return null_result(store_vaults_root(*path));
}

Result<Json> pick_vaults_root(const Args&, CommandContext& ctx) {
  if (!ctx.app.dialogs) return fail("no dialog service");
  std::optional<fs::path> chosen = ctx.app.dialogs->pick_folder();
  // No choice is a normal outcome: the reply is null and the stored root stays as it was.
  if (!chosen) return Json(nullptr);
  if (Status made = create_folders(*chosen); !made) return std::move(made).take_error();
  if (Status saved = store_vaults_root(*chosen); !saved) return std::move(saved).take_error();
  return text(*chosen);
}

Result<Json> list_vaults_root_dirs(const Args&, CommandContext&) {
  Json out = Json::array();
  std::optional<std::string> root = load_app_config().vaults_root;
  // The default root is not tried here; until one is stored, the list is empty.
  if (!root) return out;
  std::error_code ec;
  fs::directory_iterator it(*root, ec), end;
  // A root that cannot be opened gives an empty list, and an error midway ends the loop with the
  // entries found so far.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (entry.filename().native().starts_with('.')) continue;
    // Links (the `current` link among them) are not vaults of the root.
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    out.push_back(text(fs::path(*root) / entry.filename()));
  }
  return out;
}

// The text after the last "." of a name; a leading dot alone starts no
// extension.
std::string_view extension_of(std::string_view name) {
  // "a.b.md" gives "md", while ".md" and "README" give an empty extension, and so does "a.".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z alone, whatever the locale, so "MD" equals "md" and bytes above ASCII must
    // match exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool is_markdown_name(std::string_view name) {
  std::string_view ext = extension_of(name);
  return equals_ascii_folded(ext, "md") || equals_ascii_folded(ext, "mdx") || equals_ascii_folded(ext, "markdown");
}

// A `.context` folder decides at once. Otherwise the direct children are scanned up to the first
// Markdown file; notes in subfolders do not count, and a folder that cannot be read is no vault.
bool is_vault_folder(const fs::path& path) {
  if (is_folder(path / ".context")) return true;
  std::error_code ec;
  fs::directory_iterator it(path, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // The entry's own type is tested, so neither a link to a note nor a folder named "a.md" makes
    // a vault.
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    if (is_markdown_name(it->path().filename().native())) return true;
  }
  return false;
}

Result<Json> is_vault(const Args& args, CommandContext&) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  return Json(is_vault_folder(*path));
}

Result<Json> folder_exists(const Args& args, CommandContext&) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  return Json(is_folder(*path));
}

Result<Json> peek_vault_config(const Args& args, CommandContext&) {
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  if (!is_folder(*path)) return Json(nullptr);
  auto bytes = read_file_bytes(fs::path(*path) / ".context" / "config.json");
  // The text is returned as it stands, without parsing. A missing or unreadable file and invalid
  // UTF-8 give the same null, so the caller cannot tell them apart.
  if (!bytes || !is_valid_utf8(*bytes)) return Json(nullptr);
  return Json(std::move(bytes).value());
}

}  // namespace

void add_vault_discovery_commands(CommandTable& table) {
  table.add("get_vaults_root", CommandKind::Sync, get_vaults_root);
  table.add("set_vaults_root", CommandKind::Sync, set_vaults_root);
  // Waits for the user, so it must not hold one of the few workers.
  table.add("pick_vaults_root", CommandKind::Blocking, pick_vaults_root);
  table.add("list_vaults_root_dirs", CommandKind::Sync, list_vaults_root_dirs);
  table.add("is_vault", CommandKind::Sync, is_vault);
  table.add("folder_exists", CommandKind::Sync, folder_exists);
  table.add("peek_vault_config", CommandKind::Sync, peek_vault_config);
}

}  // namespace corvelle
