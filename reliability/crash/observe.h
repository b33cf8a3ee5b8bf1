// Looking at what a killed child left: the vault's files, the vault and
// application settings files and the index database, each compared with
// what the child's reports allow.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "expectation.h"
#include "layout.h"

namespace corvelle::crash {

struct Findings {
  std::vector<std::string> violations;
  std::vector<std::string> leftovers;  // temporary siblings left in the vault, vault-relative
  Plan observed;                       // the state found for each object, the next trial's start
  std::set<std::string> notes;         // vault-relative paths of the notes found
  std::set<std::string> attachments;
  int pending_done = 0;  // objects found in the state of their unacknowledged command
  int pending_not = 0;   // ...and found still in the acknowledged one
};

// Notes, attachments, the vault settings file and stray files.
void check_vault_files(const std::filesystem::path& vault, const Expectation& expect, Findings& out);

// The application settings file: valid, in its written form, and holding an
// allowed server address and vaults root. `roots` is where the storm's
// vaults roots live.
void check_app_settings(const std::filesystem::path& settings_file, const std::filesystem::path& roots,
                        const Expectation& expect, Findings& out);

// index.sqlite passes the integrity check and keeps every acknowledged
// document update, in order, with no gap and nothing torn.
void check_index_database(const std::filesystem::path& vault, const Expectation& expect, Findings& out);

}  // namespace corvelle::crash
