/*
 * Turns five named commands into calls on the detection, connect, removal and login code, and
 * their results into JSON. Handlers that take arguments parse them first and return the first
 * parse error, so a malformed request touches nothing. The saved tool paths are the shared state
 * on disk: locate_ai_cli writes them, while detection, connect and removal read them. The login
 * registry in the app state is what lets cancel_ai_cli_login reach a connect that is still
 * running.
 */
#include "ai_cli/ai_cli_commands.h"

#include <exception>
#include <mutex>

#include "ai_cli/cli_paths.h"
#include "ai_cli/connect.h"
#include "ai_cli/detect.h"
#include "ai_cli/login_registry.h"
#include "ai_cli/mcp_config.h"
#include "commands/app_config.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// The long commands wait on the blocking pool; a fault inside them is
// reported the way a dead background task is.
template <class Body>
Result<Json> as_background_task(Body body) {
  try {
    // The body runs right here on the calling thread, which is why the lambdas below may capture
    // locals by reference.
    return body();
  } catch (const std::exception& e) {
    return fail(std::string("background task failed: ") + e.what());
  }
}

Result<Json> detect_ai_clis(const Args&, CommandContext&) {
  return as_background_task([]() -> Result<Json> {
    CliPaths saved = load_cli_paths();
    std::string path_value = read_path_env();
    Json rows = Json::array();
    for (const auto& row : detect_clis(saved, path_value, std::chrono::seconds(kStepTimeoutSecs))) {
      rows.push_back(to_json(row));
    }
    return rows;
  });
}

// Two picks at once must not lose each other's entry.
std::mutex& cli_paths_mutex() {
  // Static, so that all picks in the process share one lock.
  static std::mutex m;
  return m;
}

Result<Json> locate_ai_cli(const Args& args, CommandContext& ctx) {
  auto kind = args.required<CliKind>("kind");
  if (!kind) return std::move(kind).take_error();
  if (!ctx.app.dialogs) return fail("invalid path: no file dialog is available");
  std::optional<fs::path> picked = ctx.app.dialogs->pick_file();
  // Dismissing the dialog is a success with a null value, not an error.
  if (!picked) return Json(nullptr);
  if (!picked->is_absolute()) return fail("invalid path: " + path_text_lossy(*picked) + " is not a local file path");
  std::string name(cli_name(*kind));
  if (!is_cli_file_name(*kind, path_text_lossy(picked->filename()))) {
    return fail("Pick the " + name + " executable (named " + name + ", " + name + ".exe or " + name + ".cmd).");
  }
  std::string text = path_text_lossy(*picked);
  // Taken only after the dialog has closed, so an open dialog does not hold up another pick. The
  // load must stay under the same lock as the save, or two picks could start from the same old map
  // and the later save would drop the earlier entry.
  std::lock_guard lock(cli_paths_mutex());
  CliPaths paths = load_cli_paths();
  paths[name] = text;
  if (auto s = save_cli_paths(paths); !s) return std::move(s).take_error();
  return Json(text);
}

Result<Json> connect_ai_cli(const Args& args, CommandContext& ctx) {
  ConnectRequest request;
  auto kind = args.required<CliKind>("kind");
  if (!kind) return std::move(kind).take_error();
  auto mode = args.required<ConnectMode>("mode");
  if (!mode) return std::move(mode).take_error();
  auto connection = args.required<Connection>("connection");
  if (!connection) return std::move(connection).take_error();
  request.kind = *kind;
  request.mode = std::move(mode).value();
  request.connection = *connection;
  std::string base = server_base(read_server_url());
  CliPaths saved = load_cli_paths();
  // A shared owner, so the registry stays alive for as long as the connect runs.
  std::shared_ptr<AiLogins> registry = ctx.state.ai_logins;
  return as_background_task([&]() -> Result<Json> {
    auto result = connect_cli(request, base, saved, read_path_env(), registry);
    if (!result) return std::move(result).take_error();
    return to_json(*result);
  });
}

Result<Json> remove_ai_cli(const Args& args, CommandContext&) {
  auto kind = args.required<CliKind>("kind");
  if (!kind) return std::move(kind).take_error();
  auto connection = args.required<Connection>("connection");
  if (!connection) return std::move(connection).take_error();
  CliPaths saved = load_cli_paths();
  return as_background_task([&]() -> Result<Json> {
    auto result = remove_cli(*kind, *connection, saved, read_path_env());
    if (!result) return std::move(result).take_error();
    return to_json(*result);
  });
}

Result<Json> cancel_ai_cli_login(const Args& args, CommandContext& ctx) {
  auto kind = args.required<CliKind>("kind");
  if (!kind) return std::move(kind).take_error();
  cancel_login(*ctx.state.ai_logins, *kind);
  return Json(nullptr);
}

}  // namespace

void add_ai_cli_commands(CommandTable& table) {
  table.add("detect_ai_clis", CommandKind::Blocking, detect_ai_clis);
  table.add("locate_ai_cli", CommandKind::Blocking, locate_ai_cli);  // waits for the user
  table.add("connect_ai_cli", CommandKind::Blocking, connect_ai_cli);
  table.add("remove_ai_cli", CommandKind::Blocking, remove_ai_cli);
  // Marked Sync, unlike the connect it interrupts, which is still waiting inside its own blocking
  // call when this arrives.
  table.add("cancel_ai_cli_login", CommandKind::Sync, cancel_ai_cli_login);
}

}  // namespace corvelle
