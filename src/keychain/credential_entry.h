// One keychain entry: every secret of the application lives under the
// application identifier as service, with the front end's key as user name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

struct CredentialEntry {
  std::string service;
  std::string user;    // the front end's key
  std::string target;  // user + "." + service
};

// Limits of the credential store the entries were first kept in; enforced
// here so every store reports them alike. Lengths count UTF-16 code units.
inline constexpr size_t kMaxSecretUtf16Bytes = 2560;
inline constexpr size_t kMaxUserNameLength = 513;
inline constexpr size_t kMaxTargetNameLength = 32767;

// UTF-16 code units of UTF-8 text.
size_t utf16_length(std::string_view utf8);

// The entry for `key`, or the store's text for a key it cannot hold.
Result<CredentialEntry> open_credential_entry(std::string_view key);

// The store's text for a secret that is too long.
Status check_secret_length(std::string_view value);

}  // namespace corvelle
