// keychain_get, keychain_set and keychain_delete: one secret per key of the
// front end, kept in the OS credential store.
#pragma once

#include <memory>

#include "dispatch/command_table.h"
#include "keychain/secret_store.h"

namespace corvelle {

// Without a store the commands use the desktop's Secret Service.
void add_keychain_commands(CommandTable& table, std::shared_ptr<SecretStore> store = nullptr);

}  // namespace corvelle
