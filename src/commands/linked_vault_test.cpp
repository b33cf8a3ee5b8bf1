// A vault folder reached through a symbolic link (~/Notes pointing at a
// folder on another disk) works exactly like the same folder opened by its
// real path: the whole round of opening, listing, writing, watching, the
// image grant and confinement, run once per way of reaching the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/attachments.h"
#include "commands/tree.h"
#include "commands/vault_test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

const CommandTable& linked_vault_table() {
  static const CommandTable t = [] {
    CommandTable t = testing::vault_test_table();
    add_tree_commands(t);
    add_attachment_commands(t);
    return t;
  }();
  return t;
}

struct Reach {
  const char* label;
  // Makes what the user opens, given the real vault folder; returns its path.
  fs::path (*make)(const fs::path& real, const fs::path& tmp);
};

void PrintTo(const Reach& reach, std::ostream* os) { *os << reach.label; }

const Reach kReaches[] = {
    {"RealPath", [](const fs::path& real, const fs::path&) { return real; }},
    {"AbsoluteLink",
     [](const fs::path& real, const fs::path& tmp) {
       fs::create_symlink(real, tmp / "Notes");
       return tmp / "Notes";
     }},
    // A relative link, reached through another link: ~/Notes -> Mirror -> disk/Vault.
    {"RelativeLinkToALink",
     [](const fs::path&, const fs::path& tmp) {
       fs::create_directory_symlink("disk/Vault", tmp / "Mirror");
       fs::create_symlink("Mirror", tmp / "Notes");
       return tmp / "Notes";
     }},
};

class LinkedVault : public testing::VaultTest, public ::testing::WithParamInterface<Reach> {
 protected:
  LinkedVault() : VaultTest(linked_vault_table()) {}

  void SetUp() override {
    write_text(real_ / "Ideas/First.md", "# First\n");
    write_text(real_ / "attachments/pic.png", "\x89PNG");
    write_text(tmp_ / "outside.png", "\x89PNG");
    write_text(tmp_ / "outside.md", "secret");
    // A link inside the vault to a folder outside it: not listed, not granted.
    write_text(tmp_ / "Elsewhere/far.png", "\x89PNG");
    fs::create_directory_symlink(tmp_ / "Elsewhere", real_ / "Escape");
    opened_ = GetParam().make(real_, tmp_.path());
  }

  // Whether "files-changed" has reported the change, waiting up to 5 s.
  bool reported(const std::string& path, const std::string& kind) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      for (const auto& e : h_.events.events()) {
        if (e.name != "files-changed") continue;
        for (const auto& c : e.payload["changes"]) {
          if (c["path"] == path && c["kind"] == kind) return true;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path real_ = tmp_ / "disk/Vault";
  fs::path opened_;
};

std::vector<std::string> paths_of(const Json& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n["path"]);
  return out;
}

TEST_P(LinkedVault, WorksLikeTheRealFolder) {
  auto opened = h_.call("open_vault", {{"path", opened_.string()}});
  ASSERT_TRUE(opened.ok) << opened.error();
  // The path as given, link included.
  EXPECT_EQ(opened.value, (Json{{"path", opened_.string()}, {"name", opened_.filename().string()}, {"epoch", 1}}));
  EXPECT_TRUE(note_id("Ideas/First.md")) << "indexed by the opening";
  EXPECT_TRUE(fs::exists(real_ / ".context/index.sqlite"));

  auto tree = h_.call("list_tree", {{"expectedEpoch", 1}});
  ASSERT_TRUE(tree.ok) << tree.error();
  EXPECT_EQ(tree.value["name"], opened_.filename().string());
  EXPECT_EQ(paths_of(tree.value["children"]), std::vector<std::string>{"Ideas"});
  EXPECT_EQ(paths_of(tree.value["children"][0]["children"]), std::vector<std::string>{"Ideas/First.md"});
  EXPECT_EQ(paths_of(h_.call("list_children", {{"path", "Ideas"}, {"expectedEpoch", 1}}).value),
            std::vector<std::string>{"Ideas/First.md"});

  auto wrote = h_.call("write_note", {{"path", "Ideas/Second.md"}, {"content", "# Second\n"}, {"expectedEpoch", 1}});
  ASSERT_TRUE(wrote.ok) << wrote.error();
  EXPECT_EQ(read_text(real_ / "Ideas/Second.md"), "# Second\n");
  EXPECT_EQ(h_.call("read_note", {{"path", "Ideas/Second.md"}, {"expectedEpoch", 1}}).value, "# Second\n");
  EXPECT_TRUE(note_id("Ideas/Second.md"));

  // Another program writes by the real path, at the top and in a folder.
  write_text(real_ / "Outside.md", "# Outside\n");
  write_text(real_ / "Ideas/Later.md", "# Later\n");
  EXPECT_TRUE(reported("Outside.md", "modified"));
  EXPECT_TRUE(reported("Ideas/Later.md", "modified"));
  EXPECT_TRUE(note_id("Outside.md"));
  EXPECT_TRUE(note_id("Ideas/Later.md"));
  fs::remove(real_ / "Ideas/First.md");
  EXPECT_TRUE(reported("Ideas/First.md", "removed"));

  // The local-file scheme serves what lies in the vault, by either path.
  EXPECT_TRUE(h_.scopes.allows(opened_ / "attachments/pic.png"));
  EXPECT_TRUE(h_.scopes.allows(real_ / "attachments/pic.png"));
  EXPECT_FALSE(h_.scopes.allows(tmp_ / "outside.png"));
  EXPECT_FALSE(h_.scopes.allows(opened_ / "Escape/far.png"));
  EXPECT_FALSE(h_.scopes.allows(opened_ / "../outside.png"));

  // Paths that leave the vault are refused, and nothing outside changes.
  const std::pair<std::string, std::string> refusals[] = {
      {"../outside.md", "path traversal ('..') is not allowed"},
      {"Ideas/../../outside.md", "path traversal ('..') is not allowed"},
      {(tmp_ / "outside.md").string(), "absolute paths are not allowed"},
  };
  for (const auto& [path, error] : refusals) {
    EXPECT_EQ(h_.call("read_note", {{"path", path}, {"expectedEpoch", 1}}).error(), error) << path;
    EXPECT_EQ(h_.call("write_note", {{"path", path}, {"content", "x"}, {"expectedEpoch", 1}}).error(), error) << path;
  }
  EXPECT_EQ(read_text(tmp_ / "outside.md"), "secret");
}

using LinkedVaultRefusal = testing::VaultTest;

// Only a link that ends at a folder counts as one; the open vault stays.
TEST_F(LinkedVaultRefusal, LinkToAFileOrToNothingIsNotAFolder) {
  open_vault_or_fail();
  write_text(tmp_ / "note.md", "x");
  fs::create_symlink(tmp_ / "note.md", tmp_ / "ToFile");
  fs::create_symlink(tmp_ / "gone", tmp_ / "ToNothing");
  for (const char* name : {"ToFile", "ToNothing"}) {
    EXPECT_EQ(h_.call("open_vault", {{"path", (tmp_ / name).string()}}).error(), "selected path is not a folder")
        << name;
  }
  EXPECT_EQ(epoch(), 1u);
  EXPECT_FALSE(fs::exists(tmp_ / "gone"));
}

INSTANTIATE_TEST_SUITE_P(Reaches, LinkedVault, ::testing::ValuesIn(kReaches),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvelle
