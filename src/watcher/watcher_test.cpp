#include "watcher/watcher.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "index/index.h"
#include "index/lookups.h"
#include "testing/test_support.h"
#include "watcher/apply_changes.h"
#include "watcher/debounce.h"
#include "watcher/whole_vault.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingEvents;
using testing::TempDir;
using testing::write_text;

std::shared_ptr<SharedIndex> open_shared(const fs::path& root) {
  auto index = open_index(root);
  EXPECT_TRUE(index) << index.error();
  auto shared = std::make_shared<SharedIndex>(std::move(index).value());
  Status rebuilt = rebuild(shared->index, root);
  EXPECT_TRUE(rebuilt) << rebuilt.error();
  return shared;
}

std::vector<std::string> indexed_paths(SharedIndex& shared) {
  std::lock_guard lock(shared.mutex);
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(shared.index.db(), "SELECT path FROM notes ORDER BY path", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  return out;
}

using Change = std::pair<std::string, std::string>;  // path, kind

// Every change reported so far, in order, checked on each event name.
std::vector<Change> changes_of(const RecordingEvents& events) {
  std::vector<Change> out;
  for (const auto& e : events.events()) {
    EXPECT_EQ(e.name, "files-changed");
    EXPECT_FALSE(e.payload["changes"].empty());
    for (const auto& c : e.payload["changes"]) out.emplace_back(c["path"], c["kind"]);
  }
  return out;
}

bool reported(const RecordingEvents& events, const Change& change) {
  auto all = changes_of(events);
  return std::find(all.begin(), all.end(), change) != all.end();
}

// Waits until the change has been reported.
::testing::AssertionResult eventually(const RecordingEvents& events, const Change& change) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (reported(events, change)) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(10ms);
  }
  return ::testing::AssertionFailure() << "never reported: " << change.first << " " << change.second;
}

using Move = std::tuple<std::string, std::string, bool>;  // from, to, isDir

std::vector<Move> moves_of(const RecordingEvents& events) {
  std::vector<Move> out;
  for (const auto& e : events.events()) {
    for (const auto& m : e.payload["moves"]) out.emplace_back(m["from"], m["to"], m["isDir"]);
  }
  return out;
}

std::string id_at(SharedIndex& shared, const std::string& rel) {
  std::lock_guard lock(shared.mutex);
  auto id = note_id_by_path(shared.index, rel);
  EXPECT_TRUE(id) << id.error();
  return id && *id ? **id : std::string();
}

std::vector<std::string> backlink_paths(SharedIndex& shared, const std::string& id) {
  std::lock_guard lock(shared.mutex);
  auto links = backlinks_of(shared.index, id);
  EXPECT_TRUE(links) << links.error();
  std::vector<std::string> out;
  if (links) {
    for (const auto& b : *links) out.push_back(b.path);
  }
  return out;
}

struct Watched {
  TempDir vault;
  RecordingEvents events;
  AppHandle app;
  std::shared_ptr<SharedIndex> index;
  std::shared_ptr<WatcherHandle> watcher;

  void start() {
    app.events = &events;
    index = open_shared(vault.path());
    auto started = start_watcher(vault.path(), index, app);
    ASSERT_TRUE(started) << started.error();
    watcher = std::move(started).value();
  }
};

TEST(WatcherTest, KeepsTheIndexInStepWithWritesRenamesAndDeletes) {
  Watched w;
  const fs::path v = w.vault.path();
  write_text(v / "A/x.md", "# X");
  w.start();
  ASSERT_EQ(indexed_paths(*w.index), std::vector<std::string>{"A/x.md"});

  write_text(v / "A/y.md", "# Y");
  ASSERT_TRUE(eventually(w.events, {"A/y.md", "modified"}));
  EXPECT_EQ(indexed_paths(*w.index), (std::vector<std::string>{"A/x.md", "A/y.md"}));

  // Another program renames the folder: its notes move with it, and later
  // writes under the new name are seen.
  fs::rename(v / "A", v / "B");
  write_text(v / "B/z.md", "# Z");
  ASSERT_TRUE(eventually(w.events, {"B/z.md", "modified"}));
  ASSERT_TRUE(eventually(w.events, {"B/x.md", "modified"}));
  EXPECT_TRUE(reported(w.events, {"A", "tree"}));
  EXPECT_TRUE(reported(w.events, {"A/x.md", "removed"}));
  EXPECT_TRUE(reported(w.events, {"B", "tree"}));
  EXPECT_EQ(indexed_paths(*w.index), (std::vector<std::string>{"B/x.md", "B/y.md", "B/z.md"}));

  fs::remove_all(v / "B");
  ASSERT_TRUE(eventually(w.events, {"B/z.md", "removed"}));
  ASSERT_TRUE(eventually(w.events, {"B", "tree"}));
  EXPECT_TRUE(indexed_paths(*w.index).empty());

  for (const auto& [path, kind] : changes_of(w.events)) EXPECT_EQ(path.find(".context"), std::string::npos) << path;
}

// Another program's renames, each in one batch: a moved note keeps its
// identifier and its backlinks, and the event names the move beside the
// changes it has always listed.
TEST(WatcherTest, MovesByAnotherProgramKeepTheNotesIdentity) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> act;
    std::vector<Move> moves;
    std::vector<std::string> indexed;  // besides src.md
    const char* kept_at;               // where x's identifier is now, or nullptr: x is gone
  };
  const std::vector<Case> cases = {
      {"a note moved", [](const fs::path& v) { fs::rename(v / "A/x.md", v / "x.md"); }, {{"A/x.md", "x.md", false}},
       {"A/y.md", "x.md"}, "x.md"},
      {"a folder of notes moved", [](const fs::path& v) { fs::rename(v / "A", v / "B"); }, {{"A", "B", true}},
       {"B/x.md", "B/y.md"}, "B/x.md"},
      {"a to b to c",
       [](const fs::path& v) {
         fs::rename(v / "A/x.md", v / "b.md");
         fs::rename(v / "b.md", v / "A/c/x.md");
       },
       {{"A/x.md", "A/c/x.md", false}}, {"A/c/x.md", "A/y.md"}, "A/c/x.md"},
      {"a to b and back",
       [](const fs::path& v) {
         fs::rename(v / "A/x.md", v / "b.md");
         fs::rename(v / "b.md", v / "A/x.md");
       },
       {}, {"A/x.md", "A/y.md"}, "A/x.md"},
      {"moved, then the new one deleted",
       [](const fs::path& v) {
         fs::rename(v / "A/x.md", v / "b.md");
         fs::remove(v / "b.md");
       },
       {}, {"A/y.md"}, nullptr},
      {"moved out of the vault",
       [](const fs::path& v) { fs::rename(v / "A/x.md", v.parent_path() / (v.filename().native() + "-x.md")); },
       {}, {"A/y.md"}, nullptr},
  };
  for (const auto& c : cases) {
    Watched w;
    const fs::path v = w.vault.path();
    write_text(v / "A/x.md", "# X");
    write_text(v / "A/y.md", "# Y");
    write_text(v / "src.md", "see [[x]]");
    fs::create_directories(v / "A/c");
    w.start();
    const std::string id = id_at(*w.index, "A/x.md");
    ASSERT_FALSE(id.empty()) << c.what;
    ASSERT_EQ(backlink_paths(*w.index, id), std::vector<std::string>{"src.md"}) << c.what;

    c.act(v);
    write_text(v / "marker.md", "m");  // a later write: the batch of the move is in once this is
    ASSERT_TRUE(eventually(w.events, {"marker.md", "modified"})) << c.what;
    std::vector<std::string> indexed = c.indexed;
    indexed.push_back("marker.md");
    indexed.push_back("src.md");
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed_paths(*w.index), indexed) << c.what;
    EXPECT_EQ(moves_of(w.events), c.moves) << c.what;
    if (c.kept_at) {
      EXPECT_EQ(id_at(*w.index, c.kept_at), id) << c.what;
      EXPECT_EQ(backlink_paths(*w.index, id), std::vector<std::string>{"src.md"}) << c.what;
      EXPECT_TRUE(reported(w.events, {c.kept_at, "modified"})) << c.what;
    } else {
      EXPECT_TRUE(reported(w.events, {"A/x.md", "removed"})) << c.what;
    }
    w.watcher.reset();
  }
}

