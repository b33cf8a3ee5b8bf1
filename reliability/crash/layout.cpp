/*
 * Builds the starting states of a new vault and turns a plan into text and back. Reading splits on
 * whitespace, so an object name or state must be non-empty and contain no blanks.
 */
#include "layout.h"

#include <sstream>

namespace corvelle::crash {

Plan initial_plan() {
  Plan p;
  for (int i = 0; i < kNotes; ++i) p[note_object(i)] = "-";
  for (int i = 0; i < kAttachments; ++i) p[attachment_object(i)] = "-";
  for (int i = 0; i < kDocs; ++i) p[doc_object(i)] = "0";
  p["vc"] = "-";
  p["st"] = "-1:-1";
  return p;
}

std::string plan_text(const Plan& plan) {
  std::string out;
  for (const auto& [object, state] : plan) out += object + " " + state + "\n";
  return out;
}

Plan parse_plan(const std::string& text) {
  Plan p;
  std::istringstream in(text);
  std::string object, state;
  while (in >> object >> state) p[object] = state;
  return p;
}

}  // namespace corvelle::crash
