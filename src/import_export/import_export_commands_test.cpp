/*
 * Drives both commands through a command table and a harness in one test whose steps build on each
 * other. The calls are first refused without a vault and then with a wrong epoch; after that an
 * import creates the note that the export copies out.
 */
#include "import_export/import_export_commands.h"

#include <gtest/gtest.h>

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

CommandTable import_export_table() {
  CommandTable table;
  add_import_export_commands(table);
  return table;
}

TEST(ImportExportCommandsTest, ImportAndExportThroughTheCommands) {
  TempDir vault, outside;
  CommandTable table = import_export_table();
  CommandHarness harness(table);
  write_text(outside / "in/idea.txt", "idea");
  const Json import_args = {{"dest", "Inbox"}, {"sources", {(outside / "in/idea.txt").string()}}};
  const Json export_args = {{"rel", ""}, {"dest", (outside / "out").string()}};

  EXPECT_EQ(harness.call("import_paths", import_args).error(), "no vault is open");
  EXPECT_EQ(harness.call("export_path", export_args).error(), "no vault is open");
  auto index = open_index(vault.path());
  ASSERT_TRUE(index) << index.error();
  harness.state.vault.root = vault.path();
  harness.state.vault.index = std::make_shared<SharedIndex>(std::move(index).value());
  // The epoch that expectedEpoch is compared with; the stale call below sends 7.
  harness.state.vault.epoch = 1;

  Json stale = import_args;
  stale["expectedEpoch"] = 7u;
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(harness.call("import_paths", stale).error().rfind("vault-mismatch", 0), 0u);
  // The refusal must come before any copying.
  EXPECT_FALSE(fs::exists(vault / "Inbox"));

  Reply imported = harness.call("import_paths", import_args);
  ASSERT_TRUE(imported.ok) << imported.error();
  // Compared as text, so the key order counts as well; idea.txt has become idea.md.
  EXPECT_EQ(imported.value.dump(), R"({"imported":["Inbox/idea.md"],"files":1,"skipped":0})");

  Reply exported = harness.call("export_path", export_args);
  ASSERT_TRUE(exported.ok) << exported.error();
  EXPECT_TRUE(exported.value.is_null());
  EXPECT_EQ(read_text(outside / "out" / vault.path().filename() / "Inbox/idea.md"), "idea");
  EXPECT_FALSE(fs::exists(outside / "out" / vault.path().filename() / ".context"));

  // The explicit length 3 keeps the NUL and the "b"; the bare literal would end at "a".
  Reply nul = harness.call("import_paths", {{"dest", ""}, {"sources", {std::string("a\0b", 3)}}});
  EXPECT_EQ(nul.error(), "invalid args `sources` for command `import_paths`: path contains a NUL character");
}

}  // namespace
}  // namespace corvelle
