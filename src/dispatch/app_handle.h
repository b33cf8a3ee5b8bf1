// What command bodies may ask of the application around them: events to the
// front end, native dialogs and the resource folder. The desktop shell
// supplies the real implementations; tests supply fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/json.h"
#include "state/scope_registry.h"
#include "util/result.h"

namespace corvelle {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `payload` to every listener of `event` in the front end.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
};

// Native dialogs without titles, filters or starting folders. Called from
// worker threads; each call blocks until the user answers. nullopt = cancelled.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  virtual std::optional<std::filesystem::path> pick_file() = 0;
  virtual std::optional<std::vector<std::filesystem::path>> pick_files() = 0;
  virtual std::optional<std::filesystem::path> save_file(std::string_view default_name) = 0;
};

struct AppHandle {
  EventSink* events = nullptr;
  Dialogs* dialogs = nullptr;
  // The folder of the resources that ship with the program.
  std::function<Result<std::filesystem::path>()> resource_dir;
  // Folders the page may load local files from.
  ScopeRegistry* scopes = nullptr;
};

}  // namespace corvelle
