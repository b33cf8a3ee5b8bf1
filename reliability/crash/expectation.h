// What the parent may find after a kill, from the child's reports: for each
// object the last acknowledged state and the state of a command that had
// started but was not acknowledged; for each document the updates and the
// snapshot that were acknowledged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"

namespace corvelle::crash {

struct ObjectExpectation {
  std::string acked;
  std::optional<std::string> pending;
  bool allows(const std::string& state) const { return state == acked || (pending && state == *pending); }
  std::string allowed_text() const {
    return pending ? "\"" + acked + "\" or \"" + *pending + "\"" : "\"" + acked + "\"";
  }
};

struct DocExpectation {
  int64_t acked_last = -1;  // highest sequence number whose append was acknowledged (or known before)
  int64_t acked_snapshot = -1;
};

struct Expectation {
  std::map<std::string, ObjectExpectation> objects;
  std::map<std::string, DocExpectation> docs;
  bool ready = false;
  uint64_t acknowledged = 0;          // commands acknowledged in this trial
  std::vector<std::string> failures;  // F and E reports

  explicit Expectation(const Plan& start);
  // One report line (without its newline).
  void take(std::string_view line);
};

}  // namespace corvelle::crash
