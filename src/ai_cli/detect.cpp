/*
 * Probes the known tools in parallel and returns their rows in the fixed order of kAllCliKinds.
 * Each worker locates one tool, then asks it for its version and its server list, and fills in
 * only what succeeded. The caller joins all workers before it reads the rows.
 */
#include "ai_cli/detect.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "ai_cli/cli_runner.h"
#include "ai_cli/output_text.h"
#include "ai_cli/probe_output.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

CliStatus detect_one(CliKind kind, const CliPaths& saved_paths, const std::string& path_value,
                     std::chrono::milliseconds step_timeout) {
  CliStatus row;
  row.kind = kind;
  std::optional<fs::path> saved;
  if (auto it = saved_paths.find(std::string(cli_name(kind))); it != saved_paths.end()) saved = fs::path(it->second);
  auto launch = resolve_cli(kind, saved, path_value);
  // A tool that is not found still gets a row, with its kind and no path.
  if (!launch) return row;
  row.path = path_text_lossy(launch->tool_path);

  // Sessions of their own, let go (with whatever the probes left) at the end.
  LoginSession version_session, list_session;
  auto version = run_cli(*launch, {"--version"}, path_value, step_timeout, version_session);
  if (version && version->success) row.version = version_from_tail(output_tail(version->stdout_bytes, std::nullopt));
  auto list = run_cli(*launch, {"mcp", "list"}, path_value, step_timeout, list_session);
  if (list && list->success) row.connected = parse_mcp_list(utf8_lossy(list->stdout_bytes));
  return row;
}

}  // namespace

std::vector<CliStatus> detect_clis(const CliPaths& saved_paths, const std::string& path_value,
                                   std::chrono::milliseconds step_timeout) {
  // Sized up front and never resized, so each worker can write its own element without a lock. A
  // slot left empty marks a tool whose probe threw.
  std::vector<std::optional<CliStatus>> rows(kAllCliKinds.size());
  auto work = [&](size_t i) {
    // An exception that escaped a thread's function would terminate the program, so it has to be
    // caught inside the work itself.
    try {
      rows[i] = detect_one(kAllCliKinds[i], saved_paths, path_value, step_timeout);
    } catch (const std::exception& e) {
      // A fault loses this tool's row only.
      std::fprintf(stderr, "[ai_cli] detecting %s failed: %s\n", std::string(cli_name(kAllCliKinds[i])).c_str(),
                   e.what());
    }
  };
  std::vector<std::thread> workers;
  for (size_t i = 0; i < kAllCliKinds.size(); ++i) {
    try {
      workers.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);  // no thread to spare: probe this one here
    }
  }
  for (auto& w : workers) w.join();
  std::vector<CliStatus> out;
  for (auto& row : rows) {
    // Skipping empty slots keeps the order of the others: if the second of three probes throws,
    // rows one and three remain.
    if (row) out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace corvelle
