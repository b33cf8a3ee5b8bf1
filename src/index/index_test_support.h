// Helpers for the index tests: a vault folder on disk with its index, and
// plain SQL reads of what the index holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "index/index.h"
#include "testing/test_support.h"

namespace corvelle::testing {

using Row = std::vector<std::string>;  // NULL reads as "<null>"

// Every row of a query, columns as text.
std::vector<Row> query_rows(Index& index, const std::string& sql);
// The single value of a query ("" when there is no row).
std::string query_value(Index& index, const std::string& sql);

class TestVault {
 public:
  TestVault();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& rel) const { return dir_.path() / rel; }

  // Writes a file (creating folders) and sets its modification time to
  // `mtime` seconds when given, so successive writes differ for rebuild.
  void write(const std::string& rel, std::string_view text, long mtime = 0);
  void set_mtime(const std::string& rel, long mtime);

  Index open();  // open_index, failing the test on error

  // id of the note at `rel`, or "" when none.
  std::string id_of(Index& index, const std::string& rel);
  // The target path of each link, in link order, "<null>" when unresolved.
  std::vector<Row> link_targets(Index& index);

 private:
  TempDir dir_;
  long clock_ = 1'700'000'000;
};

}  // namespace corvelle::testing
