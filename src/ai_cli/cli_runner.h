// Every start of an AI tool goes through run_cli: no terminal, no input, the
// ends of both output streams captured, the whole process tree in a job that
// the session closes, a deadline, and cancellation from other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai_cli/child_process.h"
#include "util/result.h"

namespace corvelle {

inline constexpr uint64_t kStepTimeoutSecs = 20;
inline constexpr uint64_t kSignInTimeoutSecs = 300;
inline constexpr size_t kOutputLimit = 65536;

// How to start a found tool.
struct CliLaunch {
  std::filesystem::path program;
  std::vector<std::string> prefix_args;  // before every step's own arguments
  std::filesystem::path tool_path;       // the file as found; what a row shows
  bool operator==(const CliLaunch&) const = default;
};

// The slot through which runs are watched and stopped, shared by the command
// that runs the steps and, for a connection, the login registry. The two
// slots have their own locks, never held together. Letting the last holder
// go closes the job: whatever the last run left alive ends.
struct LoginSession {
  LoginSession() = default;
  ~LoginSession();
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  std::mutex child_mutex;
  std::shared_ptr<ChildProcess> child;  // the running child of the current run
  std::mutex job_mutex;
  std::unique_ptr<ProcessJob> job;     // the job of the latest run
  std::atomic<bool> cancelled{false};  // set once, never cleared
};

// The outcome of a run that started.
struct CliRun {
  std::string stdout_bytes;  // the last 64 KiB at most
  std::string stderr_bytes;
  bool success = false;  // exit code 0 before the deadline
  bool timed_out = false;
  bool cancelled = false;  // the session's flag when the run ended
};

// Runs `launch.program` with prefix_args then args, PATH set to path_value
// and NO_COLOR=1. Fails with "could not start the CLI: ..." or, when the
// child cannot be watched, the system's text.
Result<CliRun> run_cli(const CliLaunch& launch, const std::vector<std::string>& args, const std::string& path_value,
                       std::chrono::milliseconds timeout, LoginSession& session);

// Ends the session's current process tree: closes the job, then kills the
// child if one is running.
void kill_session(LoginSession& session);

}  // namespace corvelle
