// Child processes on Linux, in the shape the runner needs: each child starts
// in a session and process group of its own, and a ProcessJob over that group
// stands for a kill-on-close job: closing it kills every process of the run
// that is still alive.
//
// The child is never reaped before its ChildProcess goes away: its exit is
// observed without reaping, so its pid (and with it the group id) cannot be
// handed to an unrelated process while anything here may still signal it.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace corvelle {

struct SpawnRequest {
  std::string program;
  std::vector<std::string> args;  // without the program itself
  std::vector<std::string> env;   // "NAME=value" entries
};

class ChildProcess {
 public:
  // Starts the program with stdin from /dev/null and stdout and stderr into
  // the given pipe write ends (which the caller still owns). The error is
  // the system's text.
  static Result<std::shared_ptr<ChildProcess>> spawn(const SpawnRequest& request, int stdout_fd, int stderr_fd);

  // Kills the child if it still runs, then reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Whether it has ended, without waiting: its exit code (-1 when a signal
  // ended it) or nullopt while it runs. The error is the system's text.
  Result<std::optional<int>> try_wait();
  // Waits until it has ended.
  Status wait();

  // SIGKILL to the child alone; nothing once it has ended.
  void terminate();
  // SIGKILL to every process of its group.
  void kill_group();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  Result<std::optional<int>> query(bool block);

  pid_t pid_;
  std::mutex mutex_;
  std::optional<int> exit_code_;
};

// Move-only; closing is idempotent.
class ProcessJob {
 public:
  explicit ProcessJob(std::shared_ptr<ChildProcess> leader) : leader_(std::move(leader)) {}
  ~ProcessJob() { close(); }
  ProcessJob(ProcessJob&&) = default;
  ProcessJob& operator=(ProcessJob&&) = delete;

  void close();

 private:
  std::shared_ptr<ChildProcess> leader_;
};

// A pipe whose both ends are close-on-exec, so no run's pipe leaks into a
// child started by another thread. [0] reads, [1] writes.
Result<std::array<int, 2>> make_cloexec_pipe();

}  // namespace corvelle
