/*
 * Lists vault folders for the tree view, as nested Json for the whole vault or as ready JSON text
 * for single folders. collect_folder does the reading, filtering and sorting for both forms, so
 * they agree on entries and order; the two writers must also agree on keys. Commands enter the
 * vault and confine the path before they list anything. A folder that cannot be read comes out
 * empty instead of failing the listing.
 */
#include "commands/tree.h"

#include <sys/stat.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <vector>

#include "commands/dir_walk.h"
#include "commands/path_args.h"
#include "commands/vault_paths.h"
#include "dispatch/json_text.h"
#include "state/vault_guard.h"
#include "state/vault_info.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

uint64_t millis_since_epoch(int64_t sec, int64_t nsec) {
  // Times before 1970 become 0, as the result is unsigned. Fractions are cut, not rounded: 1 s and
  // 500999999 ns give 1500.
  if (sec < 0) return 0;
  return static_cast<uint64_t>(sec) * 1000 + static_cast<uint64_t>(nsec / 1000000);
}

// Full Unicode lower-casing in the root locale (final sigma included), so
// the order is the same on every machine. Plain ASCII, by far the usual
// name, lower-cases the same without the case map.
std::string lower_case(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out = text;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Opened once per thread and closed when the thread ends, so that threads do not share a map. If
  // it cannot be opened, the name serves as its own key.
  static thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                               &ucasemap_close);
  if (!map) return text;
  // Lower-casing can lengthen a text: "İ" grows from 2 to 3 bytes, so nine of them need 27 bytes
  // where 18 + 8 = 26 are set aside. The call then reports the length it needs, and the second
  // attempt has exactly that room.
  std::string out(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    // Sorting by the unchanged name is better than losing the entry over its key.
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return text;
}

// An entry between reading and output. The key is stored so that lower-casing happens once per
// entry and not in each comparison of the sort.
struct Listed {
  std::string key;  // lower-cased name, compared as bytes
  std::string name;
  std::string path;
  uint64_t modified = 0;
  bool is_dir = false;
  Json children;  // a folder's listing when walked deeper
  bool loaded = true;
};

// Keys in the order the front end's records use.
Json node(std::string name, std::string path, bool is_dir, Json children, bool loaded, uint64_t modified) {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(7);
  // The id is a copy of the path and has to be set before the path is moved away below.
  j["id"] = path;
  j["name"] = std::move(name);
  j["path"] = std::move(path);
  j["isDir"] = is_dir;
  j["children"] = std::move(children);
  j["childrenLoaded"] = loaded;
  j["modified"] = modified;
  return j;
}

void sort_by_name(std::vector<Listed>& group) {
  // Names that differ in case alone, such as "A.md" and "a.md", have equal keys; the stable sort
  // keeps them in the order list_dir gave.
  std::stable_sort(group.begin(), group.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
}

// One folder's entries as the tree lists them: folders first, then files,
// each group in tree-name order.
std::vector<Listed> collect_folder(const fs::path& dir, const std::string& rel, bool recurse) {
  std::vector<Listed> folders, files;
  auto entries = list_dir(dir);
  if (entries) {
    for (const DirEntry& e : *entries) {
      // An entry that could not be examined is dropped by itself; the rest of the folder is still
      // listed.
      if (!e.error.empty() || is_ignored_name(e.name)) continue;
      // Links are left out whatever they point to, so the recursive walk cannot leave the vault or
      // run in circles through one.
      if (e.type == EntryType::Link) continue;
      // Applies at the vault root and to this exact spelling: "Notes/attachments" and a root
      // folder "Attachments" are listed.
      if (rel.empty() && e.type == EntryType::Folder && e.name == "attachments") continue;
      bool folder = e.type == EntryType::Folder;
      // The text sent out must be valid UTF-8, so odd bytes are replaced in it. The walk below
      // joins the raw e.name instead, as the replaced name would not be found on disk.
      std::string name = utf8_lossy(e.name);
      if (!folder && !(e.type == EntryType::File && has_tree_extension(name))) continue;
      std::string path = rel.empty() ? name : rel + "/" + name;
      uint64_t modified = millis_since_epoch(e.mtime_sec, e.mtime_nsec);
      std::string key = lower_case(name);
      if (folder) {
        // Without recursion a folder gets an empty list and loaded = false, which tells "not read
        // yet" apart from a folder that was read and is empty.
        Json children = recurse ? list_tree_folder(dir / e.name, path, true) : Json::array();
        folders.push_back({std::move(key), std::move(name), std::move(path), modified, true, std::move(children), recurse});
      } else {
        files.push_back({std::move(key), std::move(name), std::move(path), modified, false, nullptr, true});
      }
    }
  }
  sort_by_name(folders);
  sort_by_name(files);
  folders.reserve(folders.size() + files.size());
  std::move(files.begin(), files.end(), std::back_inserter(folders));
  return folders;
}

void append_bool(std::vector<uint8_t>& out, bool value) { append_json_raw(out, value ? "true" : "false"); }

Result<Json> list_tree_command(const Args& args, CommandContext& ctx) {
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  return vault_tree(vault->root);
}

Result<Json> list_children_command(const Args& args, CommandContext& ctx) {
  // Read before the vault is entered, so a malformed path is reported even when the epoch is wrong
  // too.
  auto path = path_arg(args, "path");
  if (!path) return std::move(path).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto dir = resolve_in_vault(vault->root, *path);
  if (!dir) return std::move(dir).take_error();
  // The caller's own path text becomes the prefix of the children's paths: "Notes" gives
  // "Notes/a.md", and an empty path lists the root.
  return json_text_result(list_tree_folder_text(*dir, *path));
}

// Several folders in one answer, each exactly as list_children lists it: a
// refresh re-lists every loaded folder, and one call for all of them costs
// far less than a request per folder. A path the vault refuses gets its error
// in place of a listing; the others are listed all the same.
Result<Json> list_folders_command(const Args& args, CommandContext& ctx) {
  auto paths = args.required<std::vector<std::string>>("paths");
  if (!paths) return std::move(paths).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  std::vector<uint8_t> out;
  out.push_back('[');
  for (size_t i = 0; i < paths->size(); ++i) {
    const std::string& path = (*paths)[i];
    if (i > 0) out.push_back(',');
    append_json_raw(out, R"({"path":)");
    // The path is sent back as it was given, so that the caller can match answers to requests.
    append_json_string(out, path);
    // path_arg would fail the whole command; testing for NUL here keeps the error with the one
    // path it concerns.
    Result<fs::path> dir = path.find('\0') != std::string::npos ? Result<fs::path>(fail("path contains a NUL character"))
                                                                 : resolve_in_vault(vault->root, path);
    if (dir) {
      append_json_raw(out, R"(,"children":)");
      std::vector<uint8_t> listing = list_tree_folder_text(*dir, path);
      out.insert(out.end(), listing.begin(), listing.end());
    } else {
      append_json_raw(out, R"(,"error":)");
      append_json_string(out, dir.error());
    }
    out.push_back('}');
  }
  out.push_back(']');
  return json_text_result(std::move(out));
}

}  // namespace

