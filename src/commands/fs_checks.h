// The file-system tests the vault commands share. "Exists" follows links and
// counts a failed test as nothing being there; the no-follow forms look at
// a link itself.
#pragma once

#include <filesystem>
#include <system_error>

#include "util/os_error.h"
#include "util/result.h"

namespace corvelle {

// A file or folder is there (links followed); any error means no.
inline bool something_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec) && !ec;
}

// A folder is there (a link to a folder counts).
inline bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// A folder that is not a link.
inline bool is_real_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::directory;
}

// Creates the folder and every missing folder above it; an existing folder is
// no error.
inline Status create_folders(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace corvelle