// Text and canvas notes reach sync as note changes; the index holds only
// markdown notes.
TEST(WatcherTest, EveryNoteKindIsReportedAsANoteButOnlyMarkdownIsIndexed) {
  Watched w;
  const fs::path v = w.vault.path();
  w.start();
  write_text(v / "plan.txt", "plan");
  write_text(v / "board.canvas", "{}");
  write_text(v / "n.md", "# N");
  ASSERT_TRUE(eventually(w.events, {"plan.txt", "modified"}));
  ASSERT_TRUE(eventually(w.events, {"board.canvas", "modified"}));
  ASSERT_TRUE(eventually(w.events, {"n.md", "modified"}));
  EXPECT_EQ(indexed_paths(*w.index), std::vector<std::string>{"n.md"});
  fs::rename(v / "n.md", v / "n.txt");  // leaves the index; sync still sees a note move
  ASSERT_TRUE(eventually(w.events, {"n.txt", "modified"}));
  EXPECT_TRUE(indexed_paths(*w.index).empty());
  EXPECT_EQ(moves_of(w.events), (std::vector<Move>{{"n.md", "n.txt", false}}));
}

// The app's own rename moves the rows under the index lock before the
// watcher sees the pair; the pair must not move them a second time.
TEST(WatcherTest, APairAlreadyAppliedToTheIndexLeavesItAlone) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "A/x.md", "# X");
  auto index = open_shared(v);
  const std::string id = id_at(*index, "A/x.md");
  {
    std::lock_guard lock(index->mutex);
    fs::rename(v / "A", v / "B");
    ASSERT_TRUE(rename_indexed_path(index->index, v, v / "A", v / "B"));
  }
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, {(v / "A").native(), (v / "B").native()},
                     {WatchMove{(v / "A").native(), (v / "B").native(), true}});
  EXPECT_EQ(id_at(*index, "B/x.md"), id);
  EXPECT_EQ(moves_of(events), (std::vector<Move>{{"A", "B", true}}));
}

// A folder another program moved, reported after the app has written a note
// at the folder's new place: that note keeps the identity the app gave it.
TEST(WatcherTest, ALateFolderPairLeavesANoteTheAppWroteAtItsDestination) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "A/x.md", "# X");
  auto index = open_shared(v);
  const std::string moved = id_at(*index, "A/x.md");
  fs::rename(v / "A", v / "B");
  write_text(v / "B/x.md", "# written by the app");
  {
    std::lock_guard lock(index->mutex);
    ASSERT_TRUE(index_note(index->index, v, v / "B/x.md"));
  }
  const std::string written = id_at(*index, "B/x.md");
  ASSERT_NE(written, moved);
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, {(v / "A").native(), (v / "A/x.md").native(), (v / "B").native(), (v / "B/x.md").native()},
                     {WatchMove{(v / "A").native(), (v / "B").native(), true}});
  EXPECT_EQ(id_at(*index, "B/x.md"), written);
  EXPECT_EQ(id_at(*index, "A/x.md"), "");
}

