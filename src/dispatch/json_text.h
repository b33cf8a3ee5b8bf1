// Results written out as JSON text by the command itself: a list of a few
// hundred thousand small objects is written far faster by hand than built
// as a tree and serialised. Such a result travels in the reply as a binary
// value of its own subtype; whoever sends the reply takes its bytes as the
// text (reply_text), and whoever reads the reply as a tree parses them
// (reply_tree).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/json.h"

namespace corvelle {

// Appends `text` as a JSON string exactly as the reply serialisation writes
// it (escapes, and invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::vector<uint8_t>& out, std::string_view text);
// True when `text` is written as it is between the quotes.
bool plain_json_text(std::string_view text);
inline void append_json_raw(std::vector<uint8_t>& out, std::string_view raw) {
  out.insert(out.end(), raw.begin(), raw.end());
}
// Appends `bytes` as the array of their values that byte_array(bytes) is
// serialised to ("[1,255]", "[]").
void append_json_byte_array(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);

// A reply whose value is the JSON text `text`.
Json json_text_result(std::vector<uint8_t> text);
bool is_json_text(const Json& value);

// The text of a reply as it is sent: the JSON text itself, or the value
// serialised compactly with invalid UTF-8 replaced.
std::string reply_text(const Json& value);
// The reply as a tree.
Json reply_tree(Json value);

}  // namespace corvelle
