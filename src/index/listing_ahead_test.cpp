/*
 * Walks one folder tree first through a plain lister and then through ListingAhead with 0, 1 and 3
 * threads, and requires the same visits in the same order. visits() flattens a walk into strings,
 * so entries, their order and unreadable folders are all compared by one vector equality.
 */
#include "index/listing_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/test_support.h"

namespace corvelle {
namespace {
namespace fs = std::filesystem;
using namespace testing;

// What a walk sees, in order: entries, and folders it could not list.
std::vector<std::string> visits(const fs::path& root, const FolderLister& lister) {
  std::vector<std::string> seen;
  WalkVisitor visitor;
  visitor.entry = [&](const WalkEntry& e) {
    seen.push_back(fs::relative(e.path, root).native());
    return e.name != "skipped";
  };
  visitor.unreadable = [&](const fs::path& p) { seen.push_back("unreadable " + fs::relative(p, root).native()); };
  walk_vault(root, visitor, lister);
  return seen;
}

TEST(ListingAhead, TheWalkSeesExactlyWhatThePlainListingGives) {
  TempDir tmp;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      fs::path dir = tmp / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
      fs::create_directories(dir / "c");
      write_text(dir / "note.md", "x");
      write_text(dir / "c" / "deep.md", "x");
    }
  }
  fs::create_directories(tmp / "skipped" / "inner");
  fs::create_directories(tmp / "fails" / "below");
  FolderLister lister = [&](const fs::path& folder, bool is_root, std::vector<WalkEntry>& out) {
    // Failing by path rather than by permissions gives the same result whichever user runs the
    // test.
    if (folder == tmp / "fails") return false;
    return list_folder(folder, is_root, out);
  };
  const std::vector<std::string> expected = visits(tmp.path(), lister);
  // The a, b and c folders with their notes give 6 + 6 * 5 * 4 = 126 entries, so a nearly empty
  // walk cannot pass as the reference.
  ASSERT_GT(expected.size(), 120u);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), "unreadable fails"), 1);
  for (size_t threads : {0u, 1u, 3u}) {
    for (int round = 0; round < 5; ++round) {
      // Built anew per round, so no listing carries over; its filter refuses the same name as
      // visits() does.
      ListingAhead ahead(
          lister, [](const WalkEntry& e) { return e.name != "skipped"; }, threads);
      auto through = [&](const fs::path& f, bool r, std::vector<WalkEntry>& out) { return ahead.list(f, r, out); };
      ASSERT_EQ(visits(tmp.path(), through), expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace corvelle