bool has_tree_extension(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kExtensions = {"md",  "markdown", "mdx",  "txt",  "html",
                                                                   "htm", "canvas",   "png",  "jpg",  "jpeg",
                                                                   "gif", "svg",      "webp", "avif", "pdf"};
  size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so ".md" is refused, as are "a" and
  // "a.". "notes.v2.MD" passes, since the last part counts and ASCII case does not.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

Json list_tree_folder(const fs::path& dir, const std::string& rel, bool recurse) {
  Json out = Json::array();
  auto& list = out.get_ref<Json::array_t&>();
  std::vector<Listed> listed = collect_folder(dir, rel, recurse);
  list.reserve(listed.size());
  for (auto& f : listed) {
    list.push_back(node(std::move(f.name), std::move(f.path), f.is_dir, std::move(f.children), f.loaded, f.modified));
  }
  return out;
}

// Writes the same records as list_tree_folder without recursion, but straight to text with no Json
// values in between. Key names, their order and the null children of files must stay in step with
// node().
std::vector<uint8_t> list_tree_folder_text(const fs::path& dir, const std::string& rel) {
  std::vector<Listed> listed = collect_folder(dir, rel, false);
  std::vector<uint8_t> out;
  size_t guess = 2;
  // A reservation to avoid regrowth, counting the path twice because it is also the id. The buffer
  // still grows if escapes or long values need more.
  for (const auto& f : listed) guess += 2 * f.path.size() + f.name.size() + 100;
  out.reserve(guess);
  out.push_back('[');
  for (size_t i = 0; i < listed.size(); ++i) {
    const Listed& f = listed[i];
    if (i > 0) out.push_back(',');
    append_json_raw(out, R"({"id":)");
    append_json_string(out, f.path);
    append_json_raw(out, R"(,"name":)");
    append_json_string(out, f.name);
    append_json_raw(out, R"(,"path":)");
    append_json_string(out, f.path);
    append_json_raw(out, R"(,"isDir":)");
    append_bool(out, f.is_dir);
    // Matches collect_folder without recursion, where a folder's children are an empty array and a
    // file's are null.
    append_json_raw(out, f.is_dir ? R"(,"children":[],"childrenLoaded":)" : R"(,"children":null,"childrenLoaded":)");
    append_bool(out, f.loaded);
    append_json_raw(out, R"(,"modified":)");
    append_json_raw(out, std::to_string(f.modified));
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

Json vault_tree(const fs::path& root) {
  uint64_t modified = 0;
  struct stat st;
  // If the root cannot be examined its time stays 0 and the tree is still returned.
  if (::stat(root.c_str(), &st) == 0) modified = millis_since_epoch(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The root has an empty id and path, so the paths of its children start without a slash.
  return node(vault_display_name(root), "", true, list_tree_folder(root, "", true), true, modified);
}

void add_tree_commands(CommandTable& table) {
  table.add("list_tree", CommandKind::Async, list_tree_command);
  table.add("list_children", CommandKind::Async, list_children_command);
  table.add("list_folders", CommandKind::Async, list_folders_command);
}

}  // namespace corvelle
