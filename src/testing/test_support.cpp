/*
 * Implements the test helpers. The scoped classes change the file system or the environment in
 * their constructor and undo it in their destructor. CommandHarness wires the recording events and
 * scripted dialogs into the app handle, and its call turns the dispatcher's callback into a
 * blocking return value. The fakes guard their queues and records with a mutex, as commands may
 * reach them from other threads.
 */
#include "testing/test_support.h"

#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "dispatch/json_text.h"

namespace corvelle::testing {
namespace fs = std::filesystem;

fs::path source_dir() { return CORVELLE_SOURCE_DIR; }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "corvelle-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
  // mutable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, so tests can compare with paths the core derives.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // Errors go into ec because a destructor must not throw. Owner rights are added first so that a
  // test which took them from the folder can still have it removed.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before setenv can invalidate the pointer. A variable that was set but
  // empty is kept as "" and restored as such, not unset.
  if (const char* old = getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Status RecordingEvents::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  // A failing emit records nothing and wakes no waiter.
  if (fail_with) return fail(*fail_with);
  events_.push_back({std::string(event), payload});
  cv_.notify_all();
  return {};
}

std::vector<EmittedEvent> RecordingEvents::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingEvents::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before the first wait, so events that arrived earlier count, and
  // spurious wakeups do not end the wait.
  return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

std::optional<fs::path> ScriptedDialogs::pick_folder() {
  std::lock_guard lock(mutex_);
  if (paths.empty()) return std::nullopt;
  auto p = paths.front();
  paths.pop_front();
  return p;
}

// Files and folders share the one `paths` queue, so a test scripts its answers in the order the
// dialogs open.
std::optional<fs::path> ScriptedDialogs::pick_file() { return pick_folder(); }

std::optional<std::vector<fs::path>> ScriptedDialogs::pick_files() {
  std::lock_guard lock(mutex_);
  if (path_lists.empty()) return std::nullopt;
  auto p = path_lists.front();
  path_lists.pop_front();
  return p;
}

std::optional<fs::path> ScriptedDialogs::save_file(std::string_view default_name) {
  {
    // The inner scope releases the mutex before pick_folder locks it again; std::mutex is not
    // recursive, so holding it would deadlock.
    std::lock_guard lock(mutex_);
    save_names.emplace_back(default_name);
  }
  return pick_folder();
}

CommandHarness::CommandHarness(const CommandTable& table) : dispatcher(table, state, app, runtime) {
  app.events = &events;
  app.dialogs = &dialogs;
  app.scopes = &scopes;
}

CommandHarness::~CommandHarness() = default;

Reply CommandHarness::call(const std::string& command, Json args) {
  // A promise cannot be copied; sharing it keeps the callback copyable and the promise alive until
  // the reply is set.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  dispatcher.invoke(command, std::move(args), [promise](bool ok, Json value) {
    promise->set_value(Reply{ok, reply_tree(std::move(value))});
  });
  // There is no timeout here: a command that never replies blocks the test.
  return future.get();
}

}  // namespace corvelle::testing
