/*
 * Opens the vault left by a killed child and compares what the core's commands say about it with
 * what the disk scan put into `Findings`. The sets of notes and attachments found on disk are the
 * expected side, and every disagreement is added as one line to `violations`. Opening must come
 * first, then the tree, attachment list and index are compared, and the trial import runs last
 * because it changes the vault.
 */
#include "reopen.h"

#include <set>

#include "core_client.h"
#include "util/atomic_file.h"
#include "util/sha256.h"

namespace corvelle::crash {
namespace fs = std::filesystem;

namespace {

// Walks the tree depth first and collects file paths only; a folder contributes just its children.
// A node without "isDir" counts as a file, and anything that is not an object adds nothing.
void tree_files(const Json& node, std::set<std::string>& out) {
  if (!node.is_object()) return;
  if (!node.value("isDir", false)) out.insert(node.value("path", ""));
  if (node.contains("children") && node["children"].is_array()) {
    for (const Json& c : node["children"]) tree_files(c, out);
  }
}

std::string listed(const std::set<std::string>& s) {
  std::string out;
  for (const auto& x : s) out += (out.empty() ? "" : ", ") + x;
  return "[" + out + "]";
}

// Names the same set, or says how the two differ.
void same(const char* what, const std::set<std::string>& got, const std::set<std::string>& want, Findings& out) {
  if (got == want) return;
  std::set<std::string> extra, missing;
  for (const auto& g : got) {
    if (!want.count(g)) extra.insert(g);
  }
  for (const auto& w : want) {
    if (!got.count(w)) missing.insert(w);
  }
  // Both directions go into one violation: got {a, b} against want {b, c} reads "extra [a],
  // missing [c]".
  out.violations.push_back(std::string(what) + " differs from the disk: extra " + listed(extra) + ", missing " +
                           listed(missing));
}

// "unreadable" can never equal a SHA-256 in hex, so a file that cannot be read shows up as a hash
// mismatch in the callers.
std::string disk_sha(const fs::path& file) {
  auto bytes = read_file_bytes(file);
  return bytes ? sha256_hex(*bytes) : "unreadable";
}

// Imports every folder that holds a leftover into "zz-import" and checks
// that only the folders' real files came across; then removes the copy.
void check_import(CoreClient& core, const fs::path& vault, Findings& out) {
  // A set, so a folder holding several leftovers is imported once.
  std::set<std::string> folders;
  for (const auto& rel : out.leftovers) folders.insert(fs::path(rel).parent_path().generic_string());
  Json sources = Json::array();
  size_t expected_files = 0;
  for (const auto& f : folders) {
    sources.push_back((vault / f).string());
    // Adds 1 for a note directly in the folder: for folder "a", "a/n.md" counts and "a/b/n.md"
    // does not.
    for (const auto& n : out.notes) expected_files += fs::path(n).parent_path().generic_string() == f;
    for (const auto& a : out.attachments) expected_files += fs::path(a).parent_path().generic_string() == f;
  }
  Reply made = core.call("ensure_folder", {{"path", "zz-import"}});
  Reply r = core.call("import_paths", {{"dest", "zz-import"}, {"sources", sources}});
  if (!made.ok || !r.ok) {
    out.violations.push_back("import of the crashed folders failed: " + made.error() + r.error());
    return;
  }
  std::error_code ec;
  size_t copied = 0;
  // An iteration error ends the loop instead of throwing, and files it did not reach lower
  // `copied`.
  for (auto it = fs::recursive_directory_iterator(vault / "zz-import", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory()) continue;
    ++copied;
    if (it->path().filename().string().starts_with(".")) {
      out.violations.push_back("import brought in the temporary " + fs::relative(it->path(), vault).generic_string());
    }
  }
  // Both the files on disk and the number in the reply must match. The message prints the disk
  // count, so two equal numbers in it mean the reply was off.
  if (copied != expected_files || r.value.value("files", uint64_t{0}) != expected_files) {
    out.violations.push_back("import copied " + std::to_string(copied) + " files of " + std::to_string(expected_files));
  }
  Reply titles = core.call("list_note_titles");
  for (const Json& t : titles.value) {
    std::string p = t.value("path", "");
    if (fs::path(p).filename().string().starts_with(".")) out.violations.push_back("import indexed the temporary " + p);
  }
  Reply removed = core.call("delete_path", {{"path", "zz-import"}});
  if (!removed.ok) out.violations.push_back("cannot remove the import: " + removed.error());
}

}  // namespace

void check_reopened(const fs::path& vault, Findings& out) {
  CoreClient core;
  Reply opened = core.call("open_vault", {{"path", vault.string()}});
  if (!opened.ok) {
    out.violations.push_back("the vault does not open again: " + opened.error());
    return;
  }

  std::set<std::string> in_tree;
  Reply tree = core.call("list_tree");
  if (!tree.ok) out.violations.push_back("list_tree failed: " + tree.error());
  tree_files(tree.value, in_tree);
  // Only notes are expected here, so an attachment shown in the tree is reported as extra.
  same("the tree", in_tree, out.notes, out);

  Reply attachments = core.call("list_attachments");
  if (!attachments.ok) out.violations.push_back("list_attachments failed: " + attachments.error());
  std::set<std::string> in_list;
  for (const Json& a : attachments.value) {
    std::string rel = a.value("relPath", "");
    in_list.insert(rel);
    // Paths not found on disk are left to the set comparison below, which reports them as extra.
    if (out.attachments.count(rel) && a.value("sha256", "") != disk_sha(vault / rel)) {
      out.violations.push_back("list_attachments gives a stale hash for " + rel);
    }
  }
  same("the attachment list", in_list, out.attachments, out);

  // The index after the opening's rebuild: the same notes, each with the
  // hash of the text on disk.
  Reply titles = core.call("list_note_titles");
  if (!titles.ok) out.violations.push_back("list_note_titles failed: " + titles.error());
  std::set<std::string> in_index;
  for (const Json& t : titles.value) in_index.insert(t.value("path", ""));
  same("the index", in_index, out.notes, out);
  for (const auto& rel : out.notes) {
    Reply meta = core.call("get_note_meta", {{"path", rel}});
    // A note absent from the index was already named above; an object without a hash counts as a
    // mismatch.
    if (meta.ok && meta.value.is_object() && meta.value.value("sha256", "") != disk_sha(vault / rel)) {
      out.violations.push_back("the index holds another text of " + rel + " than the disk after the rebuild");
    }
  }

  // The imported copies would appear as extra files in the comparisons above if this ran earlier.
  if (!out.leftovers.empty()) check_import(core, vault, out);
}

}  // namespace corvelle::crash
