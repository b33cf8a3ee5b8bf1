/*
 * Looks up a request's arguments and the table's rows by key, with a null pointer meaning "not
 * there" in both cases. Rows are added under unique names, and a second add under the same name
 * ends the process.
 */
#include "dispatch/command_table.h"

#include <cstdio>
#include <cstdlib>

namespace corvelle {

std::string Args::arg_error(std::string_view key, const std::string& message) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + message;
}

const Json* Args::find(std::string_view key) const {
  // Arguments that are no object, such as null, count as having no keys, so a required key is
  // reported as missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

void CommandTable::add(std::string name, CommandKind kind, CommandBody body) {
  auto [it, inserted] = rows_.emplace(std::move(name), Command{kind, std::move(body), nullptr});
  if (!inserted) {
    // The name is printed from the row already in the map, because `name` has been moved from.
    std::fprintf(stderr, "command %s registered twice\n", it->first.c_str());
    std::abort();
  }
}

void CommandTable::add_queued(std::string name, QueuedBody body) {
  auto [it, inserted] = rows_.emplace(std::move(name), Command{CommandKind::Queued, nullptr, std::move(body)});
  if (!inserted) {
    std::fprintf(stderr, "command %s registered twice\n", it->first.c_str());
    std::abort();
  }
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : rows_) out.push_back(name);
  return out;
}

}  // namespace corvelle