// The .md files on disk, as vault-relative paths in order.
std::vector<std::string> notes_on_disk(const fs::path& v) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(v); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".context") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".md") out.push_back(it->path().lexically_relative(v).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Checks whose identifier each path holds: a name in `before` (the
// identifiers notes had), or "new", which is none of them.
void expect_identities(SharedIndex& index, const char* what, const std::vector<std::pair<std::string, std::string>>& ids,
                       std::map<std::string, std::string>& before) {
  for (const auto& [rel, whose] : ids) {
    const std::string id = id_at(index, rel);
    if (whose == "new") {
      EXPECT_FALSE(id.empty()) << what << ": " << rel;
      for (const auto& [name, known] : before) EXPECT_NE(id, known) << what << ": " << rel << " has " << name << "'s";
    } else {
      EXPECT_EQ(id, before[whose]) << what << ": " << rel << " should be " << whose << "'s";
    }
  }
}

// Another program's moves reported only after the app has written since
// (the flush waited for the index lock, or the batch was still gathering):
// a note never ends with another note's identifier, and no row is left
// where no note is.
TEST(WatcherTest, ALatePairNeverGivesANoteAnotherNotesIdentity) {
  // Writes a note as a command does, disk and index under one hold of the
  // lock, and returns its identifier.
  using AppWrite = std::function<std::string(const std::string& rel, const std::string& text)>;
  struct Case {
    const char* what;
    std::function<void(const fs::path&, SharedIndex&, const AppWrite&)> act;
    std::vector<std::string> paths;  // what the watcher gathered
    std::vector<Move> moves;
    // path -> "x" or "y" (the note's identifier before), "app" (the
    // identifier the app's last write gave) or "new" (none of those)
    std::vector<std::pair<std::string, std::string>> ids;
  };
  const std::vector<Case> cases = {
      {"another program moved a note over one the app wrote",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         app("b.md", "# B");
         fs::rename(v / "A/x.md", v / "b.md");
       },
       {"A/x.md", "b.md"}, {{"A/x.md", "b.md", false}}, {{"b.md", "x"}, {"A/y.md", "y"}}},
      {"the app wrote at the moved note's new place",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         fs::rename(v / "A/x.md", v / "b.md");
         app("b.md", "# mine");
       },
       {"A/x.md", "b.md"}, {{"A/x.md", "b.md", false}}, {{"b.md", "app"}, {"A/y.md", "y"}}},
      {"the app wrote the moved note's very text at its new place",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         fs::rename(v / "A/x.md", v / "b.md");
         app("b.md", "# X");
       },
       {"A/x.md", "b.md"}, {{"A/x.md", "b.md", false}}, {{"b.md", "app"}, {"A/y.md", "y"}}},
      {"the app wrote one note of the moved folder, in the same words; the other still follows the move",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         fs::rename(v / "A", v / "B");
         app("B/x.md", "# X");
       },
       {"A", "B", "B/x.md"}, {{"A", "B", true}}, {{"B/x.md", "app"}, {"B/y.md", "y"}}},
      {"the app wrote into the old folder, which another program then removed",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         fs::rename(v / "A", v / "B");
         app("A/q.md", "# Q");
         fs::remove_all(v / "A");
       },
       {"A", "A/q.md", "B"}, {{"A", "B", true}}, {{"B/x.md", "x"}, {"B/y.md", "y"}}},
      {"the app's note in the old folder, removed, and another program's at its name in the new one",
       [](const fs::path& v, SharedIndex&, const AppWrite& app) {
         fs::rename(v / "A", v / "B");
         app("A/q.md", "# Q");
         write_text(v / "B/q.md", "# not Q");
         fs::remove_all(v / "A");
       },
       {"A", "A/q.md", "B", "B/q.md"}, {{"A", "B", true}}, {{"B/q.md", "new"}, {"B/x.md", "x"}}},
      {"the app moved its note away and wrote a new one where another program moved it from",
       [](const fs::path& v, SharedIndex& index, const AppWrite& app) {
         {
           std::lock_guard lock(index.mutex);
           fs::rename(v / "A/x.md", v / "b.md");
           ASSERT_TRUE(rename_indexed_path(index.index, v, v / "A/x.md", v / "b.md"));
         }
         app("A/x.md", "# new");
         fs::rename(v / "A/x.md", v / "c.md");
       },
       {"A/x.md", "b.md", "c.md"}, {{"A/x.md", "b.md", false}, {"A/x.md", "c.md", false}},
       {{"b.md", "x"}, {"c.md", "app"}, {"A/y.md", "y"}}},
  };
  for (const auto& c : cases) {
    TempDir vault;
    const fs::path v = vault.path();
    write_text(v / "A/x.md", "# X");
    write_text(v / "A/y.md", "# Y");
    auto index = open_shared(v);
    std::map<std::string, std::string> before{{"x", id_at(*index, "A/x.md")}, {"y", id_at(*index, "A/y.md")}};
    AppWrite app = [&](const std::string& rel, const std::string& text) {
      std::lock_guard lock(index->mutex);
      write_text(v / rel, text);
      EXPECT_TRUE(index_note(index->index, v, v / rel)) << c.what;
      auto id = note_id_by_path(index->index, rel);
      before["app"] = id && *id ? **id : "";
      return before["app"];
    };
    c.act(v, *index, app);
    std::unordered_set<std::string> paths;
    for (const auto& p : c.paths) paths.insert((v / p).native());
    std::vector<WatchMove> moves;
    for (const auto& [from, to, dir] : c.moves) moves.push_back(WatchMove{(v / from).native(), (v / to).native(), dir});
    add_folder_contents(v, index, paths);
    RecordingEvents events;
    AppHandle handle;
    handle.events = &events;
    apply_file_changes(v, index, handle, std::move(paths), moves);
    EXPECT_EQ(indexed_paths(*index), notes_on_disk(v)) << c.what;
    expect_identities(*index, c.what, c.ids, before);
  }
}

