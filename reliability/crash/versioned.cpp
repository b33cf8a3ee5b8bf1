/*
 * Builds contents that carry their own proof of completeness, and checks such contents again after
 * a kill. `versioned` puts a header with length and hash before a body, and `classify` takes that
 * header apart in the same order, so the two must change together. The random generators supply
 * the bodies and draw only from the caller's engine.
 */
#include "versioned.h"

#include <charconv>

#include "util/sha256.h"

namespace corvelle::crash {

// Object "n3", generation 5 and body "abc" give "crash n3 5 3 ", the hash, a newline and then
// "abc".
std::string versioned(const Version& v, std::string_view body) {
  std::string out = "crash " + v.object + " " + std::to_string(v.gen) + " " + std::to_string(body.size()) + " " +
                    sha256_hex(body) + "\n";
  out.append(body);
  return out;
}

namespace {

// Splits off the next space-separated field of the header.
std::string_view field(std::string_view& rest) {
  size_t sp = rest.find(' ');
  std::string_view f = rest.substr(0, sp);
  // The last field has no space after it, so it takes everything and leaves `rest` empty, which
  // `classify` relies on to detect surplus fields.
  rest.remove_prefix(sp == std::string_view::npos ? rest.size() : sp + 1);
  return f;
}

bool to_int(std::string_view s, int64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // `from_chars` stops at the first character that is not part of the number, so the end check is
  // what rejects "12x".
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

Classified classify(std::string_view bytes) {
  if (bytes.empty()) return {std::nullopt, "empty"};
  size_t nl = bytes.find('\n');
  // The limit leaves ample room: the header for "n3", generation 5, length 3 has 77 characters.
  if (nl == std::string_view::npos || nl > 200) return {std::nullopt, "no header"};
  std::string_view header = bytes.substr(0, nl);
  std::string_view body = bytes.substr(nl + 1);
  if (field(header) != "crash") return {std::nullopt, "no header"};
  Version v;
  v.object = std::string(field(header));
  int64_t len = 0;
  if (!to_int(field(header), v.gen) || !to_int(field(header), len)) return {std::nullopt, "bad header"};
  std::string_view sha = field(header);
  if (!header.empty() || v.object.empty()) return {std::nullopt, "bad header"};
  // Checked before the hash so that a cut file reports how much of it arrived; "hash mismatch"
  // then means the right length with different content.
  if (static_cast<int64_t>(body.size()) != len) {
    return {std::nullopt, "length " + std::to_string(body.size()) + " of " + std::to_string(len)};
  }
  if (sha256_hex(body) != sha) return {std::nullopt, "hash mismatch"};
  return {v, ""};
}

// Both ranges include their ends, so an empty body is possible; `small` must not exceed `large`.
size_t random_size(std::mt19937_64& rng, size_t small, size_t large) {
  // One in sixteen large, so a kill now and then lands inside a long write.
  if (rng() % 16 == 0) return std::uniform_int_distribution<size_t>(small, large)(rng);
  return std::uniform_int_distribution<size_t>(0, small)(rng);
}

std::string random_note_body(std::mt19937_64& rng, int slots) {
  static constexpr std::string_view kWords[] = {"alpha", "beta",  "gamma", "delta",  "vault",   "note",
                                                "index", "crash", "write", "rename", "ünïcödé", "日本語"};
  size_t target = random_size(rng, 4000, 400000);
  std::string out = "# Note " + std::to_string(rng() % 1000) + "\n\n";
  // Pieces are added whole, so the text may pass `target` by part of one piece but never ends
  // inside a multibyte character.
  while (out.size() < target) {
    switch (rng() % 12) {
      case 0:
        // Links run from note-0 to note-(slots - 1), so `slots` must be above zero.
        out += "[[note-" + std::to_string(rng() % static_cast<uint64_t>(slots)) + "]] ";
        break;
      case 1:
        out += "#tag" + std::to_string(rng() % 7) + " ";
        break;
      case 2:
        out += "\n\n";
        break;
      default:
        out += kWords[rng() % std::size(kWords)];
        out += ' ';
    }
  }
  return out;
}

// With `max_len` 65536 the usual size is 0 to 4096 and the occasional large one 4096 to 65536.
// Newlines among the bytes do no harm, since `classify` splits at the first one, which ends the
// header.
std::string random_bytes(std::mt19937_64& rng, size_t max_len) {
  std::string out(random_size(rng, max_len / 16, max_len), '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

}  // namespace corvelle::crash
