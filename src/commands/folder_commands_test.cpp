/*
 * Drives the folder commands by name through a command harness, with a vault opened anew for each
 * test, and then compares the reply, the disk and the note ids held by the index. Notes that need
 * an index row are written through write_note, while files written or removed directly stand for
 * changes the index has not been told of. Error texts are compared in full, so rewording a message
 * in the commands breaks these tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/note_commands.h"
#include "commands/vault_test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class FolderCommands : public testing::VaultTest {
 protected:
  void SetUp() override { open_vault_or_fail(); }
  fs::path at(const std::string& rel) { return vault_ / rel; }
  // Goes through write_note rather than write_text, so that note_id finds a row straight away. The
  // ASSERT sits in a void helper and ends only the helper, not the test that called it.
  void note(const std::string& rel, const std::string& text = "# n\n") {
    ASSERT_TRUE(h_.call("write_note", {{"path", rel}, {"content", text}}).ok);
  }
};

TEST_F(FolderCommands, CreateFolderTakesTheNameAsGiven) {
  EXPECT_EQ(h_.call("create_folder", {{"parent", ""}, {"name", "A/B"}, {"expectedEpoch", nullptr}}).value, "A/B");
  EXPECT_TRUE(fs::is_directory(at("A/B")));
  // Slashes around the parent are dropped while the spaces in the name are kept: "/A/" and "
  // spaced " give "A/ spaced ".
  EXPECT_EQ(h_.call("create_folder", {{"parent", "/A/"}, {"name", " spaced "}}).value, "A/ spaced ");
  EXPECT_TRUE(fs::is_directory(at("A/ spaced ")));
  // A plain file takes a name just as a folder does, since the command asks only whether something
  // exists there.
  write_text(at("A/file"), "");
  for (const char* taken : {"B", "file"}) {
    EXPECT_EQ(h_.call("create_folder", {{"parent", "A"}, {"name", taken}}).error(),
              "a folder with that name already exists");
  }
}

TEST_F(FolderCommands, EnsureFolder) {
  fs::create_directories(at("Have"));
  EXPECT_EQ(h_.call("ensure_folder", {{"path", "Have"}}).value, Json(nullptr));
  EXPECT_EQ(h_.call("ensure_folder", {{"path", "x/y/z"}}).value, Json(nullptr));
  EXPECT_TRUE(fs::is_directory(at("x/y/z")));
  // The ignored-folder check runs before the path is resolved, so "../x" gets this refusal and not
  // the path traversal error. "/x" further down passes that check and is turned away by the
  // resolving step.
  for (const char* ignored : {"node_modules/x", ".git", "a/.cache/b", "../x"}) {
    EXPECT_EQ(h_.call("ensure_folder", {{"path", ignored}}).error(), "refusing to create a folder in an ignored dir")
        << ignored;
  }
  EXPECT_FALSE(fs::exists(at(".git")));
  EXPECT_EQ(h_.call("ensure_folder", {{"path", "/x"}}).error(), "absolute paths are not allowed");
}

TEST_F(FolderCommands, RenameMovesNotesAndFoldersKeepingTheirIds) {
  note("a.md");
  note("Dir/b.md");
  auto a = note_id("a.md");
  auto b = note_id("Dir/b.md");
  // The later comparisons prove that ids were kept only if there were ids to begin with.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(h_.call("rename_path", {{"from", "a.md"}, {"to", "New/Place/a2.md"}}).value, "New/Place/a2.md");
  EXPECT_EQ(note_id("New/Place/a2.md"), a);
  EXPECT_FALSE(note_id("a.md"));
  // "Moved" does not exist yet, so the rename has to create it, and the row of the note inside the
  // folder has to move along.
  EXPECT_EQ(h_.call("rename_path", {{"from", "Dir"}, {"to", "Moved/Dir"}}).value, "Moved/Dir");
  EXPECT_EQ(read_text(at("Moved/Dir/b.md")), "# n\n");
  EXPECT_EQ(note_id("Moved/Dir/b.md"), b);
}

TEST_F(FolderCommands, RenameMovesNothingOnDiskWhileTheIndexIsBusy) {
  // The watcher applies its batches under the index lock: a rename must
  // never be seen moved on disk but not yet in the index.
  note("a.md");
  auto id = note_id("a.md");
  ASSERT_TRUE(id);
  auto vault = vault_epoch_guard(h_.state, std::nullopt);
  ASSERT_TRUE(vault);
  std::unique_lock busy(vault->index->mutex);
  // The rename needs its own thread because it blocks on the mutex held here. The future is
  // destroyed before the lock and its destructor waits for the task, so leaving the test before
  // busy.unlock() would hang; a failed ASSERT in between would do that, a failed EXPECT does not.
  auto renamed = std::async(std::launch::async, [&] {
    return h_.call("rename_path", {{"from", "a.md"}, {"to", "b.md"}});
  });
  // Gives the rename time to reach the lock. A slow thread start can let a wrong order pass
  // unnoticed, but cannot fail a right one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(fs::exists(at("a.md"))) << "moved on disk while the index was busy";
  busy.unlock();
  EXPECT_EQ(renamed.get().value, "b.md");
  EXPECT_EQ(note_id("b.md"), id);
}

TEST_F(FolderCommands, RenameRefusals) {
  note("a.md", "mine");
  note("b.md", "theirs");
  // Unseen by the existence test; the no-replace rename keeps it.
  fs::create_symlink(tmp_ / "nowhere.md", at("dangling.md"));
  struct Case {
    const char* from;
    const char* to;
    const char* error;
  };
  // Renaming a note onto itself is refused like any other taken name, because the target is found
  // to exist.
  const Case cases[] = {
      {"a.md", "a.md", "destination already exists"},
      {"a.md", "b.md", "destination already exists"},
      {"a.md", "dangling.md", "destination already exists"},
      {"gone.md", "c.md", "source path does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(h_.call("rename_path", {{"from", c.from}, {"to", c.to}}).error(), c.error);
  }
  EXPECT_EQ(read_text(at("a.md")), "mine");
  EXPECT_EQ(read_text(at("b.md")), "theirs");
  EXPECT_TRUE(fs::is_symlink(at("dangling.md")));
  EXPECT_TRUE(note_id("a.md"));
}

TEST_F(FolderCommands, DeleteRemovesFilesAndFoldersAndTheirRows) {
  note("a.md");
  note("Dir/Sub/b.md");
  EXPECT_EQ(h_.call("delete_path", {{"path", "a.md"}}).value, Json(nullptr));
  EXPECT_EQ(h_.call("delete_path", {{"path", "Dir"}}).value, Json(nullptr));
  EXPECT_FALSE(fs::exists(at("a.md")));
  EXPECT_FALSE(fs::exists(at("Dir")));
  EXPECT_FALSE(note_id("a.md"));
  EXPECT_FALSE(note_id("Dir/Sub/b.md"));

  // Gone from the disk already: still null, and the rows go now, not when
  // the watcher gets to it.
  note("c.md");
  fs::remove(at("c.md"));
  EXPECT_EQ(h_.call("delete_path", {{"path", "c.md"}}).value, Json(nullptr));
  EXPECT_FALSE(note_id("c.md"));

  // An empty path resolves to the vault root. The index file still being there shows that the
  // refusal came before any removal.
  EXPECT_EQ(h_.call("delete_path", {{"path", ""}}).error(), "refusing to delete the vault root");
  EXPECT_TRUE(fs::exists(at(".context/index.sqlite")));
}

TEST_F(FolderCommands, DeleteNeverFollowsALink) {
  fs::path outside = tmp_ / "outside";
  write_text(outside / "precious.md", "keep");
  fs::create_directory_symlink(outside, at("linked-folder"));
  fs::create_symlink(outside / "precious.md", at("linked-note.md"));
  fs::create_directories(at("Dir"));
  fs::create_directory_symlink(outside, at("Dir/inner-link"));
  for (const char* path : {"linked-folder", "linked-note.md", "Dir"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(h_.call("delete_path", {{"path", path}}).ok);
    // Asks about the entry itself, so a link left behind would show even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(path))));
    EXPECT_EQ(read_text(outside / "precious.md"), "keep");
  }
}

TEST_F(FolderCommands, DeleteFolderIfEmpty) {
  fs::create_directories(at("Empty"));
  write_text(at("Hidden/.keep"), "");
  write_text(at("file.md"), "");
  // A missing folder counts as gone, hence true. "Hidden" holds only a dot file, which is enough
  // for rmdir to refuse, and a plain file is never handed to rmdir.
  const std::pair<const char*, bool> cases[] = {
      {"Empty", true}, {"Missing", true}, {"Hidden", false}, {"file.md", false}};
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(h_.call("delete_folder_if_empty", {{"path", path}}).value, result);
  }
  EXPECT_FALSE(fs::exists(at("Empty")));
  EXPECT_TRUE(fs::exists(at("Hidden/.keep")));
  EXPECT_TRUE(fs::exists(at("file.md")));
  // A folder emptied behind the index's back: its rows go with it.
  note("F/x.md");
  fs::remove(at("F/x.md"));
  EXPECT_EQ(h_.call("delete_folder_if_empty", {{"path", "F"}}).value, true);
  EXPECT_FALSE(note_id("F/x.md"));
  EXPECT_EQ(h_.call("delete_folder_if_empty", {{"path", ".context"}}).error(), "refusing to touch an ignored dir");
  // This command resolves the path before it checks for ignored folders, so "../x" gets the
  // traversal error here, unlike in ensure_folder.
  EXPECT_EQ(h_.call("delete_folder_if_empty", {{"path", "../x"}}).error(), "path traversal ('..') is not allowed");
}

}  // namespace
}  // namespace corvelle
