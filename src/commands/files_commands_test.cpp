// The tree and attachment commands as the front end calls them, on a real
// vault with its index open.
#include <gtest/gtest.h>

#include <string>

#include "commands/attachments.h"
#include "commands/tree.h"
#include "index/index.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::read_text;
using testing::Reply;
using testing::TempDir;
using testing::write_text;

// Both command groups go into one table, so a test can write with one and list with the other.
CommandTable files_table() {
  CommandTable table;
  add_tree_commands(table);
  add_attachment_commands(table);
  return table;
}

// Each test gets a fresh vault folder and harness, with no vault open until it calls open_vault.
class FilesCommandsTest : public ::testing::Test {
 protected:
  void open_vault() {
    auto index = open_index(vault.path());
    ASSERT_TRUE(index) << index.error();
    harness.state.vault.root = vault.path();
    harness.state.vault.index = std::make_shared<SharedIndex>(std::move(index).value());
    // Any value but the 2 pinned by the guard test would do; tests that pin the right epoch pass
    // 3.
    harness.state.vault.epoch = 3;
  }

  // The order matters: the harness is built from the table, and members are destroyed in reverse,
  // so the index held by the harness goes before the folder it lies in.
  TempDir vault;
  CommandTable table = files_table();
  CommandHarness harness{table};
};

TEST_F(FilesCommandsTest, EveryCommandPassesTheEpochGuardFirst) {
  // Some paths here, such as "../x", would be refused by the path checks. Getting the guard's
  // error for them shows that the guard answers first.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"list_tree", {{"expectedEpoch", nullptr}}},
      {"list_children", {{"path", "../x"}, {"expectedEpoch", nullptr}}},
      {"list_folders", {{"paths", Json::array({"../x"})}, {"expectedEpoch", nullptr}}},
      {"list_attachments", {{"expectedEpoch", nullptr}}},
      {"write_binary_file",
       {{"relPath", "attachments/a.png"}, {"bytes", Json::array({1u})}, {"expectedEpoch", nullptr}}},
      {"read_binary_file", {{"relPath", "a.md"}, {"expectedEpoch", nullptr}}},
  };
  // A null epoch pins nothing, yet the commands still need an open vault.
  for (const auto& [name, args] : calls) EXPECT_EQ(harness.call(name, args).error(), "no vault is open") << name;
  open_vault();
  // Taken by value, because the epoch is changed in a copy of the arguments.
  for (auto [name, args] : calls) {
    args["expectedEpoch"] = 2u;
    EXPECT_EQ(harness.call(name, args).error(), "vault-mismatch: caller pinned vault epoch 2, but epoch 3 is open")
        << name;
  }
  // Even a write with good arguments must not have created the folder before it was refused.
  EXPECT_FALSE(fs::exists(vault / "attachments"));
}

TEST_F(FilesCommandsTest, TreeCommands) {
  open_vault();
  write_text(vault / "Projects/Plan.md", "x");
  write_text(vault / "Projects/Sub/n.md", "x");

  Reply tree = harness.call("list_tree", {{"expectedEpoch", 3u}});
  ASSERT_TRUE(tree.ok) << tree.error();
  EXPECT_EQ(tree.value["name"], vault.path().filename().string());
  // The steps down are Projects, Sub, n.md. Sub is the first child although "Plan.md" sorts before
  // it by name, so folders come before files.
  EXPECT_EQ(tree.value["children"][0]["children"][0]["children"][0]["path"], "Projects/Sub/n.md");

  Reply children = harness.call("list_children", {{"path", "Projects"}, {"expectedEpoch", nullptr}});
  ASSERT_TRUE(children.ok) << children.error();
  ASSERT_EQ(children.value.size(), 2u);
  EXPECT_EQ(children.value[0]["path"], "Projects/Sub");
  EXPECT_EQ(children.value[0]["children"], Json::array());
  // With childrenLoaded false the empty list above means not read yet, not an empty folder; Sub
  // does hold n.md.
  EXPECT_FALSE(children.value[0]["childrenLoaded"].get<bool>());
  EXPECT_EQ(children.value[1]["path"], "Projects/Plan.md");

  // The empty path is the vault's root, and the epoch may be left out altogether.
  EXPECT_EQ(harness.call("list_children", {{"path", ""}}).value[0]["path"], "Projects");
  // A folder that does not exist lists as empty, while a path that leaves the vault is an error.
  EXPECT_EQ(harness.call("list_children", {{"path", "Nowhere"}}).value, Json::array());
  EXPECT_EQ(harness.call("list_children", {{"path", "../x"}}).error(), "path traversal ('..') is not allowed");
  EXPECT_EQ(harness.call("list_children", {{"path", "/etc"}}).error(), "absolute paths are not allowed");
}

