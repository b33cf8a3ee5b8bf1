// The licence texts that ship with the program: its own LICENSE and NOTICE
// and the licences of the three fonts the front end carries.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dispatch/command_table.h"
#include "util/result.h"

namespace corvelle {

struct LegalNotices {
  std::string license;
  std::string notice;
  std::string font_license;
};

Result<std::string> read_resource_text(const std::filesystem::path& resource_dir, std::string_view name);
Result<LegalNotices> read_legal_notices(const std::filesystem::path& resource_dir);

// read_legal_notices.
void add_legal_commands(CommandTable& table);

}  // namespace corvelle
