// The desktop shell as the rest of the program sees it: a builder that takes
// platform services, a setup hook, managed state and the handler of the
// program's own commands, and an application that shows the main window and
// runs the event loop. Backends (linux/) implement it; nothing here names a
// window system.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "dispatch/app_handle.h"
#include "dispatch/dispatcher.h"
#include "dispatch/json.h"
#include "platform/app_context.h"
#include "state/scope_registry.h"
#include "util/result.h"

namespace corvelle::platform {

enum class RunEvent { Ready, Exit };

// Ends the process with the start-up failure code after writing `message`.
[[noreturn]] void fatal(const std::string& message);

// One object per type, registered before the application is built.
class StateRegistry {
 public:
  template <class T>
  void manage(T& state) {
    if (!states_.emplace(std::type_index(typeid(T)), &state).second) {
      fatal(std::string("state for type ") + typeid(T).name() + " is already managed");
    }
  }
  template <class T>
  T* get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  std::unordered_map<std::type_index, void*> states_;
};

class App;

// A platform service. Its commands are addressed from the page as
// "plugin:<name>|<command>" and reach it only after the capability check.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Runs before the window system starts, in registration order.
  virtual void before_start(const std::vector<std::string>& argv) { (void)argv; }
  // Runs once the main window exists, in registration order (main thread).
  virtual void start(App& app) { (void)app; }
  // Script injected into the main frame of every page (empty for none).
  virtual std::string page_script() const { return ""; }
  // A second launch handed over its argument list (main thread).
  virtual void second_launch(App& app, const std::vector<std::string>& argv) {
    (void)app;
    (void)argv;
  }
  // The process is about to be replaced by a restart: give up what a new
  // instance must be able to claim.
  virtual void before_restart() {}
  // Answers one of its commands on the main thread; false when it has none of that name.
  virtual bool call(App& app, const std::string& command, const Json& args, const Resolver& reply) {
    (void)app;
    (void)command;
    (void)args;
    (void)reply;
    return false;
  }
};

// What services and hooks may ask of the running application.
class App {
 public:
  virtual ~App() = default;
  virtual const AppContext& context() const = 0;
  virtual const StateRegistry& states() const = 0;
  virtual EventSink& events() = 0;  // any thread
  virtual Dialogs& dialogs() = 0;   // worker threads only
  virtual ScopeRegistry& scopes() = 0;
  virtual void on_main(std::function<void()> task) = 0;  // any thread
  // Ends the event loop; the exit hook runs, then the process ends (or
  // starts again with the same arguments).
  virtual void request_exit(int code, bool restart) = 0;
  // Hands a second launch's arguments to every service.
  virtual void second_launch(const std::vector<std::string>& argv) = 0;
};

using SetupHook = std::function<Status(App&)>;
using RunEventHook = std::function<void(App&, RunEvent)>;
// The program's own commands: every call that is not a service command.
using InvokeHandler = std::function<void(const std::string& command, Json args, Resolver reply)>;

class Application {
 public:
  virtual ~Application() = default;
  virtual App& app() = 0;
  // Creates the main window, runs the services' start and the setup hook,
  // then the event loop; returns the exit code.
  virtual int run(RunEventHook hook) = 0;
};

struct BuilderParts {
  std::vector<std::unique_ptr<Service>> services;
  SetupHook setup;
  InvokeHandler invoke;
  StateRegistry states;
  ScopeRegistry* scopes = nullptr;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Service> service) {
    parts_.services.push_back(std::move(service));
    return *this;
  }
  Builder& setup(SetupHook hook) {
    parts_.setup = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    parts_.invoke = std::move(handler);
    return *this;
  }
  template <class T>
  Builder& manage(T& state) {
    parts_.states.manage(state);
    return *this;
  }
  Builder& scopes(ScopeRegistry& scopes) {
    parts_.scopes = &scopes;
    return *this;
  }
  // Runs every service's before_start, then starts the window system.
  Result<std::unique_ptr<Application>> build(AppContext context, int argc, char** argv);

 private:
  BuilderParts parts_;
};

}  // namespace corvelle::platform
