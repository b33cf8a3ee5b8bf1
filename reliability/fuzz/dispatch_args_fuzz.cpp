// Argument decoding never crashes on any JSON, refuses only with the
// argument error text ("invalid args `key` for command `name`: ..."), and
// what it accepts is exactly the value the JSON holds.
//
// Input: the JSON text of a request's arguments (most are objects; anything
// else must read as an object with no keys). Every key it holds, and one it
// does not, is read as every argument type the commands use.
#include <string>
#include <string_view>
#include <vector>

#include "ai_cli/cli_types.h"
#include "dispatch/command_table.h"
#include "fuzz_support.h"
#include "index/index_commands.h"

using corvelle::Args;
using corvelle::Json;
using corvelle::fuzz::expect;

namespace {

// Args is built with this same name, so the refusals it gives can be compared with what prefix()
// builds.
constexpr std::string_view kCommand = "write_note";

std::string prefix(std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
}

// The JSON parser stores 7 as unsigned and -7 as signed, and is_number_integer() is true for both.
// A float such as 1.0 is neither, so it does not count as an integer here.
bool is_u64(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }
bool is_i64(const Json& v) {
  // Unsigned values need the range test: 9223372036854775807 still fits int64_t, while
  // 9223372036854775808 does not and must be ruled out before get<int64_t>() converts it.
  return (v.is_number_integer() && !v.is_number_unsigned()) ||
         (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t{INT64_MAX});
}
bool is_byte(const Json& v) { return is_u64(v) && v.get<uint64_t>() <= 255; }

// Sizes are compared before an element is read, so v[i] stays in range. An array such as [1, 256]
// or [1, -1] matches no byte vector.
bool same_bytes(const Json& v, const std::vector<uint8_t>& bytes) {
  if (!v.is_array() || v.size() != bytes.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!is_byte(v[i]) || v[i].get<uint64_t>() != bytes[i]) return false;
  }
  return true;
}

// Whether `got` is exactly what the JSON value says, per type.
bool agrees(const Json& v, const std::string& got) { return v.is_string() && v.get<std::string>() == got; }
bool agrees(const Json& v, bool got) { return v.is_boolean() && v.get<bool>() == got; }
bool agrees(const Json& v, uint64_t got) { return is_u64(v) && v.get<uint64_t>() == got; }
bool agrees(const Json& v, int64_t got) { return is_i64(v) && v.get<int64_t>() == got; }
bool agrees(const Json& v, const std::vector<uint8_t>& got) { return same_bytes(v, got); }
bool agrees(const Json& v, const std::vector<std::string>& got) {
  if (!v.is_array() || v.size() != got.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (!agrees(v[i], got[i])) return false;
  }
  return true;
}
bool agrees(const Json& v, const std::vector<corvelle::StateVectorEntry>& got) {
  if (!v.is_array() || v.size() != got.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    const Json& e = v[i];
    // An entry is a two-element array of document id and bytes, such as ["a", [1, 2]]; the size
    // test keeps e[0] and e[1] in range.
    if (!e.is_array() || e.size() != 2 || !agrees(e[0], got[i].doc_id) || !same_bytes(e[1], got[i].state_vector))
      return false;
  }
  return true;
}
bool agrees(const Json& v, corvelle::CliKind got) {
  // The decoded enum is turned back into its name, so another spelling or letter case in the JSON
  // counts as a mismatch.
  return v.is_string() && v.get<std::string>() == corvelle::cli_name(got);
}
bool agrees(const Json& v, corvelle::Connection got) {
  return v.is_string() && v.get<std::string>() == corvelle::connection_name(got);
}
bool agrees(const Json& v, const corvelle::ConnectMode& got) {
  // operator[] on a const object needs the key to exist, so contains() has to come first.
  if (!v.is_object() || !v.contains("type") || !v["type"].is_string()) return false;
  // The JSON may carry a stray "token" member beside "oauth", but the decoded token must still be
  // empty.
  if (!got.is_token()) return v["type"] == "oauth" && got.token.empty();
  return v["type"] == "token" && v.contains("token") && agrees(v["token"], got.token);
}

void check_refusal(std::string_view key, const std::string& error) {
  std::string p = prefix(key);
  // The size test demands some reason after the prefix.
  expect(error.starts_with(p) && error.size() > p.size(), "a refusal is the argument error text", error);
}

template <class T>
void check_key(const Args& args, const Json& obj, const std::string& key) {
  // Stays null when the key is absent or obj is not an object, which keeps "absent" apart from a
  // key that holds JSON null.
  const Json* value = nullptr;
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end()) value = &*it;
  }

  auto required = args.required<T>(key);
  if (!value) {
    // Aborts if a value came back, so error() on the next line is read only from a refusal.
    expect(!required, "a missing key is refused", key);
    expect(required.error() == prefix(key) + "command " + std::string(kCommand) + " missing required key " + key,
           "a missing key gets the missing-key text", required.error());
  } else if (required) {
    expect(agrees(*value, *required), "an accepted argument is the value the JSON holds", value->dump());
  } else {
    check_refusal(key, required.error());
  }

  auto optional = args.optional<T>(key);
  // Absent and null both read as none, but a value of the wrong type is still refused: "5" read as
  // uint64_t ends in check_refusal.
  if (!value || value->is_null()) {
    expect(optional && !*optional, "an absent or null optional argument is none", key);
  } else if (optional) {
    expect(optional->has_value() && agrees(*value, **optional), "an accepted optional argument is its value",
           value->dump());
  } else {
    check_refusal(key, optional.error());
  }
  // Null is not a value of any required type here.
  if (value && value->is_null()) expect(!required, "null is refused for a required argument", key);
}

void check_all_types(const Args& args, const Json& obj, const std::string& key) {
  check_key<std::string>(args, obj, key);
  check_key<bool>(args, obj, key);
  check_key<uint64_t>(args, obj, key);
  check_key<int64_t>(args, obj, key);
  check_key<std::vector<uint8_t>>(args, obj, key);
  check_key<std::vector<std::string>>(args, obj, key);
  check_key<std::vector<corvelle::StateVectorEntry>>(args, obj, key);
  check_key<corvelle::CliKind>(args, obj, key);
  check_key<corvelle::Connection>(args, obj, key);
  check_key<corvelle::ConnectMode>(args, obj, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = corvelle::fuzz::as_text(data, size);
  // With exceptions off, malformed text gives a discarded value instead of a throw, and the input
  // is skipped.
  Json obj = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (obj.is_discarded()) return 0;
  Args args(kCommand, obj);

  // These two are tried on every parsed input, so the missing-key path runs even for {} or a
  // non-object.
  std::vector<std::string> keys = {"expectedEpoch", "absentKey"};
  if (obj.is_object()) {
    // The cap of 64 includes the two names above, so at most 62 keys come from the object; each
    // key costs ten typed checks.
    for (auto it = obj.begin(); it != obj.end() && keys.size() < 64; ++it) keys.push_back(it.key());
  }
  for (const std::string& key : keys) check_all_types(args, obj, key);

  auto epoch = args.expected_epoch();
  // obj is not const, so operator[] would insert a null for a missing key; contains() prevents
  // that.
  const Json* v = obj.is_object() && obj.contains("expectedEpoch") ? &obj["expectedEpoch"] : nullptr;
  if (!v || v->is_null())
    expect(epoch && !*epoch, "no epoch unpins the command");
  else if (epoch)
    expect(agrees(*v, **epoch), "an epoch is the number sent");
  else
    check_refusal("expectedEpoch", epoch.error());
  return 0;
}
