// Reads a note's front matter (one YAML document) into compact JSON text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvelle {

struct FrontMatterJson {
  // Compact JSON, the members of every object in ascending byte order of
  // their keys.
  std::string json;
  // The top-level members the note parser reads, taken from an object root.
  // `title` is set when "title" is a string; `tags_text` when "tags" is a
  // string; `tags_items` holds the string elements of a "tags" sequence.
  std::optional<std::string> title;
  std::optional<std::string> tags_text;
  std::vector<std::string> tags_items;
};

// Plain scalars are typed by the YAML 1.2 core schema (null, booleans,
// integers with 0o/0x forms, floats); quoted and block scalars and scalars
// tagged !!str are strings. Other tags and "<<" have no special meaning.
// A repeated key keeps its last value. Scalar keys stand as their text.
//
// Fails on a syntax error, on more than one document, on a null or missing
// document, on a value with no JSON form (.inf, .nan, a float out of range,
// a collection used as a key), on nesting deeper than 256 levels and when
// the JSON would be longer than `max_json_bytes`. Aliases are never copied
// while reading, so the size is known before any text is written: a small
// document whose aliases expand enormously fails without that work.
Result<FrontMatterJson> front_matter_to_json(std::string_view yaml, size_t max_json_bytes);

}  // namespace corvelle