// The app saves a note by renaming a temporary file over it; another program
// moving the note right after, in the same batch, still moves the note: the
// pair names it, and it keeps its identifier.
TEST(WatcherTest, ANoteMovedJustAfterASaveIsStillAMove) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "A/x.md", "# X");
  auto index = open_shared(v);
  const std::string id = id_at(*index, "A/x.md");
  const fs::path temp = v / "A/.x.md.tmp";
  {
    std::lock_guard lock(index->mutex);
    write_text(temp, "# X, saved");
    fs::rename(temp, v / "A/x.md");
    ASSERT_TRUE(index_note(index->index, v, v / "A/x.md"));
  }
  fs::rename(v / "A/x.md", v / "b.md");
  PendingBatch batch;
  gather_message(batch, WatchMessage{{temp, v / "A/x.md"}, false, WatchEvent::Moved, false});
  gather_message(batch, WatchMessage{{v / "A/x.md", v / "b.md"}, false, WatchEvent::Moved, false});
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, std::move(batch.paths), batch.moves);
  EXPECT_EQ(moves_of(events), (std::vector<Move>{{"A/x.md", "b.md", false}}));
  EXPECT_EQ(id_at(*index, "b.md"), id);
  EXPECT_EQ(indexed_paths(*index), std::vector<std::string>{"b.md"});
}

