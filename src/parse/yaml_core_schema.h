// How a plain (unquoted, untagged) YAML scalar reads under the YAML 1.2 core
// schema, written as a JSON literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelle {

struct PlainScalar {
  enum class Type { null, boolean, number, string };
  Type type;
  std::string json;  // the literal for null, booleans and numbers; empty for strings
};

// null, Null, NULL, ~ and the empty text are null; true/false in three cases
// are booleans; [-+]?[0-9]+, 0o[0-7]+ and 0x[0-9a-fA-F]+ are integers (a
// float beyond 64 bits); the core float forms are floats; anything else is a
// string. No value for .inf, .nan and floats beyond a double's range, which
// JSON cannot hold.
std::optional<PlainScalar> resolve_plain_scalar(std::string_view text);

}  // namespace corvelle
