// Raw file contents inside the vault: the attachments list with content
// hashes, attachment writes and reads of any vault file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_table.h"

namespace corvelle {

struct AttachmentEntry {
  std::string rel_path;
  uint64_t size = 0;
  std::string sha256;
};

Json to_json(const AttachmentEntry& entry);

// Every file below the vault's "attachments" folder (ignored names and links
// skipped), sorted by relPath as bytes. Empty when there is no such folder;
// any file or folder that cannot be read fails the whole listing.
Result<std::vector<AttachmentEntry>> list_vault_attachments(const std::filesystem::path& root);

// The path checks of an attachment write, before confinement.
Status check_attachment_path(std::string_view rel);

// Writes the bytes to `rel` (below attachments/) through a flushed temporary
// sibling and a rename, creating missing folders.
Status write_attachment(const std::filesystem::path& root, std::string_view rel, std::string_view bytes);

// list_attachments, write_binary_file, read_binary_file.
void add_attachment_commands(CommandTable& table);

}  // namespace corvelle
