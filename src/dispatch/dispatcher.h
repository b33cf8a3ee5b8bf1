// The single way from the front end into the core: look the command up by
// its exact name, decode its arguments and answer the one-shot resolver with
// the result or the command error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dispatch/command_table.h"
#include "runtime/runtime.h"

namespace corvelle {

// Answered exactly once: ok with the result, or not ok with a JSON string.
using Resolver = std::function<void(bool ok, Json value)>;

std::string command_not_found(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppState& state, AppHandle& app, Runtime& runtime)
      : table_(table), state_(state), app_(app), runtime_(runtime) {}

  // False when the name is not in the table; the resolver is then untouched.
  bool dispatch(const std::string& command, Json args, Resolver resolve);

  // dispatch, answering an unknown name with the not-found failure.
  void invoke(const std::string& command, Json args, Resolver resolve);

 private:
  const CommandTable& table_;
  AppState& state_;
  AppHandle& app_;
  Runtime& runtime_;
};

}  // namespace corvelle
