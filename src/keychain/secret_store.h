// Where the keychain commands keep secrets. The program uses the desktop's
// Secret Service; tests substitute their own store. Error texts are the
// store's own ("Platform secure storage failure: ...").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "keychain/credential_entry.h"
#include "util/result.h"

namespace corvelle {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when the entry does not exist.
  virtual Result<std::optional<std::string>> read(const CredentialEntry& entry) = 0;
  // Creates the entry or replaces its secret.
  virtual Status write(const CredentialEntry& entry, std::string_view secret) = 0;
  // Succeeds when the entry does not exist.
  virtual Status erase(const CredentialEntry& entry) = 0;
};

}  // namespace corvelle