TEST_F(FilesCommandsTest, ListFoldersAnswersEachPathAsListChildrenDoes) {
  open_vault();
  write_text(vault / "Projects/Plan.md", "x");
  write_text(vault / "Projects/Sub/n.md", "x");
  write_text(vault / "top.md", "x");

  // The set mixes a folder, a nested one, the root, a missing path and a plain file, so the two
  // commands are compared on the odd cases too.
  const std::vector<std::string> listed = {"Projects", "Projects/Sub", "", "Nowhere", "top.md"};
  Reply all = harness.call("list_folders", {{"paths", listed}, {"expectedEpoch", 3u}});
  ASSERT_TRUE(all.ok) << all.error();
  ASSERT_EQ(all.value.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    Reply one = harness.call("list_children", {{"path", listed[i]}, {"expectedEpoch", 3u}});
    ASSERT_TRUE(one.ok) << listed[i];
    // Answers keep the order of the request, and each repeats its path beside the same children
    // that list_children gives.
    EXPECT_EQ(all.value[i], (Json{{"path", listed[i]}, {"children", one.value}})) << listed[i];
  }
  EXPECT_EQ(all.value[0]["children"][0]["path"], "Projects/Sub");

  // A refused path answers with its error; the paths around it are still listed.
  Reply mixed = harness.call("list_folders", {{"paths", {"../x", "Projects/Sub", "/etc", std::string("a\0b", 3)}}});
  // The call as a whole succeeds although three of its four paths are refused.
  ASSERT_TRUE(mixed.ok) << mixed.error();
  EXPECT_EQ(mixed.value[0], (Json{{"path", "../x"}, {"error", "path traversal ('..') is not allowed"}}));
  EXPECT_EQ(mixed.value[1]["children"][0]["path"], "Projects/Sub/n.md");
  EXPECT_EQ(mixed.value[2]["error"], "absolute paths are not allowed");
  // The explicit length of 3 carries the zero byte into the argument; without it the path would be
  // just "a".
  EXPECT_EQ(mixed.value[3]["error"], "path contains a NUL character");

  // No paths is a valid request with no answers, but a single string in place of the array is
  // refused.
  EXPECT_EQ(harness.call("list_folders", {{"paths", Json::array()}}).value, Json::array());
  EXPECT_FALSE(harness.call("list_folders", {{"paths", "Projects"}}).ok);
}

TEST_F(FilesCommandsTest, BinaryFilesRoundTripAsByteArrays) {
  open_vault();
  // The bytes include 0 and 255, the ends of the range, and a newline, so any treatment as text
  // would show. The folders attachments/img do not exist yet.
  Reply written = harness.call("write_binary_file",
                               {{"relPath", "attachments/img/a.png"}, {"bytes", Json::array({0u, 255u, 10u})}});
  ASSERT_TRUE(written.ok) << written.error();
  EXPECT_TRUE(written.value.is_null());
  EXPECT_EQ(read_text(vault / "attachments/img/a.png"), std::string("\0\xFF\n", 3));

  write_text(vault / "Note.md", "hi");
  // Comparing the dumped text shows that the bytes arrive as plain numbers, and that reading works
  // outside attachments/.
  EXPECT_EQ(harness.call("read_binary_file", {{"relPath", "Note.md"}}).value.dump(), "[104,105]");
  EXPECT_EQ(harness.call("read_binary_file", {{"relPath", "attachments/img/a.png"}}).value.dump(), "[0,255,10]");
  EXPECT_EQ(harness.call("read_binary_file", {{"relPath", "missing.png"}}).error(),
            "No such file or directory (os error 2)");

  Reply listed = harness.call("list_attachments", {});
  ASSERT_TRUE(listed.ok) << listed.error();
  // Note.md lies outside the attachments folder and must not be counted.
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["relPath"], "attachments/img/a.png");
  EXPECT_EQ(listed.value[0]["size"], 3);

  EXPECT_EQ(harness.call("write_binary_file", {{"relPath", "notes/a.png"}, {"bytes", Json::array({1u})}}).error(),
            "attachment path must be under attachments/");
  // 256 does not fit in a byte and must be refused, not cut down to 0.
  Reply bad = harness.call("write_binary_file", {{"relPath", "attachments/b.png"}, {"bytes", Json::array({256u})}});
  // rfind from position 0 tests for a prefix only, so the rest of the message is free to vary.
  EXPECT_EQ(bad.error().rfind("invalid args `bytes` for command `write_binary_file`", 0), 0u) << bad.error();
  EXPECT_FALSE(fs::exists(vault / "attachments/b.png"));
}

}  // namespace
}  // namespace corvelle
