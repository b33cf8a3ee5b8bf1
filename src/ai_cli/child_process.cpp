/*
 * Starts a child with posix_spawn, watches it and kills it, alone or with its whole process group.
 * spawn sets up the descriptors, signal state and session the child begins with, and query serves
 * both try_wait and wait by looking at the exit without reaping. The mutex guards the remembered
 * exit code, which decides whether terminate still sends a signal. Reaping is left to the
 * destructor, so the last shared_ptr holder decides when the pid is released.
 */
#include "ai_cli/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/os_error.h"

extern char** environ;

namespace corvelle {

namespace {

// Builds the null-terminated pointer array exec expects. The pointers borrow from the strings
// passed in, so those must outlive the result.
std::vector<char*> c_strings(const std::vector<std::string>& items, const std::string* first = nullptr) {
  std::vector<char*> out;
  if (first) out.push_back(const_cast<char*>(first->c_str()));
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<std::array<int, 2>> make_cloexec_pipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return fail(last_os_error());
  return fds;
}

Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const SpawnRequest& request, int stdout_fd, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  // Whatever else this program has open (sockets, other runs' pipes, files
  // opened without close-on-exec elsewhere) stays out of the tool.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A new session: no controlling terminal, and a group of its own for the job.
  // Signals start at their defaults and unblocked, whatever this program set.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The program is also argv[0]: program "codex" with args {"-v"} gives {"codex", "-v", null}.
  std::vector<char*> argv = c_strings(request.args, &request.program);
  std::vector<char*> envp = c_strings(request.env);
  pid_t pid = 0;
  // posix_spawn does no PATH search and returns the error number itself instead of setting errno.
  int rc = posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  std::lock_guard lock(mutex_);
  if (!exit_code_) ::kill(pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<std::optional<int>> ChildProcess::query(bool block) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return exit_code_;
  // Zeroed because si_pid staying 0 is how a WNOHANG call shows that nothing has ended.
  siginfo_t info{};
  int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid_), &info, flags)) < 0 && errno == EINTR) {
  }
  if (rc < 0) return fail(last_os_error());
  if (info.si_pid == 0) return std::optional<int>();  // still running
  // An exit with status 3 gives 3; a SIGKILL gives -1, not the signal number 9.
  exit_code_ = info.si_code == CLD_EXITED ? info.si_status : -1;
  return exit_code_;
}

Result<std::optional<int>> ChildProcess::try_wait() { return query(false); }

Status ChildProcess::wait() {
  auto r = query(true);
  if (!r) return std::move(r).take_error();
  return {};
}

void ChildProcess::terminate() {
  std::lock_guard lock(mutex_);
  if (!exit_code_) ::kill(pid_, SIGKILL);
}

void ChildProcess::kill_group() {
  // Unreaped, the leader keeps the group id from being reused.
  ::kill(-pid_, SIGKILL);
}

void ProcessJob::close() {
  if (!leader_) return;
  // Kill before letting go: dropping the last reference reaps the leader and frees the group id.
  leader_->kill_group();
  leader_.reset();
}

}  // namespace corvelle
