/*
 * Folds the child's report lines into the states the checks may accept; the constructor seeds them
 * from the plan before any line is taken.
 */
#include "expectation.h"

#include <sstream>

namespace corvelle::crash {

Expectation::Expectation(const Plan& start) {
  for (const auto& [object, state] : start) {
    if (object[0] == 'y') {
      // The plan holds the next sequence number, so "0" becomes -1: nothing acknowledged yet.
      docs[object].acked_last = std::stoll(state) - 1;
    } else {
      objects[object].acked = state;
    }
  }
}

void Expectation::take(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string kind, object, rest;
  in >> kind >> object;
  std::getline(in, rest);
  if (kind == "R") {
    ready = true;
  } else if (kind == "B") {
    // getline keeps the space after the object name; left in, the state would match nothing found.
    objects[object].pending = rest.substr(rest.find_first_not_of(' '));
  } else if (kind == "A") {
    ObjectExpectation& o = objects[object];
    if (o.pending) o.acked = *o.pending;
    o.pending.reset();
    ++acknowledged;
  } else if (kind == "Y" || kind == "S") {
    int64_t n = std::stoll(rest);
    DocExpectation& d = docs[object];
    int64_t& slot = kind == "Y" ? d.acked_last : d.acked_snapshot;
    if (n > slot) slot = n;
    // A snapshot over 0..n also vouches for those updates.
    if (kind == "S" && n > d.acked_last) d.acked_last = n;
    ++acknowledged;
  } else if (kind == "F" || kind == "E") {
    failures.emplace_back(line);
  } else {
    failures.push_back("unreadable report: " + std::string(line));
  }
}

}  // namespace corvelle::crash
