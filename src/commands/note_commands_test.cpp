/*
 * Runs the note commands, and the guard checks of the folder commands, through the command harness
 * against a real vault on disk. A test prepares files directly through the file system, calls a
 * command by name with JSON arguments, and then checks the reply or its exact error text, the
 * bytes on disk and, where it matters, whether the index holds a row for the path. The fixture
 * opens the vault before the test body runs, at epoch 1, so a call may pin that epoch or leave it
 * out.
 */
#include "commands/note_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "commands/vault_test_support.h"
#include "index/lookups.h"
#include "index/sqlite_stmt.h"
#include "util/sha256.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::Reply;
using testing::write_text;

// Gives the test an open vault; at() turns a vault-relative path, the form the commands take, into
// the place on disk that the test prepares or inspects.
class NoteCommands : public testing::VaultTest {
 protected:
  void SetUp() override { open_vault_or_fail(); }
  fs::path at(const std::string& rel) { return vault_ / rel; }
};

TEST_F(NoteCommands, EveryCommandIsGuardedAndConfined) {
  using Args = std::function<Json(const std::string&)>;
  // Pairs a command with a builder that puts the path under test where that command takes it.
  // rename_path is listed twice because both its source and its target must be confined;
  // create_folder takes the path as its name and create_note as its parent.
  const std::pair<const char*, Args> calls[] = {
      {"read_note",
       [](auto& p) {
         return Json{{"path", p}};
       }},
      {"write_note",
       [](auto& p) {
         return Json{{"path", p}, {"content", "x"}};
       }},
      {"write_note_if_missing",
       [](auto& p) {
         return Json{{"path", p}, {"content", "x"}};
       }},
      {"create_note",
       [](auto& p) {
         return Json{{"parent", p}, {"name", "n"}};
       }},
      {"create_folder",
       [](auto& p) {
         return Json{{"parent", ""}, {"name", p}};
       }},
      {"ensure_folder",
       [](auto& p) {
         return Json{{"path", p}};
       }},
      {"rename_path",
       [](auto& p) {
         return Json{{"from", p}, {"to", "Q"}};
       }},
      {"rename_path",
       [](auto& p) {
         return Json{{"from", "P"}, {"to", p}};
       }},
      {"delete_path",
       [](auto& p) {
         return Json{{"path", p}};
       }},
      {"delete_folder_if_empty",
       [](auto& p) {
         return Json{{"path", p}};
       }},
      {"trash_note",
       [](auto& p) {
         return Json{{"path", p}, {"stamp", "s"}};
       }},
  };
  // P is a real file, so a command that got past the guard could change it; the checks after the
  // loop would show that.
  write_text(at("P"), "keep");
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto call = [&](const std::string& path, Json epoch) {
      Json a = args(path);
      a["expectedEpoch"] = epoch;
      return h_.call(command, a).error();
    };
    // The path is valid here and the pinned epoch is wrong (7 against 1), so the guard alone can
    // refuse. The calls below pin the right epoch or pass null, which pins nothing, and so reach
    // the path checks.
    EXPECT_EQ(call("P", 7u), "vault-mismatch: caller pinned vault epoch 7, but epoch 1 is open");
    // ensure_folder tests ignored names (".." among them) before confinement.
    const char* traversal = std::string_view(command) == "ensure_folder"
                                ? "refusing to create a folder in an ignored dir"
                                : "path traversal ('..') is not allowed";
    EXPECT_EQ(call("../P", 1u), traversal);
    // One ".." cancels "a" and the second climbs out of the vault. The folder "a" does not exist,
    // so the refusal comes from the text of the path.
    EXPECT_EQ(call("a/../../P", nullptr), traversal);
    // A parent's leading "/" is dropped by the join, so only names stay absolute.
    if (std::string_view(command) != "create_note") {
      EXPECT_EQ(call("/P", nullptr), "absolute paths are not allowed");
    }
  }
  // The refused calls left no trace: the note keeps its text, nothing appeared beside the vault's
  // own files, and trash_note did not even make its trash folder.
  EXPECT_EQ(read_text(at("P")), "keep");
  EXPECT_FALSE(fs::exists(tmp_ / "P"));
  EXPECT_FALSE(fs::exists(at(".context/trash")));
}

