/*
 * Calls the dialog commands by name through a harness whose fake dialogs give prepared answers in
 * order, and reads real temporary files for the external read. The tests fix what the front end
 * sees: path text, null on cancel, byte arrays and exact error texts.
 */
#include "commands/dialog_commands.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::TempDir;
using testing::write_text;

// Built on the first call and then shared; the tests only read it.
const CommandTable& table() {
  static const CommandTable t = [] {
    CommandTable t;
    add_dialog_commands(t);
    return t;
  }();
  return t;
}

TEST(DialogCommands, SaveFileSuggestsTheGivenNameAndCancelIsNull) {
  CommandHarness h(table());
  // One answer for each call below: a chosen path, then a cancel.
  h.dialogs.paths = {fs::path("/tmp/out/Plan B.md"), std::nullopt};
  EXPECT_EQ(h.call("save_file", {{"defaultName", "Plan B.md"}}).value, "/tmp/out/Plan B.md");
  // The spaces around the name must reach the dialog untrimmed, as the check of save_names shows.
  EXPECT_EQ(h.call("save_file", {{"defaultName", " x "}}).value, Json(nullptr));
  EXPECT_EQ(h.dialogs.save_names, (std::vector<std::string>{"Plan B.md", " x "}));
}

TEST(DialogCommands, PickersReturnPathsInDialogOrderOrNull) {
  CommandHarness h(table());
  h.dialogs.path_lists = {std::vector<fs::path>{"/b/2.png", "/a/1.png"}, std::nullopt,
                          std::vector<fs::path>{"/x/\xFFname"}};
  EXPECT_EQ(h.call("pick_files").value, Json::array({"/b/2.png", "/a/1.png"}));
  EXPECT_EQ(h.call("pick_files").value, Json(nullptr));  // cancelled is not an empty list
  // The byte FF is not valid UTF-8, so it arrives as the replacement character, whose three bytes
  // are EF BF BD.
  EXPECT_EQ(h.call("pick_files").value, Json::array({"/x/\xEF\xBF\xBDname"}));

  h.dialogs.paths = {fs::path("/home/u/Vaults"), std::nullopt};
  EXPECT_EQ(h.call("pick_folder").value, "/home/u/Vaults");
  EXPECT_EQ(h.call("pick_folder").value, Json(nullptr));
}

TEST(DialogCommands, ReadExternalFileGivesBytesOrTheWrappedError) {
  CommandHarness h(table());
  TempDir tmp;
  write_text(tmp / "empty", "");
  write_text(tmp / "bin", std::string("\0\xFF\n", 3));
  // An empty file is an empty array, not null or an error.
  EXPECT_EQ(h.call("read_external_file", {{"path", (tmp / "empty").string()}}).value, Json::array());
  EXPECT_EQ(h.call("read_external_file", {{"path", (tmp / "bin").string()}}).value, Json::array({0, 255, 10}));
  EXPECT_EQ(h.call("read_external_file", {{"path", (tmp / "missing").string()}}).error(),
            "read external file failed: No such file or directory (os error 2)");
  // A folder must give the system's error and not pass for an empty file.
  EXPECT_EQ(h.call("read_external_file", {{"path", tmp.path().string()}}).error(),
            "read external file failed: Is a directory (os error 21)");
}

}  // namespace
}  // namespace corvelle
