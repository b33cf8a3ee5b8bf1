#include "keychain/credential_entry.h"

#include "commands/app_config.h"

namespace corvelle {
namespace {

std::string too_long(std::string_view attribute, size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) +
         " chars";
}

}  // namespace

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

Result<CredentialEntry> open_credential_entry(std::string_view key) {
  // The secret service keeps attributes as C strings: a NUL would silently
  // cut the key short and name another entry.
  if (key.find('\0') != std::string_view::npos) return fail("Attribute username is invalid: contains a NUL character");
  CredentialEntry entry{kAppIdentifier, std::string(key), std::string(key) + "." + kAppIdentifier};
  if (utf16_length(entry.user) > kMaxUserNameLength) return fail(too_long("username", kMaxUserNameLength));
  if (utf16_length(entry.target) > kMaxTargetNameLength) return fail(too_long("target", kMaxTargetNameLength));
  return entry;
}

Status check_secret_length(std::string_view value) {
  if (2 * utf16_length(value) > kMaxSecretUtf16Bytes) {
    return fail(too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes));
  }
  return {};
}

}  // namespace corvelle