TEST_F(NoteCommands, ReadNoteReturnsTheTextOrNamesThePath) {
  const std::string text = "# T\r\n\xC3\xA9\0tail";
  write_text(at("Notes/a.md"), std::string(text.data(), text.size()));
  EXPECT_EQ(h_.call("read_note", {{"path", "Notes/a.md"}}).value, text);
  fs::create_directories(at("Dir"));
  // The byte 0xFF can never occur in UTF-8, and the reply is JSON text, so such a note is an error
  // instead of being altered to fit.
  write_text(at("bad.md"), "\xFF");
  const std::pair<const char*, const char*> errors[] = {
      {"Notes/Missing.md", "could not read Notes/Missing.md: No such file or directory (os error 2)"},
      {"Dir", "could not read Dir: Is a directory (os error 21)"},
      {"bad.md", "could not read bad.md: stream did not contain valid UTF-8"},
  };
  // The message carries the path as the caller gave it, relative to the vault, not the absolute
  // path on disk.
  for (const auto& [path, error] : errors) EXPECT_EQ(h_.call("read_note", {{"path", path}}).error(), error);
}

TEST_F(NoteCommands, WriteNoteReplacesWholeAndIndexes) {
  // Neither New nor New/Sub exists yet, so this also shows that write_note makes the missing
  // parent folders.
  EXPECT_EQ(h_.call("write_note", {{"path", "New/Sub/Idea.md"}, {"content", "# Idea\n"}}).value, Json(nullptr));
  EXPECT_EQ(read_text(at("New/Sub/Idea.md")), "# Idea\n");
  auto id = note_id("New/Sub/Idea.md");
  ASSERT_TRUE(id);
  // Empty content is a valid note: it replaces the old text and is neither refused nor taken as a
  // deletion.
  EXPECT_TRUE(h_.call("write_note", {{"path", "New/Sub/Idea.md"}, {"content", ""}}).ok);
  EXPECT_EQ(read_text(at("New/Sub/Idea.md")), "");
  EXPECT_EQ(note_id("New/Sub/Idea.md"), id);  // re-indexed in place
  // The text goes to a hidden sibling first and then takes the place of the note; a successful
  // write leaves no sibling behind.
  EXPECT_FALSE(fs::exists(at("New/Sub/.Idea.md.tmp")));
  // Not only markdown: the HTML view saves through it too.
  EXPECT_TRUE(h_.call("write_note", {{"path", "page.html"}, {"content", "<p>x</p>"}}).ok);
  EXPECT_TRUE(note_id("page.html"));
}

TEST_F(NoteCommands, WriteNoteFailuresLeaveTheOldNote) {
  write_text(at("Idea.md"), "old");
  fs::create_directories(at(".Idea.md.tmp"));  // a folder where the temporary sibling goes
  // The sibling cannot be opened for writing, so the write fails before the note itself is touched
  // and the old text survives.
  EXPECT_EQ(h_.call("write_note", {{"path", "Idea.md"}, {"content", "new"}}).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text(at("Idea.md")), "old");
  write_text(at("file"), "");
  // The parent "file" is a regular file, so no folder can be made or entered there.
  EXPECT_EQ(h_.call("write_note", {{"path", "file/x.md"}, {"content", "x"}}).error(), "Not a directory (os error 20)");
  // A name that is not UTF-8 is refused before the disk is changed, unlike content that is not
  // UTF-8, which is written and fails later in the index.
  EXPECT_EQ(h_.call("write_note", {{"path", "bad\xFF.md"}, {"content", "x"}}).error(), "invalid file name");
  EXPECT_FALSE(fs::exists(at("bad\xFF.md")));
}

TEST_F(NoteCommands, IndexFailureIsReportedAfterTheWriteStays) {
  // Bytes that are not UTF-8 reach the disk but cannot be indexed.
  Reply r = h_.call("write_note", {{"path", "raw.md"}, {"content", "\xFF"}});
  EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
  // The file is replaced before the index reads it, so an error reply does not mean that the disk
  // is unchanged.
  EXPECT_EQ(read_text(at("raw.md")), "\xFF");
}

