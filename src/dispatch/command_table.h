// The command table: each row names a command, how it runs and its body.
// A body reads its JSON parameters through Args and returns its result or
// the command error.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/app_handle.h"
#include "dispatch/decode.h"
#include "dispatch/json.h"
#include "state/app_state.h"
#include "util/result.h"

namespace corvelle {

enum class CommandKind {
  Sync,      // runs inside the dispatcher's call, on the caller's thread
  Async,     // a task on the runtime's workers
  Blocking,  // an async command whose body waits for long: a task on the blocking pool
  Queued,    // the body starts inside the dispatcher's call, so bodies start in the order requests
             // arrive; it hands its work on (never waits) and answers through its reply later
};

struct CommandContext {
  AppState& state;
  AppHandle& app;
};

// The JSON argument object of one request.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail(arg_error(key, "command " + command_ + " missing required key " + std::string(key)));
    Result<T> r = Decoder<T>::decode(*v);
    if (!r) return fail(arg_error(key, r.error()));
    return r;
  }

  // Absent and null both mean "none".
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>();
    Result<T> r = Decoder<T>::decode(*v);
    if (!r) return fail(arg_error(key, r.error()));
    return std::optional<T>(std::move(r).value());
  }

  Result<std::optional<uint64_t>> expected_epoch() const { return optional<uint64_t>("expectedEpoch"); }

  const std::string& command() const { return command_; }
  std::string arg_error(std::string_view key, const std::string& message) const;

 private:
  const Json* find(std::string_view key) const;

  std::string command_;
  const Json& args_;
};

using CommandBody = std::function<Result<Json>(const Args&, CommandContext&)>;

// The answer of a Queued command: called exactly once, from any thread.
using CommandReply = std::function<void(Result<Json>)>;
// Must read its arguments before it returns: `Args` does not outlive the call.
using QueuedBody = std::function<void(const Args&, CommandContext&, CommandReply)>;

struct Command {
  CommandKind kind;
  CommandBody body;
  QueuedBody queued;  // for CommandKind::Queued
};

class CommandTable {
 public:
  // Adding a name twice is a programming error.
  void add(std::string name, CommandKind kind, CommandBody body);
  void add_queued(std::string name, QueuedBody body);
  const Command* find(std::string_view name) const;
  size_t size() const { return rows_.size(); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> rows_;
};

// Shorthand for bodies that return nothing: JSON null.
inline Result<Json> null_result(Status s) {
  if (!s) return std::move(s).take_error();
  return Json(nullptr);
}

}  // namespace corvelle
