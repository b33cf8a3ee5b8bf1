/*
 * Builds the graph's JSON text in two passes over the resolved links. First each part numbers the
 * identifiers it meets in its own PartEdges, so parts read at once share no state; then the parts'
 * lists are merged in part order into one numbering, and the pairs are written through it.
 */
#include "index/edge_indices.h"

#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dispatch/json_text.h"
#include "index/lookups.h"

namespace corvelle {

namespace {

// One part's pairs, its ends numbered by the part's own list of identifiers.
struct PartEdges {
  std::unordered_map<std::string, uint32_t> number;
  // Points at the keys of the map above, which stay where they are when the map rehashes.
  std::vector<const std::string*> ids;
  std::vector<uint32_t> ends;

  uint32_t number_of(std::string_view id) {
    auto [it, added] = number.try_emplace(std::string(id), static_cast<uint32_t>(ids.size()));
    if (added) ids.push_back(&it->first);
    return it->second;
  }
};

void append_number(std::vector<uint8_t>& out, uint32_t n) {
  // The largest uint32_t, 4294967295, has ten digits, so the conversion always fits.
  char digits[10];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.insert(out.end(), digits, end);
}

}  // namespace

Result<std::vector<uint8_t>> edge_indices_text(Index& index, size_t parts) {
  parts = std::max<size_t>(parts, 1);
  std::vector<PartEdges> read(parts);
  Status s =
      for_each_resolved_edge_in_parts(index, parts, [&](size_t part, std::string_view src, std::string_view dst) {
        PartEdges& p = read[part];
        // The source goes first, which fixes both the pair layout and the order in which
        // identifiers get their numbers.
        p.ends.push_back(p.number_of(src));
        p.ends.push_back(p.number_of(dst));
      });
  if (!s) return std::move(s).take_error();

  // The parts' numbers mapped onto one list, in part order.
  std::unordered_map<std::string_view, uint32_t> number;
  // These views and the map's keys look into the strings held by read, which must stay untouched
  // until the text is written.
  std::vector<std::string_view> ids;
  std::vector<std::vector<uint32_t>> renumber(parts);
  size_t ends = 0;
  for (size_t part = 0; part < parts; ++part) {
    for (const std::string* id : read[part].ids) {
      auto [it, added] = number.try_emplace(*id, static_cast<uint32_t>(ids.size()));
      if (added) ids.push_back(*id);
      // If part 0 lists A, B and part 1 lists B, C, then part 1 gets {1, 2}, and its local 0 is
      // written as 1.
      renumber[part].push_back(it->second);
    }
    ends += read[part].ends.size();
  }

  std::vector<uint8_t> out;
  size_t id_bytes = 0;
  for (std::string_view id : ids) id_bytes += id.size() + 3;
  // An identifier takes two quotes and a comma besides its text, and an end up to six digits and a
  // comma. It is only an estimate; longer output still grows the vector.
  out.reserve(32 + id_bytes + ends * 7);
  append_json_raw(out, R"({"ids":[)");
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, ids[i]);
  }
  append_json_raw(out, R"(],"ends":[)");
  bool first = true;
  for (size_t part = 0; part < parts; ++part) {
    for (uint32_t local : read[part].ends) {
      if (!first) out.push_back(',');
      first = false;
      append_number(out, renumber[part][local]);
    }
  }
  append_json_raw(out, "]}");
  return out;
}

}  // namespace corvelle
