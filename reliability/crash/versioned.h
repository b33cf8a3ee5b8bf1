// Self-verifying contents: every version the storm writes starts with one
// header line naming the object, its generation, the body's length and the
// body's SHA-256, so any file found after a kill is either one complete
// version or recognisably torn.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace corvelle::crash {

struct Version {
  std::string object;  // "n3", "a1", "vc", "y0" ...
  int64_t gen = 0;
};

// "crash <object> <gen> <length> <sha256>\n" + body.
std::string versioned(const Version& v, std::string_view body);

// The version the bytes hold, or the reason they are not one complete
// version ("empty", "no header", "length ...", "hash mismatch").
struct Classified {
  std::optional<Version> version;
  std::string problem;
};
Classified classify(std::string_view bytes);

// Random markdown-ish text (with wikilinks and tags, so the index has work)
// or random bytes; sizes are mostly small with an occasional large one, so
// some writes are slow enough to be cut.
std::string random_note_body(std::mt19937_64& rng, int slots);
std::string random_bytes(std::mt19937_64& rng, size_t max_len);
size_t random_size(std::mt19937_64& rng, size_t small, size_t large);

}  // namespace corvelle::crash
