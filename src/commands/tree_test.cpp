/*
 * Builds small vaults in temporary folders and compares the sidebar listing with what was put
 * there: which entries appear, in what order, and with which paths, kinds and times. The JSON
 * listing is held against names and node text written out by hand, and the text form against the
 * serialised JSON listing of the same folder. Modification times are set explicitly where a value
 * is expected, because the time of writing would differ from run to run.
 */
#include "commands/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n["name"].get<std::string>());
  return out;
}

TEST(TreeTest, LeavesOutHiddenBuildAttachmentLinkAndForeignEntries) {
  TempDir vault;
  TempDir outside;
  // Build is listed and build is not, so these folder names are matched with their case.
  for (const char* dir : {".context", ".git", "node_modules", "build", "attachments", "Build", "sub/attachments"}) {
    fs::create_directories(vault / dir);
  }
  // README has no dot, "name." ends in one and ".md" starts with one, so none of them has an
  // extension, and archive.tar.gz counts as gz. The upper-case endings MD, PNG and HTM must still
  // match.
  for (const char* file : {"notes.MD", "image.PNG", "page.HTM", "data.csv", "README", "archive.tar.gz", "name.",
                           ".hidden.md", ".md", "x.markdown"}) {
    write_text(vault / file, "x");
  }
  write_text(outside / "far.md", "x");
  // The link targets would be listed in their own right, and inner-link.md even stays inside the
  // vault, so being a link is what leaves these out.
  fs::create_directory_symlink(outside.path(), vault / "linked-folder");
  fs::create_symlink(outside / "far.md", vault / "linked.md");
  fs::create_symlink(vault / "notes.MD", vault / "inner-link.md");
  // The name of the pipe would pass, so the kind of the entry has to be looked at too.
  ASSERT_EQ(::mkfifo((vault / "pipe.md").c_str(), 0644), 0);

  Json root = list_tree_folder(vault.path(), "", false);
  EXPECT_EQ(names_of(root),
            (std::vector<std::string>{"Build", "sub", "image.PNG", "notes.MD", "page.HTM", "x.markdown"}));
  // A nested folder named attachments is an ordinary folder.
  EXPECT_EQ(names_of(list_tree_folder(vault / "sub", "sub", false)), std::vector<std::string>{"attachments"});
}

TEST(TreeTest, SortsFoldersFirstThenByLowerCasedBytes) {
  struct Case {
    std::vector<std::string> folders, files, expected;
  };
  // Bytes decide once the names are lower-cased. After "note" come space (20), hyphen (2D) and dot
  // (2E), which gives the order of the second case. Digits are not read as numbers, so item10
  // precedes item2. The umlaut starts with byte C3, above the ASCII letters, and follows Zebra.
  const std::vector<Case> cases = {
      {{"b", "C"}, {"a.md", "B.md"}, {"b", "C", "a.md", "B.md"}},
      {{}, {"note.md", "note-2.md", "note 2.md"}, {"note 2.md", "note-2.md", "note.md"}},
      {{}, {"item2.md", "item10.md"}, {"item10.md", "item2.md"}},
      {{}, {"\xC3\x84pfel.md", "Zebra.md"}, {"Zebra.md", "\xC3\x84pfel.md"}},
      // Full lower-casing: a closing capital sigma becomes the final form,
      // which sorts before the medial one.
      {{"\xCE\xB1\xCF\x82_", "\xCE\x91\xCE\xA3"}, {}, {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82_"}},
  };
  for (const auto& c : cases) {
    TempDir vault;
    for (const auto& d : c.folders) fs::create_directory(vault / d);
    for (const auto& f : c.files) write_text(vault / f, "");
    EXPECT_EQ(names_of(list_tree_folder(vault.path(), "", false)), c.expected) << c.expected.front();
  }
}

TEST(TreeTest, NodesCarryPathsKindsAndTimesInKeyOrder) {
  TempDir vault;
  write_text(vault / "Projects/Plan.md", "x");
  write_text(vault / "Projects/Old/old.md", "x");
  // 1.5 s after 1970 gives 1500 ms; any time before 1970 gives 0.
  timespec times[2] = {{1, 500000000}, {1, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "Projects/Plan.md").c_str(), times, 0), 0);
  timespec before[2] = {{-100, 0}, {-100, 0}};
  // Set after old.md was written, since adding an entry to a folder moves the folder's own
  // modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "Projects/Old").c_str(), before, 0), 0);

  Json children = list_tree_folder(vault / "Projects", "Projects", false);
  ASSERT_EQ(children.size(), 2u);
  // Comparing text fixes the key order too. A folder that was not walked has an empty list and
  // childrenLoaded false; a file has null and true, as it has nothing left to load.
  EXPECT_EQ(children[0].dump(), R"({"id":"Projects/Old","name":"Old","path":"Projects/Old","isDir":true,"children":[],)"
                                R"("childrenLoaded":false,"modified":0})");
  EXPECT_EQ(children[1].dump(), R"({"id":"Projects/Plan.md","name":"Plan.md","path":"Projects/Plan.md","isDir":false,)"
                                R"("children":null,"childrenLoaded":true,"modified":1500})");

  Json tree = vault_tree(vault.path());
  EXPECT_EQ(tree["id"], "");
  EXPECT_EQ(tree["path"], "");
  EXPECT_EQ(tree["name"], vault.path().filename().string());
  EXPECT_TRUE(tree["childrenLoaded"].get<bool>());
  EXPECT_GT(tree["modified"].get<uint64_t>(), 0u);
  // Projects is the one entry of the root, and Old comes before Plan.md because folders go first.
  const Json& old = tree["children"][0]["children"][0];
  EXPECT_EQ(old["path"], "Projects/Old");
  EXPECT_TRUE(old["childrenLoaded"].get<bool>());
  EXPECT_EQ(old["children"][0]["path"], "Projects/Old/old.md");
}

TEST(TreeTest, ListingTextIsTheSerialisedListingByteForByte) {
  TempDir vault;
  const std::vector<std::string> folders = {"Plain", "with \"quotes\"", "back\\slash", "tab\there"};
  // Names that a hand-written serialiser could get wrong: control characters that need escaping,
  // characters of two and four bytes, and bytes that are not UTF-8 at all.
  const std::vector<std::string> files = {"note.md", "\xC3\x84pfel.md", "emoji \xF0\x9F\x98\x80.md", "line\nbreak.md",
                                          "bad \xFF\xFE bytes.md", "del\x7F.md", "ctl\x01.txt", "Sigma \xCE\xA3.md"};
  for (const auto& d : folders) fs::create_directories(vault / "In" / d);
  for (const auto& f : files) write_text(vault / "In" / f, "x");
  timespec before[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "In/note.md").c_str(), before, 0), 0);
  timespec later[2] = {{1765872000, 123456789}, {1765872000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "In/Plain").c_str(), later, 0), 0);
  write_text(vault / "top.md", "x");
  fs::create_directories(vault / "attachments");

  struct Case {
    fs::path dir;
    std::string rel;
  };
  // A filled folder, the root with its empty relative path, an empty folder and a missing one; the
  // last two must both give an empty array.
  for (const Case& c : {Case{vault / "In", "In"}, Case{vault.path(), ""}, Case{vault / "In/Plain", "In/Plain"},
                        Case{vault / "missing", "missing"}}) {
    Json tree = list_tree_folder(c.dir, c.rel, false);
    std::vector<uint8_t> text = list_tree_folder_text(c.dir, c.rel);
    // The replace handler is needed for the name with the bytes FF FE, on which a plain dump would
    // throw.
    EXPECT_EQ(std::string(text.begin(), text.end()), tree.dump(-1, ' ', false, Json::error_handler_t::replace))
        << c.rel;
  }
  // Equal texts would not show an entry that both forms drop, so the count is checked as well: 4
  // folders and 8 files make 12.
  EXPECT_EQ(list_tree_folder(vault / "In", "In", false).size(), folders.size() + files.size());
}