// Moves of one batch that end over another note, where the index holds the
// moved note at a place other than where the reported move starts: the moved
// note keeps its identifier, the note it replaced is gone, and no note ever
// ends with another's.
TEST(WatcherTest, AMoveOverANoteFollowsTheMovedNoteFromWhereTheIndexHoldsIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&, SharedIndex&, PendingBatch&)> act;
    std::vector<std::pair<std::string, std::string>> ids;  // path -> "x", "y" or "new"
    std::vector<Move> moves;                               // as reported, in order
  };
  auto moved = [](PendingBatch& batch, const fs::path& from, const fs::path& to, bool dir) {
    fs::rename(from, to);
    gather_message(batch, WatchMessage{{from, to}, false, WatchEvent::Moved, dir});
  };
  const std::vector<Case> cases = {
      {"the app moved the note, another program moved it on over b and wrote a new one where it started",
       [&](const fs::path& v, SharedIndex& index, PendingBatch& batch) {
         {
           std::lock_guard lock(index.mutex);
           moved(batch, v / "A/x.md", v / "C/x.md", false);
           ASSERT_TRUE(rename_indexed_path(index.index, v, v / "A/x.md", v / "C/x.md"));
         }
         moved(batch, v / "C/x.md", v / "b.md", false);
         write_text(v / "A/x.md", "# new at the old name");
         gather_message(batch, WatchMessage{{v / "A/x.md"}, false, WatchEvent::Changed, false});
       },
       {{"b.md", "x"}, {"A/x.md", "new"}, {"A/y.md", "y"}},
       {{"C/x.md", "b.md", false}}},
      {"another program moved the folder, the note out of it over b, then the folder on",
       [&](const fs::path& v, SharedIndex&, PendingBatch& batch) {
         moved(batch, v / "A", v / "B", true);
         moved(batch, v / "B/x.md", v / "b.md", false);
         moved(batch, v / "B", v / "D", true);
       },
       {{"b.md", "x"}, {"D/y.md", "y"}},
       {{"A/x.md", "b.md", false}, {"A", "D", true}}},
  };
  for (const auto& c : cases) {
    TempDir vault;
    const fs::path v = vault.path();
    write_text(v / "A/x.md", "# X");
    write_text(v / "A/y.md", "# Y");
    write_text(v / "b.md", "# B, replaced");
    fs::create_directories(v / "C");
    auto index = open_shared(v);
    std::map<std::string, std::string> before{
        {"x", id_at(*index, "A/x.md")}, {"y", id_at(*index, "A/y.md")}, {"b", id_at(*index, "b.md")}};
    PendingBatch batch;
    c.act(v, *index, batch);
    add_folder_contents(v, index, batch.paths);
    RecordingEvents events;
    AppHandle app;
    app.events = &events;
    apply_file_changes(v, index, app, std::move(batch.paths), batch.moves);
    EXPECT_EQ(indexed_paths(*index), notes_on_disk(v)) << c.what;
    EXPECT_EQ(moves_of(events), c.moves) << c.what;
    expect_identities(*index, c.what, c.ids, before);
  }
}

// A note without a heading is titled by its file name: moved under another
// name, it keeps its identifier and takes the new name as its title.
TEST(WatcherTest, AMovedNoteWithoutAHeadingTakesItsNewName) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "x.md", "no heading here");
  auto index = open_shared(v);
  const std::string id = id_at(*index, "x.md");
  fs::create_directories(v / "N");
  fs::rename(v / "x.md", v / "N/renamed.md");
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, {(v / "x.md").native(), (v / "N/renamed.md").native()},
                     {WatchMove{(v / "x.md").native(), (v / "N/renamed.md").native(), false}});
  EXPECT_EQ(id_at(*index, "N/renamed.md"), id);
  std::lock_guard lock(index->mutex);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(index->index.db(), "SELECT title FROM notes WHERE id = ?1", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "renamed");
  sqlite3_finalize(stmt);
}

TEST(WatcherTest, ADroppedWatcherNeverEmitsAgain) {
  Watched w;
  w.start();
  write_text(w.vault / "a.md", "# A");
  w.watcher.reset();  // before the quiet time is over: the change is dropped
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(w.events.events().empty());
}

TEST(WatcherTest, DroppingWaitsForAFlushUnderWayAndNothingFollowsIt) {
  Watched w;
  w.start();
  std::unique_lock busy(w.index->mutex);  // the flush will wait for the index
  write_text(w.vault / "a.md", "# A");
  std::this_thread::sleep_for(800ms);  // quiet time long over: the flush is waiting

  auto dropped = std::async(std::launch::async, [&] {
    w.watcher.reset();
    return w.events.events().size();
  });
  EXPECT_EQ(dropped.wait_for(200ms), std::future_status::timeout) << "did not wait for the flush";
  busy.unlock();
  size_t at_return = dropped.get();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(w.events.events().size(), at_return) << "emitted after the watcher was dropped";
  EXPECT_EQ(at_return, 1u);
}

