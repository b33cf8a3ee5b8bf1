/*
 * Runs one command-line tool to its end, its timeout or a cancellation, and collects the tail of
 * its output. run_cli spawns the child, publishes it and its job in the session, starts a detached
 * pump thread for each stream and then polls for the exit. kill_session, which may be called from
 * another thread, takes the job out of the same session and kills the group. Two mutexes guard the
 * session's slots, and neither is held while the other is taken.
 */
#include "ai_cli/cli_runner.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <system_error>
#include <thread>

extern char** environ;

namespace corvelle {

namespace {

constexpr size_t kReadSize = 4096;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kPumpGrace = std::chrono::seconds(1);
constexpr auto kPumpCheck = std::chrono::milliseconds(10);

// One stream's captured end, shared by its pump thread and the runner; a
// pump still busy after the grace outlives the run and keeps it alive.
struct OutputBuffer {
  std::mutex mutex;
  std::string bytes;
  std::atomic<bool> done{false};

  std::string copy() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

void pump_output(int fd, const std::shared_ptr<OutputBuffer>& buffer) {
  char chunk[kReadSize];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file, reached once each process holding the write end has closed it; a read
    // error ends the stream the same way.
    if (n <= 0) break;
    std::lock_guard lock(buffer->mutex);
    buffer->bytes.append(chunk, static_cast<size_t>(n));
    // Keeps the newest bytes: a buffer 96 bytes short of the limit that gains a full 4096-byte
    // chunk loses its oldest 4000.
    if (buffer->bytes.size() > kOutputLimit) buffer->bytes.erase(0, buffer->bytes.size() - kOutputLimit);
  }
  ::close(fd);
  buffer->done = true;
}

std::shared_ptr<OutputBuffer> start_pump(int fd) {
  auto buffer = std::make_shared<OutputBuffer>();
  try {
    std::thread([fd, buffer] { pump_output(fd, buffer); }).detach();
  } catch (const std::system_error&) {
    // No thread: this stream is not captured.
    ::close(fd);
    buffer->done = true;
  }
  return buffer;
}

std::vector<std::string> child_environment(const std::string& path_value) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (strncmp(*e, "PATH=", 5) == 0 || strncmp(*e, "NO_COLOR=", 9) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("PATH=" + path_value);
  env.push_back("NO_COLOR=1");
  return env;
}

void close_fds(std::initializer_list<int> fds) {
  for (int fd : fds) ::close(fd);
}

}  // namespace

LoginSession::~LoginSession() {
  std::unique_ptr<ProcessJob> last;
  {
    std::lock_guard lock(job_mutex);
    last = std::move(job);
  }
  if (last) last->close();
}

void kill_session(LoginSession& session) {
  std::unique_ptr<ProcessJob> job;
  {
    // Only the move happens under the lock; closing kills and may wait to reap, which should not
    // hold up other users of the slot.
    std::lock_guard lock(session.job_mutex);
    job = std::move(session.job);
  }
  if (job) job->close();
  std::lock_guard lock(session.child_mutex);
  if (session.child) session.child->terminate();
}

Result<CliRun> run_cli(const CliLaunch& launch, const std::vector<std::string>& args, const std::string& path_value,
                       std::chrono::milliseconds timeout, LoginSession& session) {
  SpawnRequest request;
  request.program = launch.program.string();
  request.args = launch.prefix_args;
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.env = child_environment(path_value);

  auto out = make_cloexec_pipe();
  if (!out) return fail("could not start the CLI: " + out.error());
  auto err = make_cloexec_pipe();
  if (!err) {
    close_fds({(*out)[0], (*out)[1]});
    return fail("could not start the CLI: " + err.error());
  }
  auto spawned = ChildProcess::spawn(request, (*out)[1], (*err)[1]);
  // The child has its own copies. An end kept open here would hold back end of file from the
  // pumps.
  close_fds({(*out)[1], (*err)[1]});
  if (!spawned) {
    close_fds({(*out)[0], (*err)[0]});
    return fail("could not start the CLI: " + spawned.error());
  }
  std::shared_ptr<ChildProcess> child = std::move(spawned).value();

  // The new job replaces the previous run's, which ends what that run left.
  auto job = std::make_unique<ProcessJob>(child);
  {
    std::lock_guard lock(session.job_mutex);
    std::swap(job, session.job);
  }
  if (job) job->close();
  std::shared_ptr<ChildProcess> previous;
  {
    std::lock_guard lock(session.child_mutex);
    // The old child is released after the lock, since dropping the last reference waits for it to
    // be reaped.
    previous = std::exchange(session.child, child);
  }
  previous.reset();
  // A cancellation that came before this run stops it right after its start.
  if (session.cancelled) kill_session(session);

  auto stdout_buffer = start_pump((*out)[0]);
  auto stderr_buffer = start_pump((*err)[0]);

  CliRun run;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The exit is checked before the deadline, so a tool that has already ended counts as finished
    // even when time is up.
    Result<std::optional<int>> state = [&] {
      std::lock_guard lock(session.child_mutex);
      return child->try_wait();
    }();
    // The child stays in its slot; the pumps end by themselves.
    if (!state) return std::move(state).take_error();
    if (*state) {
      run.success = **state == 0;
      break;
    }
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    kill_session(session);
    {
      std::lock_guard lock(session.child_mutex);
      (void)child->wait();
    }
    run.timed_out = true;
    break;
  }
  {
    std::lock_guard lock(session.child_mutex);
    // Another run may have put its own child here; that one stays.
    if (session.child == child) session.child.reset();
  }
  child.reset();

  // A process the tool left behind can hold a pipe open for long, so the pumps get one second and
  // then whatever they have gathered is taken.
  auto grace_end = std::chrono::steady_clock::now() + kPumpGrace;
  while (!(stdout_buffer->done && stderr_buffer->done) && std::chrono::steady_clock::now() < grace_end) {
    std::this_thread::sleep_for(kPumpCheck);
  }
  run.stdout_bytes = stdout_buffer->copy();
  run.stderr_bytes = stderr_buffer->copy();
  run.cancelled = session.cancelled;
  return run;
}

}  // namespace corvelle
