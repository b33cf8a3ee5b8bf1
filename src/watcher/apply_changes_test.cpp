/*
 * Checks how changed paths become reported kinds and index removals. The first test feeds
 * classify_change a path and a disk state directly, so it needs no files. The second lets
 * classify_batch read the states from a temporary vault, then compares the resulting order and
 * payload.
 */
#include "watcher/apply_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// The kind and the index effect are checked separately because they vary independently: a "tree"
// entry leaves the index when the path is missing, but not when it exists.
TEST(ClassifyTest, KindAndIndexEffectByPathAndDiskState) {
  struct Case {
    const char* rel;
    PathState state;
    const char* kind;  // nullptr: never reported
    bool leaves_index;
  };
  const std::vector<Case> cases = {
      {"a.md", PathState::RegularFile, "modified", false},
      {"Notes/X.MD", PathState::RegularFile, "modified", false},
      {"a.Md", PathState::RegularFile, "modified", false},
      {"a.md", PathState::Missing, "removed", true},
      {"folder.md", PathState::OtherKind, "removed", true},  // a folder named like a note
      {".md", PathState::Missing, nullptr, false},
      {"md", PathState::RegularFile, "tree", false},
      // Every kind that syncs as a note is reported like one.
      {"a.mdx", PathState::RegularFile, "modified", false},
      {"Plans/road.TXT", PathState::RegularFile, "modified", false},
      {"board.canvas", PathState::Missing, "removed", true},
      {"page.html", PathState::RegularFile, "modified", false},
      {"x.markdown", PathState::RegularFile, "modified", false},
      {"notes.md.bak", PathState::RegularFile, "tree", false},
      {"v1.txt/readme", PathState::RegularFile, "tree", false},
      {"Notes", PathState::OtherKind, "tree", false},
      {"Notes", PathState::Missing, "tree", true},
      {"attachments/p.png", PathState::RegularFile, "tree", false},
      {"attachments/p.png", PathState::Missing, "tree", true},
      {"", PathState::OtherKind, nullptr, false},
      {".context/index.sqlite", PathState::RegularFile, nullptr, false},
      {"docs/node_modules/a.md", PathState::RegularFile, nullptr, false},
      {"Notes/.a.md.tmp", PathState::Missing, nullptr, false},
  };
  for (const auto& c : cases) {
    auto got = classify_change(c.rel, c.state);
    if (!c.kind) {
      EXPECT_FALSE(got) << c.rel;
      // An unreported path yields no value, so the comparisons below would read an empty optional.
      continue;
    }
    ASSERT_TRUE(got) << c.rel;
    EXPECT_EQ(got->kind, c.kind) << c.rel;
    EXPECT_EQ(got->leaves_index, c.leaves_index) << c.rel;
  }
}

TEST(ClassifyTest, BatchReadsTheDiskAtFlushTimeAndSortsByPathThenKind) {
  TempDir vault;
  const fs::path v = vault.path();
  write_text(v / "b.md", "recreated");  // deleted and written again: a change
  // A folder with a note's name: no regular file is there, so it is reported as removed although
  // it exists.
  fs::create_directories(v / "dir.md");
  write_text(v / "attachments/p.png", "x");
  // Nine paths go in and six come out: the root, the .context file and the path outside the vault
  // are dropped. The set has no order of its own, so the order checked below comes from the sort.
  const std::unordered_set<std::string> batch = {
      (v / "b.md").native(),
      (v / "gone.md").native(),  // created and deleted again: removed
      (v / "dir.md").native(),
      (v / "attachments/p.png").native(),
      (v / "Old").native(),
      v.native(),
      (v / ".context/index.sqlite-wal").native(),
      (v.parent_path() / "elsewhere.md").native(),
      // Two spellings of one relative path (a component that is not UTF-8
      // is left out of it): ordered by kind.
      (v / "\xFF" / "b.md").native(),
  };
  auto changes = classify_batch(v, batch);
  Json payload = files_changed_payload(changes);
  // Paths compare by byte, so "Old" precedes "attachments" because capitals sort before small
  // letters. The two b.md entries tie on path, and "modified" sorts before "removed". No moves
  // were passed, yet the "moves" array is still present.
  EXPECT_EQ(payload.dump(), R"({"changes":[{"path":"Old","kind":"tree"},{"path":"attachments/p.png","kind":"tree"},)"
                            R"({"path":"b.md","kind":"modified"},{"path":"b.md","kind":"removed"},)"
                            R"({"path":"dir.md","kind":"removed"},{"path":"gone.md","kind":"removed"}],"moves":[]})");
  // The payload does not carry the index effect, so it is compared here in the same sorted order.
  // Old is true because it is missing and may have been a folder with notes in it; p.png is false
  // because it exists.
  std::vector<bool> leaving;
  for (const auto& c : changes) leaving.push_back(c.what.leaves_index);
  EXPECT_EQ(leaving, (std::vector<bool>{true, false, false, true, true, true}));
}

}  // namespace
}  // namespace corvelle