TEST(WatcherTest, AfterLostEventsTheWholeVaultIsReported) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "kept.md", "# Kept");
  write_text(v / "gone.md", "# Gone");
  write_text(v / "node_modules/x.md", "x");
  auto index = open_shared(v);
  fs::remove(v / "gone.md");
  write_text(v / "new.md", "# New");

  std::unordered_set<std::string> paths = {v.native()};
  add_whole_vault(v, index, paths);
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, paths);
  EXPECT_EQ(changes_of(events),
            (std::vector<Change>{{"gone.md", "removed"}, {"kept.md", "modified"}, {"new.md", "modified"}}));
  EXPECT_EQ(indexed_paths(*index), (std::vector<std::string>{"kept.md", "new.md"}));
}

TEST(WatcherTest, FoldersMovedInOutOrReplacedBringTheNotesBelowThem) {
  TempDir vault, outside;
  const fs::path v = vault.path();
  write_text(v / "A/x.md", "# X");
  write_text(v / "Gone/g.md", "# G");
  write_text(v / "node_modules/n.md", "n");
  auto index = open_shared(v);
  // Within one batch: A is renamed and a new A made in its place, a folder
  // of notes arrives from outside and another leaves. Only the folders
  // themselves have events.
  fs::rename(v / "A", v / "B");
  fs::create_directories(v / "A");
  write_text(outside / "In/sub/i.md", "# I");
  fs::rename(outside / "In", v / "In");
  fs::rename(v / "Gone", outside / "Gone");
  fs::rename(v / "node_modules", v / "Mods");

  std::unordered_set<std::string> paths;
  for (const char* rel : {"A", "B", "In", "Gone", "node_modules", "Mods"}) paths.insert((v / rel).native());
  add_folder_contents(v, index, paths);
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  apply_file_changes(v, index, app, paths);
  EXPECT_EQ(changes_of(events), (std::vector<Change>{{"A", "tree"},
                                                     {"A/x.md", "removed"},
                                                     {"B", "tree"},
                                                     {"B/x.md", "modified"},
                                                     {"Gone", "tree"},
                                                     {"Gone/g.md", "removed"},
                                                     {"In", "tree"},
                                                     {"In/sub", "tree"},
                                                     {"In/sub/i.md", "modified"},
                                                     {"Mods", "tree"},
                                                     {"Mods/n.md", "modified"}}));
  EXPECT_EQ(indexed_paths(*index), (std::vector<std::string>{"B/x.md", "In/sub/i.md", "Mods/n.md"}));
}

TEST(WatcherTest, ABatchReadsTheDiskOnlyOnceTheIndexIsItsOwn) {
  TempDir vault;
  const fs::path v = vault.path();
  auto index = open_shared(v);
  RecordingEvents events;
  AppHandle app;
  app.events = &events;
  std::unique_lock busy(index->mutex);  // a command is at work
  auto applied = std::async(std::launch::async, [&] { apply_file_changes(v, index, app, {(v / "n.md").native()}); });
  std::this_thread::sleep_for(200ms);
  // The command writes the note the batch names, and indexes it.
  write_text(v / "n.md", "# N");
  ASSERT_TRUE(index_note(index->index, v, v / "n.md"));
  auto id = note_id_by_path(index->index, "n.md");
  ASSERT_TRUE(id && *id);
  busy.unlock();
  applied.get();
  EXPECT_EQ(changes_of(events), (std::vector<Change>{{"n.md", "modified"}}));
  std::lock_guard lock(index->mutex);
  auto after = note_id_by_path(index->index, "n.md");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *id);
}

TEST(WatcherTest, ABatchThatFailsToEmitStillUpdatesTheIndex) {
  TempDir vault;
  auto index = open_shared(vault.path());
  write_text(vault / "a.md", "# A");
  RecordingEvents events;
  events.fail_with = "window gone";
  AppHandle app;
  app.events = &events;
  apply_file_changes(vault.path(), index, app, {(vault / "a.md").native(), (vault / ".git/HEAD").native()});
  EXPECT_EQ(indexed_paths(*index), std::vector<std::string>{"a.md"});
}

}  // namespace
}  // namespace corvelle
