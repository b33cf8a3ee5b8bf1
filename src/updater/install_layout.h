// A per-user installation that updates switch atomically:
//
//   <root>/versions/<version>/<program>   one folder per installed version
//   <root>/current -> versions/<version>  the version that starts
//
// An update is unpacked into a hidden folder beside the others, renamed to
// its version and switched in by replacing the `current` link with one
// rename, so a kill at any moment leaves one complete version current.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace corvelle::updater {

struct InstallLayout {
  std::filesystem::path root;
  std::string program_name;
};

// The layout the running program belongs to; fails for a copy that was not
// installed this way (a build tree, say), which updates cannot replace.
Result<InstallLayout> find_install_layout(const std::filesystem::path& running_program);

// The program that starts now: <root>/current/<program>.
std::filesystem::path current_program(const InstallLayout& layout);

// The version folder `current` names.
Result<std::string> current_version_folder(const InstallLayout& layout);

// Unpacks `package` (a tar archive, optionally compressed, holding the
// program at its top) as `version` and makes it current.
Status install_package(const InstallLayout& layout, std::string_view package, const std::string& version);

// What a restart runs: the current program of the installation the running
// program belongs to, else the running program itself.
std::filesystem::path restart_program(const std::filesystem::path& running_program);

// Whether restart_program(running_program) can be started: a regular file
// this user may execute. Checked before the window closes for a restart, so a
// broken installation leaves the running program as it was.
Status check_restart_program(const std::filesystem::path& running_program);

// Replaces the process with restart_program(running_program) and `argv`;
// returns only on failure.
Status exec_restart(const std::filesystem::path& running_program, const std::vector<std::string>& argv);

}  // namespace corvelle::updater
