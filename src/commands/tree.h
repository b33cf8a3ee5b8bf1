// The vault tree as the sidebar shows it: folders and the files the
// application can open, without hidden, build and package folders and
// without the top-level attachments folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_table.h"

namespace corvelle {

// True when the name's extension (after its last ".", which must be neither
// the first nor the last character) is one the tree lists, ignoring ASCII case.
bool has_tree_extension(std::string_view name);

// The TreeNode list of one folder: folders first, then files, each group in
// tree-name order. `rel` is the folder's vault-relative path, used as given.
// A folder that cannot be read lists nothing.
Json list_tree_folder(const std::filesystem::path& dir, const std::string& rel, bool recurse);

// The same one-level listing (no folder walked deeper) as JSON text, byte for
// byte what serialising list_tree_folder gives.
std::vector<uint8_t> list_tree_folder_text(const std::filesystem::path& dir, const std::string& rel);

// The root TreeNode of the vault with every folder loaded.
Json vault_tree(const std::filesystem::path& root);

// list_tree, list_children, list_folders.
void add_tree_commands(CommandTable& table);

}  // namespace corvelle
