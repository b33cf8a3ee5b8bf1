#include "watcher/apply_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "commands/vault_paths.h"
#include "index/index.h"
#include "util/utf8.h"
#include "watcher/note_kinds.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

PathState state_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathState::Missing;
  return S_ISREG(st.st_mode) ? PathState::RegularFile : PathState::OtherKind;
}

void log_failures(const char* what, const Result<IndexFailures>& result) {
  if (!result) return;  // a failure of the whole call is not reported
  for (const auto& [path, error] : *result) {
    std::fprintf(stderr, "[watcher] %s failed for %s: %s\n", what, path_text_lossy(path).c_str(), error.c_str());
  }
}

}  // namespace

std::optional<Classification> classify_change(std::string_view rel, PathState state) {
  if (rel.empty() || is_ignored_path(rel)) return std::nullopt;
  if (is_note_kind_path(rel)) {
    if (state == PathState::RegularFile) return Classification{"modified", false};
    return Classification{"removed", true};
  }
  return Classification{"tree", state == PathState::Missing};
}

std::vector<ClassifiedChange> classify_batch(const fs::path& root, const std::unordered_set<std::string>& paths) {
  std::vector<ClassifiedChange> out;
  for (const auto& native : paths) {
    fs::path path(native);
    auto rel = vault_relative_path(root, path);
    if (!rel || rel->empty() || is_ignored_path(*rel)) continue;
    auto what = classify_change(*rel, state_of(path));
    if (!what) continue;
    out.push_back(ClassifiedChange{std::move(path), std::move(rel).value(), std::move(*what)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ClassifiedChange& a, const ClassifiedChange& b) {
    if (a.rel != b.rel) return a.rel < b.rel;
    return a.what.kind < b.what.kind;
  });
  return out;
}

Json files_changed_payload(const std::vector<ClassifiedChange>& changes, const std::vector<HeldMove>& moves) {
  Json list = Json::array();
  for (const auto& c : changes) {
    Json entry;
    entry["path"] = c.rel;
    entry["kind"] = c.what.kind;
    list.push_back(std::move(entry));
  }
  Json moved = Json::array();
  for (const auto& m : moves) {
    Json entry;
    entry["from"] = m.from;
    entry["to"] = m.to;
    entry["isDir"] = m.is_dir;
    moved.push_back(std::move(entry));
  }
  Json payload;
  payload["changes"] = std::move(list);
  payload["moves"] = std::move(moved);
  return payload;
}

void apply_file_changes(const fs::path& root, const std::shared_ptr<SharedIndex>& index, AppHandle& app,
                        std::unordered_set<std::string> paths, const std::vector<WatchMove>& moves) {
  // The disk is read under the index lock as well. A command that moves a
  // note on disk and in the index under one hold of the lock is then seen
  // either before or after its move: a classification read before it and
  // applied after would remove the moved note and index it afresh, with a
  // new identifier.
  std::unique_lock<std::mutex> lock;
  if (index) lock = std::unique_lock(index->mutex);
  // The moves first: the notes they carry are then re-read at their new
  // paths under the identifiers they had, and the rows they leave behind go
  // with the removal of their old paths.
  std::unordered_set<std::string> rekeyed;  // read at their new paths just now
  std::vector<HeldMove> held = hold_moves(root, index ? &index->index : nullptr, moves, &rekeyed);
  std::vector<ClassifiedChange> changes = classify_batch(root, paths);
  if (changes.empty()) return;
  std::vector<fs::path> to_index, to_remove;
  for (const auto& c : changes) {
    // Text and canvas notes are reported like notes but not indexed.
    if (c.what.kind == "modified" && is_indexed_note_name(c.rel) && !rekeyed.count(c.rel)) to_index.push_back(c.path);
    if (c.what.leaves_index) to_remove.push_back(c.path);
  }
  if (index) {
    if (!to_index.empty()) log_failures("index", index_notes(index->index, root, to_index));
    if (!to_remove.empty()) log_failures("remove", remove_indexed_paths(index->index, root, to_remove));
    lock.unlock();
  }
  if (app.events) (void)app.events->emit("files-changed", files_changed_payload(changes, held));
}

}  // namespace corvelle
