// Minisign public keys and signatures, and their check with Ed25519 (over
// the raw bytes, or over their BLAKE2b-512 digest for prehashed signatures).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle::updater {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Both accept the file's text or the base64 encoding of that text.
Result<MinisignKey> parse_minisign_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<uint8_t, 8>& id);

// Succeeds only when the signature was made by `key` over `data` and its
// trusted comment is signed too.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view data);

}  // namespace corvelle::updater
