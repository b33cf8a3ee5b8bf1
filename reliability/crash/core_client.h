// The core as the front end sees it: the program's full command table behind
// the dispatcher, with events dropped and no dialogs.
#pragma once

#include <string>

#include "dispatch/dispatcher.h"
#include "lib/command_table.h"
#include "state/app_state.h"
#include "state/scope_registry.h"

namespace corvelle::crash {

class DroppedEvents : public EventSink {
 public:
  Status emit(std::string_view, const Json&) override { return {}; }
};

struct Reply {
  bool ok = false;
  Json value;
  std::string error() const { return ok ? "" : value.is_string() ? value.get<std::string>() : value.dump(); }
};

class CoreClient {
 public:
  CoreClient();
  ~CoreClient();
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;

  // Calls and waits for the one reply.
  Reply call(const std::string& command, Json args = Json::object());
  // Calls without waiting; `done` gets the reply on whichever thread answers.
  void send(const std::string& command, Json args, Resolver done);

 private:
  CommandTable table_;
  DroppedEvents events_;
  ScopeRegistry scopes_;
  AppHandle app_;
  AppState state_;  // after the event sink, so an open vault's watcher goes first
  Runtime runtime_{4};
  Dispatcher dispatcher_;
};

}  // namespace corvelle::crash
