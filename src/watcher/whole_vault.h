// After the notifier lost events, every path of the vault counts as changed:
// what is on disk now and every note the index still holds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

namespace corvelle {

struct SharedIndex;

void add_whole_vault(const std::filesystem::path& root, const std::shared_ptr<SharedIndex>& index,
                     std::unordered_set<std::string>& paths);

// A folder that another program moves in, moves out or replaces brings no
// events for the notes inside it. Every changed path brings in what lies
// below it: the entries on disk (links are not entered) and the notes the
// index holds there, so those notes are indexed or removed like the rest.
void add_folder_contents(const std::filesystem::path& root, const std::shared_ptr<SharedIndex>& index,
                         std::unordered_set<std::string>& paths);

}  // namespace corvelle
