/*
 * Turns minisign text into fixed-size keys and signatures and checks a package against them. Both
 * parsers go through file_lines, which unwraps an optional outer base64 layer, and then decode
 * lines by their position, so the order comment, payload, trusted comment, global signature
 * matters. verify_minisign takes the parsed structs and makes two Ed25519 checks, one over the
 * package and one over the signature with its trusted comment; both must pass.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace corvelle::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The buffer is sized from the text length with three bytes to spare: the 56 characters of a key
// line give 45 bytes of room for 42. As no end pointer is passed, libsodium fails on leftover
// characters instead of stopping at them. Empty text succeeds with no bytes.
Result<std::vector<uint8_t>> from_base64(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("not valid base64");
  }
  out.resize(len);
  return out;
}

// The lines of a minisign file, given as such or base64-encoded.
Result<std::vector<std::string>> file_lines(std::string_view text, const char* what) {
  std::string body(text);
  while (!body.empty() && (body.front() == ' ' || body.front() == '\n' || body.front() == '\r')) body.erase(0, 1);
  // Text that opens with the comment prefix is taken as it stands; anything else is decoded once
  // and must then carry the prefix. Empty input decodes to nothing and so fails with the second
  // message, not the first.
  if (body.rfind(kUntrusted, 0) != 0) {
    auto decoded = from_base64(body);
    if (!decoded) return fail(std::string(what) + " is neither a minisign file nor its base64 encoding");
    body.assign(decoded->begin(), decoded->end());
    if (body.rfind(kUntrusted, 0) != 0) return fail(std::string(what) + " does not start with an untrusted comment");
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound is inclusive, so "a\nb\n" yields "a", "b" and an empty line, which the trailing loop
  // drops. Blank lines in the middle stay, because the parsers index by position.
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  // Stored little-endian; minisign prints it as one 64-bit number.
  char buf[17];
  // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
  // buf[16]. An id of 1 followed by seven zero bytes prints as 0000000000000001.
  for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(buf, 16);
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  auto lines = file_lines(text, "the update key");
  if (!lines) return std::move(lines).take_error();
  if (lines->size() < 2) return fail("the update key has no key line");
  auto raw = from_base64((*lines)[1]);
  // The 42 bytes are two algorithm letters, an 8-byte key id and a 32-byte key. Checking the size
  // first keeps the indexing and copies below in bounds.
  if (!raw || raw->size() != 42) return fail("the update key's key line is not a minisign public key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("the update key is not an Ed25519 minisign key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = file_lines(text, "the update's signature");
  if (!lines) return std::move(lines).take_error();
  if (lines->size() < 4) return fail("the update's signature is incomplete");
  auto raw = from_base64((*lines)[1]);
  // Same layout as the key line, but with a 64-byte signature at the end: 2 + 8 + 64 = 74.
  if (!raw || raw->size() != 74) return fail("the update's signature line is not a minisign signature");
  MinisignSignature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else {
    return fail("the update's signature uses an unknown algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  const std::string& comment = (*lines)[2];
  if (comment.rfind(kTrusted, 0) != 0) return fail("the update's signature has no trusted comment");
  // The prefix is cut off because the global signature covers only the text behind it. file_lines
  // has already removed a carriage return, which would otherwise count as signed text.
  sig.trusted_comment = comment.substr(kTrusted.size());
  auto global = from_base64((*lines)[3]);
  if (!global || global->size() != 64) return fail("the update's signature has no valid global signature");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view data) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return fail("the signature check could not start");
  // Comparing ids first gives a clearer message than a failed signature would. The id is just a
  // label; the proof lies in the two checks below.
  if (sig.key_id != key.key_id) {
    return fail("the update is signed with another key (" + key_id_text(sig.key_id) + ", expected " +
                key_id_text(key.key_id) + ")");
  }
  std::vector<uint8_t> message;
  if (sig.prehashed) {
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(message.data(), message.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
  } else {
    message.assign(data.begin(), data.end());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.public_key.data()) != 0) {
    return fail("the update's signature does not match the package");
  }
  // The signed message is the 64 signature bytes followed by the comment, in that order. This ties
  // the comment to this one signature, so it cannot be moved to another package.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.public_key.data()) !=
      0) {
    return fail("the update's trusted comment is not signed by the update key");
  }
  return {};
}

}  // namespace corvelle::updater
