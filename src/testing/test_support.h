// Helpers for the core's tests: temporary folders, environment overrides,
// fake events and dialogs, and a way to call a command and wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/dispatcher.h"

namespace corvelle::testing {

// The project's source folder, for fixtures checked in beside the tests.
std::filesystem::path source_dir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

struct EmittedEvent {
  std::string name;
  Json payload;
};

class RecordingEvents : public EventSink {
 public:
  Status emit(std::string_view event, const Json& payload) override;
  std::vector<EmittedEvent> events() const;
  // Waits until at least `count` events arrived or the time runs out.
  bool wait_for(size_t count, std::chrono::milliseconds timeout) const;
  std::optional<std::string> fail_with;  // makes emit fail

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<EmittedEvent> events_;
};

// Answers each dialog with the next scripted answer (cancelled when none).
class ScriptedDialogs : public Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_file() override;
  std::optional<std::vector<std::filesystem::path>> pick_files() override;
  std::optional<std::filesystem::path> save_file(std::string_view default_name) override;

  std::deque<std::optional<std::filesystem::path>> paths;
  std::deque<std::optional<std::vector<std::filesystem::path>>> path_lists;
  std::vector<std::string> save_names;  // default names seen by save_file

 private:
  std::mutex mutex_;
};

struct Reply {
  bool ok = false;
  Json value;
  // The error text of a failed reply ("" for success).
  std::string error() const { return ok || !value.is_string() ? "" : value.get<std::string>(); }
};

// A dispatcher over a table with fake events and dialogs, for calling
// commands the way the front end does.
class CommandHarness {
 public:
  explicit CommandHarness(const CommandTable& table);
  ~CommandHarness();

  // Calls the command and waits for its one reply.
  Reply call(const std::string& command, Json args = Json::object());

  RecordingEvents events;
  ScriptedDialogs dialogs;
  ScopeRegistry scopes;
  AppHandle app;
  // After what the open vault's watcher emits into and asks of, so it ends
  // (its threads joined) before they go.
  AppState state;
  Runtime runtime{2};
  Dispatcher dispatcher;
};

}  // namespace corvelle::testing