TEST(TreeTest, ALargeFolderListsEveryEntryOnceWithItsKindAndTime) {
  TempDir vault;
  constexpr int kFiles = 4100;  // enough for the metadata to be read on several threads
  for (int i = 0; i < kFiles; ++i) write_text(vault / "Big" / ("n" + std::to_string(i) + ".md"), "x");
  fs::create_directories(vault / "Big/zz sub");
  // The first, a middle and the last file get times of their own, so metadata attached to the
  // wrong entry shows up.
  for (int i : {0, 2049, 4099}) {
    timespec at[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault / "Big" / ("n" + std::to_string(i) + ".md")).c_str(), at, 0), 0);
  }
  Json listed = list_tree_folder(vault / "Big", "Big", false);
  ASSERT_EQ(listed.size(), static_cast<size_t>(kFiles + 1));
  EXPECT_EQ(listed[0]["path"], "Big/zz sub");
  EXPECT_TRUE(listed[0]["isDir"].get<bool>());
  // Collects distinct names: with the length already fixed, an entry listed twice would leave the
  // set short of 4100.
  std::set<std::string> seen;
  for (size_t i = 1; i < listed.size(); ++i) {
    EXPECT_FALSE(listed[i]["isDir"].get<bool>());
    seen.insert(listed[i]["name"].get<std::string>());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kFiles));
  for (const auto& n : listed) {
    for (int i : {0, 2049, 4099}) {
      // Seconds become milliseconds: n2049.md was set to 3049 s and must show 3049000.
      if (n["name"] == "n" + std::to_string(i) + ".md") EXPECT_EQ(n["modified"], (1000 + i) * 1000u);
    }
  }
}

TEST(TreeTest, FoldersThatCannotBeReadListNothing) {
  TempDir vault;
  EXPECT_EQ(list_tree_folder(vault / "missing", "missing", false), Json::array());
  write_text(vault / "file.md", "x");
  EXPECT_EQ(list_tree_folder(vault / "file.md", "file.md", false), Json::array());
  // A missing root still gives a root node, with no children.
  EXPECT_EQ(vault_tree(vault / "missing")["children"], Json::array());
}

TEST(TreeTest, TreeExtensionsIgnoreAsciiCaseOnly) {
  for (const char* yes : {"a.md", "A.MARKDOWN", "x.Mdx", "t.txt", "p.html", "p.htm", "c.canvas", "i.png", "i.jpg",
                          "i.jpeg", "i.gif", "i.svg", "i.webp", "i.avif", "d.pdf", "a.b.md"}) {
    EXPECT_TRUE(has_tree_extension(yes)) << yes;
  }
  // The last dot decides, so a.md.bak is a bak file. The last but one ends in a non-ASCII letter
  // resembling d, which must not be taken for one.
  for (const char* no : {"md", ".md", "a.", "a.csv", "a.md.bak", "a.tar.gz", "a.m\xC4\x8F", ""}) {
    EXPECT_FALSE(has_tree_extension(no)) << no;
  }
}

}  // namespace
}  // namespace corvelle