TEST_F(NoteCommands, AWriteLeftUnindexedIsReadAgainByTheNextOpening) {
  // As when the process dies between replacing the file and indexing it, in
  // the same second as the note's last indexing: the rebuild of the next
  // opening must not take the old row for current.
  ASSERT_TRUE(h_.call("write_note", {{"path", "a.md"}, {"content", "# One\n"}}).ok);
  // Keeps the times of the first, indexed version, to be put back on the second one below.
  struct stat first;
  ASSERT_EQ(::stat(at("a.md").c_str(), &first), 0);
  {
    // The guard and the index lock must be gone before the next write_note, which takes the index
    // lock itself; the block ends their lifetime.
    auto vault = vault_epoch_guard(h_.state, std::nullopt);
    ASSERT_TRUE(vault);
    std::lock_guard lock(vault->index->mutex);
    // Makes inserts into the notes table fail, so the next write reaches the disk while the index
    // keeps the row for "# One". A temporary trigger belongs to its connection and is not stored
    // in the database, so the index opened later is free of it.
    ASSERT_TRUE(
        exec_sql(vault->index->index.db(),
                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.notes BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  EXPECT_EQ(h_.call("write_note", {{"path", "a.md"}, {"content", "# Two\n"}}).error(), "refused");
  // Both versions are 6 bytes long, so once the old times are back, size and modification time
  // match the stored row and the content alone differs.
  const timespec same_second[2] = {first.st_atim, first.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("a.md").c_str(), same_second, 0), 0);

  // Opening the vault again runs the rebuild that has to notice the stale row.
  open_vault_or_fail();
  auto vault = vault_epoch_guard(h_.state, std::nullopt);
  ASSERT_TRUE(vault);
  std::lock_guard lock(vault->index->mutex);
  auto meta = note_meta_by_path(vault->index->index, "a.md");
  // The outer test is for a failed query, the inner one for a path without a row.
  ASSERT_TRUE(meta && *meta);
  // Hash and title both come from the second text, so the file was read again and not just marked
  // as current.
  EXPECT_EQ((*meta)->sha256, sha256_hex("# Two\n"));
  EXPECT_EQ((*meta)->title, "Two");
}

TEST_F(NoteCommands, WriteIfMissingNeverReplaces) {
  write_text(at("Have.md"), "mine");
  fs::create_directories(at("Folder.md"));
  fs::create_directories(tmp_ / "outside");
  // A dangling link is invisible to the existence test; the no-replace write
  // keeps it and never creates its target.
  fs::create_symlink(tmp_ / "outside/target.md", at("Dangling.md"));
  // A file, a folder and a dangling link all count as taken. The reply is a plain false, not an
  // error, and the path is not indexed either, since nothing was written.
  for (const char* taken : {"Have.md", "Folder.md", "Dangling.md"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(h_.call("write_note_if_missing", {{"path", taken}, {"content", "theirs"}}).value, false);
    EXPECT_FALSE(note_id(taken));
  }
  EXPECT_EQ(read_text(at("Have.md")), "mine");
  EXPECT_TRUE(fs::is_symlink(at("Dangling.md")));
  EXPECT_FALSE(fs::exists(tmp_ / "outside/target.md"));

  // The reply true tells the caller that the note was created, here along with its missing parent
  // folder.
  EXPECT_EQ(h_.call("write_note_if_missing", {{"path", "Deep/New.md"}, {"content", "fresh"}}).value, true);
  EXPECT_EQ(read_text(at("Deep/New.md")), "fresh");
  EXPECT_TRUE(note_id("Deep/New.md"));
}

TEST_F(NoteCommands, CreateNoteNamesTitlesAndIndexes) {
  struct Case {
    const char* parent;
    const char* name;
    const char* path;
    const char* content;
  };
  // Slashes around the parent and Unicode white space around the name are dropped. ".md" is added
  // unless the name already ends in it in any case, so Plan.MD keeps its name. The title loses
  // repeated lower-case ".md" endings, so "a.md.md" gives "# a", while "Plan.MD" stays whole.
  const Case cases[] = {
      {"Projects", "  Ideas  ", "Projects/Ideas.md", "# Ideas\n\n"},
      {"/Projects/", "\u00a0Plans\u2003", "Projects/Plans.md", "# Plans\n\n"},
      {"", "a.md.md", "a.md.md", "# a\n\n"},
      {"", "Plan.MD", "Plan.MD", "# Plan.MD\n\n"},
      {"Missing/Parent", "x", "Missing/Parent/x.md", "# x\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h_.call("create_note", {{"parent", c.parent}, {"name", c.name}, {"expectedEpoch", nullptr}}).value,
              c.path);
    EXPECT_EQ(read_text(at(c.path)), c.content);
    EXPECT_TRUE(note_id(c.path));
  }
}

TEST_F(NoteCommands, CreateNoteRefusals) {
  // Ideas, Folder and Link become Ideas.md, Folder.md and Link.md, so a file, a folder and a link
  // each stand in the way of a new note.
  fs::create_directories(at("Projects/Folder.md"));
  write_text(at("Projects/Ideas.md"), "mine");
  fs::create_symlink(tmp_ / "outside.md", at("Projects/Link.md"));
  // The name is trimmed before the emptiness test, so ideographic space counts as empty too. A
  // backslash is refused like a slash, although it is an ordinary character in a POSIX file name.
  const std::pair<const char*, const char*> cases[] = {
      {"", "name cannot be empty"},
      {" \t\u3000", "name cannot be empty"},
      {"a/b", "name cannot contain path separators"},
      {"a\\b", "name cannot contain path separators"},
      {"Ideas", "a note with that name already exists"},
      {"Folder", "a note with that name already exists"},
      // Unseen by the existence test, refused by the exclusive create.
      {"Link", "a note with that name already exists"},
  };
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(h_.call("create_note", {{"parent", "Projects"}, {"name", name}}).error(), error) << name;
  }
  EXPECT_EQ(read_text(at("Projects/Ideas.md")), "mine");
  EXPECT_FALSE(fs::exists(tmp_ / "outside.md"));
}

TEST_F(NoteCommands, ConcurrentWritesOfOneNoteEachLandWhole) {
  // The texts differ in length and letter, so a mix would show: writing b in place over a could
  // leave 200000 b's followed by 100000 a's.
  const std::string a(300000, 'a'), b(200000, 'b');
  for (int round = 0; round < 10; ++round) {
    Reply ra, rb;
    std::thread t1([&] { ra = h_.call("write_note", {{"path", "Busy.md"}, {"content", a}}); });
    std::thread t2([&] { rb = h_.call("write_note", {{"path", "Busy.md"}, {"content", b}}); });
    t1.join();
    t2.join();
    ASSERT_TRUE(ra.ok && rb.ok) << ra.error() << rb.error();
    std::string now = read_text(at("Busy.md"));
    // Either writer may come last; what matters is that the note equals one of the two texts in
    // full.
    ASSERT_TRUE(now == a || now == b) << "torn note of " << now.size() << " bytes";
  }
}

TEST_F(NoteCommands, TrashKeepsTheFolderStructureUnderTheStamp) {
  const std::string stamp = "2024-05-01T10-00-00-000Z";
  write_text(at("Notes/Idea.md"), "first");
  // The file made by write_text has no index row; writing the same text through the command adds
  // one, so that its removal can be seen below.
  ASSERT_TRUE(h_.call("write_note", {{"path", "Notes/Idea.md"}, {"content", "first"}}).ok);
  ASSERT_TRUE(note_id("Notes/Idea.md"));
  // The reply is the new path relative to the vault, with the note's own folders kept below the
  // stamp.
  EXPECT_EQ(h_.call("trash_note", {{"path", "Notes/Idea.md"}, {"stamp", stamp}}).value,
            ".context/trash/" + stamp + "/Notes/Idea.md");
  EXPECT_FALSE(fs::exists(at("Notes/Idea.md")));
  EXPECT_FALSE(note_id("Notes/Idea.md"));
  EXPECT_EQ(read_text(at(".context/trash/" + stamp + "/Notes/Idea.md")), "first");

  write_text(at("Notes/Idea.md"), "second");
  // The same note trashed again under one stamp must not replace the earlier copy, so it gets a
  // number before its extension.
  EXPECT_EQ(h_.call("trash_note", {{"path", "Notes/Idea.md"}, {"stamp", stamp}}).value,
            ".context/trash/" + stamp + "/Notes/Idea (2).md");
  EXPECT_EQ(read_text(at(".context/trash/" + stamp + "/Notes/Idea.md")), "first");

  // README has no dot of its own, so the number lands before the last dot of the whole path, which
  // is in the folder name Notes.old.
  write_text(at("Notes.old/README"), "r");
  write_text(at(".context/trash/" + stamp + "/Notes.old/README"), "taken");
  EXPECT_EQ(h_.call("trash_note", {{"path", "Notes.old/README"}, {"stamp", stamp}}).value,
            ".context/trash/" + stamp + "/Notes (2).old/README");
}

TEST_F(NoteCommands, TrashRefusals) {
  write_text(at("a.md"), "x");
  fs::create_directories(at("Dir"));
  write_text(at("node_modules/x.md"), "x");
  struct Case {
    const char* path;
    const char* stamp;
    const char* error;
  };
  // A stamp becomes a folder name, so an empty one and ones with a dot or colon are refused; the
  // accepted form above writes its time with dashes. The file in node_modules exists, so its
  // refusal comes from the ignored folder and not from a missing path.
  const Case cases[] = {
      {"a.md", "", "invalid trash stamp"},
      {"a.md", "1.2", "invalid trash stamp"},
      {"a.md", "10:00", "invalid trash stamp"},
      {"../a.md", "", "path traversal ('..') is not allowed"},  // confinement first
      {"node_modules/x.md", "s", "refusing to trash a path inside an ignored dir"},
      {"gone.md", "s", "path does not exist"},
      {"Dir", "s", "refusing to trash a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(h_.call("trash_note", {{"path", c.path}, {"stamp", c.stamp}}).error(), c.error);
  }
  EXPECT_TRUE(fs::exists(at("a.md")));
}

}  // namespace
}  // namespace corvelle
