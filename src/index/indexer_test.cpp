/*
 * These tests drive the note index from outside: each fills a temporary vault with files, opens an
 * index on it, runs rebuild or one of the calls that index, remove or rename given paths, and
 * compares the resulting SQLite rows with literal expectations. Rebuild brings the rows into line
 * with the disk, while the path calls touch just what they are given. Most tests change the disk
 * between two calls, so the order of write, call and query is what is being tested. Note
 * identifiers and link targets are read before and after a change to show that surviving notes
 * keep their identity and links are resolved again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "index/index.h"
#include "index/index_test_support.h"
#include "index/rebuild_options.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::query_rows;
using testing::query_value;
using testing::Row;
using testing::TestVault;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The ORDER BY makes the result comparable with a literal list. Names sort by byte value, so
// capitals come first: "Top.md" stands before "a.md", and expected lists must be written in that
// order.
std::vector<Row> note_paths(Index& index) { return query_rows(index, "SELECT path FROM notes ORDER BY path"); }

// Each path becomes a row of one column, matching what a single-column query returns. Nothing is
// sorted here, so the caller gives the paths in query order.
std::vector<Row> rows_of(std::initializer_list<const char*> paths) {
  std::vector<Row> out;
  for (const char* p : paths) out.push_back({p});
  return out;
}

TEST(Rebuild, IndexesMarkdownOutsideIgnoredFoldersAndRecordsFolders) {
  TestVault vault;
  // The title appears both in the front matter and as a heading, and there is one tag in the front
  // matter and one in the body, so the checks below can tell which source was used.
  vault.write("Top.md", "---\ntitle: Front\ntags: [x]\n---\n# Heading\n#inline [[Other]]\n");
  // The extension is matched without regard to case, so this file counts as a note while plain.txt
  // does not.
  vault.write("Upper.MD", "u");
  vault.write("plain.txt", "t");
  vault.write("Projects/Plan.md", "p");
  vault.write("Projects/sub/deep.md", "d");
  vault.write("images/pic.png", "png");
  vault.write("node_modules/pkg/readme.md", "n");
  vault.write(".git/x.md", "g");
  vault.write("Projects/.hidden/h.md", "h");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(note_paths(index), rows_of({"Projects/Plan.md", "Projects/sub/deep.md", "Top.md", "Upper.MD"}));
  // A folder's id is its path within the vault, and top-level folders have a null parent. "images"
  // is recorded although it holds no note; node_modules and the dot folders leave no row, even for
  // .hidden one level down.
  EXPECT_EQ(query_rows(index, "SELECT id, parent_id, name, path FROM folders ORDER BY id"),
            (std::vector<Row>{{"Projects", "<null>", "Projects", "Projects"},
                              {"Projects/sub", "Projects", "sub", "Projects/sub"},
                              {"images", "<null>", "images", "images"}}));
  // The front matter title wins over "# Heading". The stored JSON has its keys in sorted order,
  // tags before title, although the file has them the other way round.
  EXPECT_EQ(query_rows(index, "SELECT title, frontmatter FROM notes WHERE path = 'Top.md'"),
            (std::vector<Row>{{"Front", R"({"tags":["x"],"title":"Front"})"}}));
  EXPECT_EQ(query_rows(index, "SELECT t.name FROM tags t JOIN note_tags nt ON nt.tag_id = t.id ORDER BY t.name"),
            rows_of({"inline", "x"}));
  // Position is a byte offset into the whole file, front matter included: the four front matter
  // lines take 31 bytes, "# Heading" with its newline 10 and "#inline " 8, so the link starts at
  // 49. No note is called Other, so the target is null.
  EXPECT_EQ(query_rows(index, "SELECT dst_path_raw, link_text, position, dst_note_id FROM links"),
            (std::vector<Row>{{"Other", "Other", "49", "<null>"}}));
  // One full-text row for each of the four notes.
  EXPECT_EQ(query_value(index, "SELECT count(*) FROM notes_fts"), "4");
  EXPECT_EQ(query_value(index, "SELECT mtime > 0 FROM notes WHERE path = 'Top.md'"), "1");
}

TEST(Rebuild, UnchangedVaultIsNotRereadAndKeepsIdentifiers) {
  TestVault vault;
  // All the notes link to n0, so the later comparison covers resolved link targets as well as note
  // rows.
  for (int i = 0; i < 60; ++i) vault.write("n" + std::to_string(i) + ".md", "[[n0]] text " + std::to_string(i));
  Index index = vault.open();
  // Only one stderr capture can be active at a time, so each one is ended by GetCapturedStderr
  // before the next begins.
  CaptureStderr();
  ASSERT_TRUE(rebuild(index, vault.root()));
  std::string first = GetCapturedStderr();
  // The elapsed time varies from run to run, so only the fixed start and end of the log line are
  // checked.
  EXPECT_NE(first.find("[index] rebuild: 60 files in "), std::string::npos) << first;
  EXPECT_NE(first.find(" ms/file)\n"), std::string::npos) << first;
  // The rowid is compared too because notes_fts is joined to notes by rowid; a note given a new
  // one would lose its full-text row.
  auto before = query_rows(index, "SELECT id, path, rowid FROM notes ORDER BY path");
  auto links_before = query_rows(index, "SELECT id, dst_note_id FROM links ORDER BY id");

  // Unreadable files stay unread when their time has not changed.
  ASSERT_EQ(::chmod((vault / "n5.md").c_str(), 0), 0);
  // A freshly opened index has to find the earlier times in the database, not in what the first
  // object remembers.
  Index reopened = vault.open();
  CaptureStderr();
  ASSERT_TRUE(rebuild(reopened, vault.root()));
  // Silence shows two things: no file was counted as read, and n5.md was not reported as
  // unreadable.
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(query_rows(reopened, "SELECT id, path, rowid FROM notes ORDER BY path"), before);
  EXPECT_EQ(query_rows(reopened, "SELECT id, dst_note_id FROM links ORDER BY id"), links_before);
}

TEST(Rebuild, ModificationTimeChangeInEitherDirectionRereads) {
  TestVault vault;
  vault.write("a.md", "# Old", 2000);
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  std::string id = vault.id_of(index, "a.md");
  // Times are compared for being different, not for being newer. A file restored from a backup can
  // carry an earlier time, here 1000 after 2000, and must still be read.
  vault.write("a.md", "# New", 1000);  // older than before
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(query_rows(index, "SELECT id, title, mtime FROM notes"), (std::vector<Row>{{id, "New", "1000"}}));
  // The stored time has to move to 3000 even though the text is the same, or each later rebuild
  // would read the note again.
  vault.set_mtime("a.md", 3000);  // same text, new time
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(query_rows(index, "SELECT id, title, mtime FROM notes"), (std::vector<Row>{{id, "New", "3000"}}));
}

// The times of notes in folders listed ahead of the walk, on other threads,
// are each note's own: exactly the notes whose time changed are read again.
TEST(Rebuild, TimesReadAheadInFoldersRereadExactlyTheChangedNotes) {
  TestVault vault;
  std::vector<std::string> rels;
  // This makes 48 notes in 12 separate folders, a quarter of them with the upper-case extension.
  // Equal starting times mean that a later difference comes only from the writes below.
  for (int f = 0; f < 12; ++f) {
    for (int n = 0; n < 4; ++n) {
      rels.push_back("f" + std::to_string(f) + "/sub/" + std::to_string(n) + (n == 3 ? ".MD" : ".md"));
      vault.write(rels.back(), "# Old", 2000);
    }
  }
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  // The changed notes sit in three different folders and at different places within them, so a
  // time credited to the wrong note or folder would show up as a wrong title.
  const std::set<std::string> changed = {"f0/sub/0.md", "f5/sub/3.MD", "f11/sub/2.md"};
  // One of the three goes back in time to 1000, the other two forward to 3000.
  for (const std::string& rel : changed) vault.write(rel, "# New", rel == "f5/sub/3.MD" ? 1000 : 3000);
  vault.write("f7/sub/1.md", "# Same time, new text", 2000);  // not read again: its time says unchanged
  Index reopened = vault.open();
  ASSERT_TRUE(rebuild(reopened, vault.root()));
  // The title tells which text was last read. f7/sub/1.md must still say "Old"; its new heading
  // would appear if it had been read.
  for (const Row& r : query_rows(reopened, "SELECT path, title FROM notes")) {
    EXPECT_EQ(r[1], changed.count(r[0]) ? "New" : "Old") << r[0];
  }
}

TEST(Rebuild, InvalidUtf8IsSkippedAndKeepsItsRows) {
  TestVault vault;
  vault.write("bad.md", "# Good title\n[[x]]");
  vault.write("x.md", "x");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  std::string id = vault.id_of(index, "bad.md");
  // The bytes FF and FE cannot occur in valid UTF-8, so the whole file is refused, including the
  // readable heading before them.
  vault.write("bad.md", "# broken \xff\xfe");
  CaptureStderr();
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(GetCapturedStderr(),
            "[index] rebuild skipped 1 unreadable file(s):\n"
            "[index]   bad.md: stream did not contain valid UTF-8\n");
  // Stale rows are preferred to none: the note keeps its identifier and last good title, so links
  // to it do not break over one bad save.
  EXPECT_EQ(query_rows(index, "SELECT id, title FROM notes WHERE path = 'bad.md'"),
            (std::vector<Row>{{id, "Good title"}}));
  // Indexing a single path returns the reason as its error, whereas rebuild logs it and still
  // succeeds.
  Status s = index_note(index, vault.root(), vault / "bad.md");
  EXPECT_EQ(s.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(vault.id_of(index, "bad.md"), id);
}

TEST(Rebuild, DeletedNoteLosesItsRowsAndLinksMoveOn) {
  TestVault vault;
  vault.write("a/Note.md", "first");
  vault.write("src.md", "[[Note]]");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  // This name differs from a/Note.md only in case, so both notes can answer [[Note]].
  vault.write("b/note.md", "second");
  ASSERT_TRUE(rebuild(index, vault.root()));
  // A second candidate does not take over a link that already has a target.
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"src.md", "Note", "a/Note.md"}}));
  std::string old_id = vault.id_of(index, "a/Note.md");
  // The identifier was read just before, since the path can no longer be looked up once its row is
  // gone.
  fs::remove_all(vault / "a");
  ASSERT_TRUE(rebuild(index, vault.root()));
  // Removing the target resolves the link again to the remaining candidate, although src.md itself
  // was not changed.
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"src.md", "Note", "b/note.md"}}));
  EXPECT_EQ(query_value(index, "SELECT count(*) FROM folders WHERE id = 'a'"), "0");
  // Each entry is a table name plus the start of its condition; the loop adds the identifier to
  // complete the query.
  for (const char* table : {"notes WHERE id", "note_tags WHERE note_id", "links WHERE src_note_id"}) {
    EXPECT_EQ(query_value(index, std::string("SELECT count(*) FROM ") + table + " = '" + old_id + "'"), "0");
  }
  // The two rows left belong to src.md and b/note.md.
  EXPECT_EQ(query_value(index, "SELECT count(*) FROM notes_fts"), "2");
  fs::remove_all(vault / "b");
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"src.md", "Note", "<null>"}}));
}

// A folder that cannot be listed keeps the rows below it. Two ways: the
// walker's lister is told to fail (works for any user, root included), and,
// when not running as root, a real folder without read permission.
TEST(Rebuild, UnreadableFolderKeepsTheRowsBelowIt) {
  TestVault vault;
  vault.write("keep/a.md", "[[b]]");
  vault.write("keep/inner/b.md", "b");
  vault.write("gone/c.md", "c");
  vault.write("top.md", "[[a]]");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  auto ids = query_rows(index, "SELECT path, id FROM notes WHERE path LIKE 'keep/%' ORDER BY path");
  auto folders = query_rows(index, "SELECT id FROM folders WHERE id LIKE 'keep%' ORDER BY id");
  auto links = vault.link_targets(index);
  // This folder goes away before the failing walk, so the same rebuild has to drop its rows while
  // keeping those under "keep".
  fs::remove_all(vault / "gone");

  RebuildOptions failing;
  // Only "keep" itself fails. The walk then never learns of keep/inner, so that folder's rows must
  // be kept because of their parent, not because of a failure of their own.
  failing.lister = [&](const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
    if (folder == vault / "keep") return false;
    return list_folder(folder, is_root, out);
  };
  ASSERT_TRUE(rebuild(index, vault.root(), failing));
  EXPECT_EQ(query_rows(index, "SELECT path, id FROM notes WHERE path LIKE 'keep/%' ORDER BY path"), ids);
  EXPECT_EQ(query_rows(index, "SELECT id FROM folders WHERE id LIKE 'keep%' ORDER BY id"), folders);
  EXPECT_EQ(vault.id_of(index, "gone/c.md"), "");  // really gone
  EXPECT_EQ(vault.link_targets(index), links);

  // Nothing at all can be listed: every row stays.
  auto all_rows = query_rows(index, "SELECT path, id FROM notes ORDER BY path");
  RebuildOptions nothing;
  // Even the root fails here. Rebuild still reports success, and an empty walk must not be taken
  // for an empty vault.
  nothing.lister = [](const fs::path&, bool, std::vector<WalkEntry>&) { return false; };
  ASSERT_TRUE(rebuild(index, vault.root(), nothing));
  EXPECT_EQ(query_rows(index, "SELECT path, id FROM notes ORDER BY path"), all_rows);

  // Root can list a folder whatever its permission bits say, so this half would prove nothing for
  // that user.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((vault / "keep").c_str(), 0), 0);
    ASSERT_TRUE(rebuild(index, vault.root()));
    ::chmod((vault / "keep").c_str(), 0755);
    EXPECT_EQ(query_rows(index, "SELECT path, id FROM notes WHERE path LIKE 'keep/%' ORDER BY path"), ids);
  }
  // Once readable again, a removed file below it does go.
  fs::remove(vault / "keep/inner/b.md");
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(vault.id_of(index, "keep/inner/b.md"), "");
  // Only the link to the removed note loses its target; top.md still finds keep/a.md.
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"keep/a.md", "b", "<null>"}, {"top.md", "a", "keep/a.md"}}));
}

TEST(Rebuild, NamesThatAreNotUtf8AreLeftOut) {
  TestVault vault;
  vault.write("a/note.md", "# Kept");
  // The note's own name is valid, but the folder above it is not, so its whole path cannot be
  // stored as text.
  vault.write("a/\xff/inner.md", "# Inner");
  vault.write("\xfe.md", "# Odd");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(query_rows(index, "SELECT path, title FROM notes"), (std::vector<Row>{{"a/note.md", "Kept"}}));
  EXPECT_EQ(query_rows(index, "SELECT id, parent_id, name FROM folders"), (std::vector<Row>{{"a", "<null>", "a"}}));

  // Given by a caller, such a path is refused rather than taken for "a".
  const std::string refused = "path is not valid UTF-8: " + (vault / "a/\xEF\xBF\xBD").string();
  // The expected message holds the bytes EF BF BD, which are the replacement character U+FFFD,
  // where the path has the byte FF. The error text is therefore valid UTF-8 itself.
  EXPECT_EQ(remove_indexed_path(index, vault.root(), vault / "a/\xff").error(), refused);
  EXPECT_EQ(index_note(index, vault.root(), vault / "a/\xff").error(), refused);
  EXPECT_EQ(rename_indexed_path(index, vault.root(), vault / "a/\xff", vault / "b").error(), refused);
  // Had the bad part been dropped from the path, the calls would have acted on "a" and removed or
  // moved this note.
  EXPECT_EQ(query_rows(index, "SELECT path FROM notes"), (std::vector<Row>{{"a/note.md"}}));
  EXPECT_EQ(query_rows(index, "SELECT id FROM folders"), (std::vector<Row>{{"a"}}));
}

TEST(Rebuild, VaultOpenedThroughALinkIsWalked) {
  TestVault vault;
  vault.write("real/n.md", "n");
  vault.write("real/sub/m.md", "m");
  fs::create_directory_symlink(vault / "real", vault / "link");
  // The index is opened on the link and not through vault.open(), so that the root itself is a
  // symbolic link. Opening and rebuilding are given the same root.
  auto index = open_index(vault / "link");
  ASSERT_TRUE(index) << index.error();
  ASSERT_TRUE(rebuild(*index, vault / "link"));
  // Paths are relative to the link, with neither "link" nor "real" in them.
  EXPECT_EQ(note_paths(*index), rows_of({"n.md", "sub/m.md"}));
}

TEST(Rebuild, FailingStatementWritesNothing) {
  TestVault vault;
  vault.write("a.md", "[[b]]");
  vault.write("dir/d.md", "d");
  Index index = vault.open();
  // The list of index names is compared after both failure and success, since a rebuild that lost
  // one would still return correct rows, only more slowly.
  const std::string indexes = "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name";
  auto all_indexes = rows_of({"idx_links_dst", "idx_links_src", "idx_note_tags_note", "idx_yjs_updates_doc"});
  // A fresh index builds its link indexes at the end; a failure keeps them.
  ASSERT_TRUE(testing::query_rows(index,
                                  "CREATE TEMP TRIGGER no_folders BEFORE INSERT ON main.folders "
                                  "BEGIN SELECT RAISE(ABORT, 'folders are read-only'); END")
                  .empty());
  // The folder "dir" needs a row, which fires the trigger. The text given to RAISE comes back as
  // the error of the whole rebuild.
  EXPECT_EQ(rebuild(index, vault.root()).error(), "folders are read-only");
  EXPECT_EQ(query_rows(index, indexes), all_indexes);
  EXPECT_EQ(note_paths(index), std::vector<Row>{});
  query_rows(index, "DROP TRIGGER temp.no_folders");
  // With the folder gone, this rebuild leaves an index holding just a.md, so the second failure
  // below starts from existing rows.
  fs::remove_all(vault / "dir");
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(query_rows(index, indexes), all_indexes);
  vault.write("b.md", "b");
  // A new folder is needed to fire the trigger again; b.md alone would insert nothing into
  // folders.
  vault.write("dir/c.md", "c");
  ASSERT_TRUE(testing::query_rows(index,
                                  "CREATE TEMP TRIGGER no_folders BEFORE INSERT ON main.folders "
                                  "BEGIN SELECT RAISE(ABORT, 'folders are read-only'); END")
                  .empty());
  Status s = rebuild(index, vault.root());
  EXPECT_EQ(s.error(), "folders are read-only");
  // b.md was readable and came before no failure of its own, yet it is absent: the rebuild is all
  // or nothing. The link to b stays null for the same reason.
  EXPECT_EQ(note_paths(index), rows_of({"a.md"}));
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"a.md", "b", "<null>"}}));
  query_rows(index, "DROP TRIGGER temp.no_folders");
  // The rolled-back rows are forgotten in memory too: the next call is right.
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"a.md", "b", "b.md"}}));
}

TEST(IndexNotes, CommitsTheReadableAndListsTheRest) {
  TestVault vault;
  std::vector<fs::path> paths;
  for (int i = 0; i < 60; ++i) {
    std::string rel = "n" + std::to_string(i) + ".md";
    // File 7 is never written and entry 30 is replaced below, which leaves 58 of the 60 paths
    // readable.
    if (i != 7 && i != 30) vault.write(rel, "note");
    paths.push_back(vault / rel);
  }
  paths[30] = vault.root().parent_path() / "elsewhere.md";
  Index index = vault.open();
  CaptureStderr();
  auto failures = index_notes(index, vault.root(), paths);
  std::string err = GetCapturedStderr();
  ASSERT_TRUE(failures) << failures.error();
  // The call succeeds as a whole and returns its failures in the order the paths were given, 7
  // before 30, each with its own reason.
  EXPECT_EQ(*failures, (IndexFailures{{vault / "n7.md", "No such file or directory (os error 2)"},
                                      {paths[30], "path is outside the vault"}}));
  EXPECT_EQ(query_value(index, "SELECT count(*) FROM notes"), "58");
  // Searching backwards from position 0 is a test for a prefix. The count is of the paths given,
  // 60, not of the 58 notes stored.
  EXPECT_EQ(err.rfind("[index] index_notes: 60 files in ", 0), 0u) << err;

  // An empty list is a success with no failures, not an error.
  auto none = index_notes(index, vault.root(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(index_note(index, vault.root(), vault / "n7.md").error(), "No such file or directory (os error 2)");
}

TEST(IndexNotes, AnyFileGivenIsANoteUntilRebuildDropsIt) {
  TestVault vault;
  vault.write("page.html", "<h1>x</h1>");
  Index index = vault.open();
  ASSERT_TRUE(index_note(index, vault.root(), vault / "page.html"));
  // The title falls back to the file name without its extension, as the HTML heading is not a
  // markdown one.
  EXPECT_EQ(query_rows(index, "SELECT path, title FROM notes"), (std::vector<Row>{{"page.html", "page"}}));
  // The file is still on disk; it goes because the walk only takes markdown files.
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(note_paths(index), std::vector<Row>{});
}

TEST(RemoveIndexedPaths, FolderPrefixMatchesExactly) {
  TestVault vault;
  // These names catch a prefix match done with LIKE: "_" would also match axb, "%" would match ab,
  // and ignoring case would take notes along with Notes. a_b.md and a_bc catch a prefix compared
  // without the slash after it.
  for (const char* rel : {"a_b/x.md", "a_b/sub/y.md", "axb/x.md", "a_b.md", "Notes/n.md", "notes/n.md", "a%/p.md",
                          "ab/q.md", "a_bc/z.md"}) {
    vault.write(rel, "text");
  }
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  // Nothing is deleted on disk in this test; the call removes rows only, and the folder's own row
  // goes with the notes below it.
  ASSERT_TRUE(remove_indexed_path(index, vault.root(), vault / "a_b"));
  ASSERT_TRUE(remove_indexed_path(index, vault.root(), vault / "Notes"));
  ASSERT_TRUE(remove_indexed_path(index, vault.root(), vault / "a%"));
  EXPECT_EQ(note_paths(index), rows_of({"a_b.md", "a_bc/z.md", "ab/q.md", "axb/x.md", "notes/n.md"}));
  EXPECT_EQ(query_rows(index, "SELECT id FROM folders ORDER BY id"), rows_of({"a_bc", "ab", "axb", "notes"}));

  // A path inside the vault that has no rows, such as "none", is not a failure. One outside is
  // reported without stopping the others.
  auto failures = remove_indexed_paths(index, vault.root(), {vault / "a_b.md", "/elsewhere/x.md", vault / "none"});
  ASSERT_TRUE(failures);
  EXPECT_EQ(*failures, (IndexFailures{{"/elsewhere/x.md", "path is outside the vault"}}));
  EXPECT_EQ(note_paths(index), rows_of({"a_bc/z.md", "ab/q.md", "axb/x.md", "notes/n.md"}));
}

TEST(RenameIndexedPath, MovesNotesKeepingIdentifiers) {
  TestVault vault;
  vault.write("A/x.md", "[[y]]");
  vault.write("A/sub/y.md", "# Why");
  // Ab shares the first letter and "a" differs only in case, so neither may move along with A.
  vault.write("Ab/z.md", "z");
  vault.write("a/w.md", "w");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  auto ids = query_rows(index, "SELECT id, rowid, title FROM notes ORDER BY id");
  auto folders = query_rows(index, "SELECT * FROM folders ORDER BY id");
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "A", vault / "B"));
  EXPECT_EQ(note_paths(index), rows_of({"Ab/z.md", "B/sub/y.md", "B/x.md", "a/w.md"}));
  EXPECT_EQ(query_rows(index, "SELECT id, rowid, title FROM notes ORDER BY id"), ids);
  // Renaming moves notes only; the folders table is left exactly as it was.
  EXPECT_EQ(query_rows(index, "SELECT * FROM folders ORDER BY id"), folders);
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"B/x.md", "y", "B/sub/y.md"}}));

  // A note renamed: its own name key changes, so links follow.
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "B/sub/y.md", vault / "B/sub/yy.md"));
  // The heading still gives the title "Why", so once the file is called yy nothing answers to "y".
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"B/x.md", "y", "<null>"}}));

  EXPECT_EQ(rename_indexed_path(index, vault.root(), "/elsewhere", vault / "x").error(), "path is outside the vault");
}

TEST(RenameIndexedPath, TitlesTakenFromFileNamesFollowTheNewName) {
  TestVault vault;
  vault.write("Old.md", "no heading");
  vault.write("Dir/plain.md", "plain");
  vault.write("h.md", "# Kept");
  // Before the rename "old" finds its note and "new" finds none; afterwards it must be the other
  // way round.
  vault.write("links.md", "[[new]] [[old]]");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  const std::string id = vault.id_of(index, "Old.md");
  // As rename_path does it: the disk first, then the index.
  fs::rename(vault / "Old.md", vault / "New.md");
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "Old.md", vault / "New.md"));
  fs::rename(vault / "Dir", vault / "Moved");
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "Dir", vault / "Moved"));
  // Not on disk at the new name: the rows move as they are.
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "h.md", vault / "gone.md"));

  EXPECT_EQ(vault.id_of(index, "New.md"), id);
  // The title is stored in notes and again in notes_fts. Joining them by rowid shows that both
  // copies changed and that the rows still belong together.
  const char* titles =
      "SELECT n.path, n.title, f.title FROM notes n JOIN notes_fts f ON f.rowid = n.rowid ORDER BY n.path";
  EXPECT_EQ(query_rows(index, titles), (std::vector<Row>{{"Moved/plain.md", "plain", "plain"},
                                                         {"New.md", "New", "New"},
                                                         {"gone.md", "Kept", "Kept"},
                                                         {"links.md", "links", "links"}}));
  // The old file name no longer finds the note by its title.
  EXPECT_EQ(vault.link_targets(index),
            (std::vector<Row>{{"links.md", "new", "New.md"}, {"links.md", "old", "<null>"}}));
}

// Another program removed files the index still holds, and a move then took
// their place: those rows go, and the moved notes keep their identifiers.
TEST(RenameIndexedPath, RowsLeftAtTheTargetByFilesAlreadyGoneMakeWay) {
  TestVault vault;
  vault.write("a.md", "[[b]]");
  vault.write("b.md", "# Bee\n[[a]]");
  vault.write("X/n.md", "x");
  vault.write("X/deep/m.md", "x");
  vault.write("Y/n.md", "stale");
  vault.write("Y/other.md", "stale");
  // These links reach the notes about to vanish by file name, by title and by file name inside a
  // folder, so each way of finding a note is checked.
  vault.write("keep.md", "[[b]] [[Bee]] [[other]]");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  // Identifiers are taken before the moves because the paths X/n.md and Y/n.md will later name the
  // same note.
  const std::string a = vault.id_of(index, "a.md");
  const std::string n = vault.id_of(index, "X/n.md");
  const std::string m = vault.id_of(index, "X/deep/m.md");
  // Gone on disk, not yet reported.
  fs::remove(vault / "b.md");
  // Y/n.md will be replaced by a moved note, while Y/other.md has no successor. Both rows are
  // still in the index at this point.
  fs::remove_all(vault / "Y");
  fs::rename(vault / "a.md", vault / "b.md");
  // The target path already has a row here. Once moved, the note's own [[b]] points to itself.
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "a.md", vault / "b.md"));
  fs::rename(vault / "X", vault / "Y");
  ASSERT_TRUE(rename_indexed_path(index, vault.root(), vault / "X", vault / "Y"));

  EXPECT_EQ(query_rows(index, "SELECT path FROM notes ORDER BY path"),
            (std::vector<Row>{{"Y/deep/m.md"}, {"Y/n.md"}, {"b.md"}, {"keep.md"}}));
  EXPECT_EQ(vault.id_of(index, "b.md"), a);
  EXPECT_EQ(vault.id_of(index, "Y/n.md"), n);
  EXPECT_EQ(vault.id_of(index, "Y/deep/m.md"), m);
  EXPECT_EQ(query_rows(index, "SELECT count(*) FROM notes_fts"), (std::vector<Row>{{"4"}}));
  // The removed "Bee" and "other" no longer answer; the moved note does, by its new name.
  EXPECT_EQ(vault.link_targets(index), (std::vector<Row>{{"b.md", "b", "b.md"},
                                                         {"keep.md", "b", "b.md"},
                                                         {"keep.md", "Bee", "<null>"},
                                                         {"keep.md", "other", "<null>"}}));
}

}  // namespace
}  // namespace corvelle
