// The keychain's store on Linux: the desktop's Secret Service (the session
// bus's org.freedesktop.secrets), reached through libsecret.
#pragma once

#include <chrono>
#include <memory>

#include "keychain/secret_store.h"

namespace corvelle {

// Items carry the attributes service, username and target under a schema
// named after the application. A call without an answer within `call_limit`
// (a keyring waiting for an unlock nobody gives) is cancelled and fails.
std::shared_ptr<SecretStore> make_secret_service_store(std::chrono::milliseconds call_limit);

}  // namespace corvelle
