/*
 * Exercises run_cli with real shell scripts: what a tool receives, how much of its output is kept,
 * and which processes outlive a run. The fixture writes each script into a temporary directory
 * that is also the PATH the tool sees, so scripts name other programs by absolute path. Runs made
 * through the fixture share one session, so what one run leaves behind meets the next. Scripts
 * that start a background sleep record its pid in a file, which lets the test check when that
 * process ends. Several tests also pass the run to append_step and check the text it builds.
 */
#include "ai_cli/cli_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "ai_cli/build_settings.h"
#include "ai_cli/fake_tools.h"
#include "ai_cli/step_result.h"
#include "testing/test_support.h"
#include "util/unicode_space.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::process_alive;
using testing::read_pid_file;
using testing::TempDir;
using testing::wait_until_gone;
using testing::write_script;

class Runner : public ::testing::Test {
 protected:
  CliLaunch script(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    write_script(p, body);
    return CliLaunch{p, {}, p};
  }
  Result<CliRun> run(const CliLaunch& launch, std::vector<std::string> args = {},
                     std::chrono::milliseconds timeout = 10s) {
    return run_cli(launch, args, dir_.path().string(), timeout, session_);
  }
  std::string pid_file() const { return (dir_ / "pid").string(); }

  TempDir dir_;
  // Declared after dir_ and so destroyed before it: the job closes while the directory object
  // still exists.
  LoginSession session_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Runner, PassesArgumentsEnvironmentAndNoInput) {
  auto launch = script("tool",
                       "printf '[%s]' \"$@\"; echo\n"
                       "echo \"$PATH|$NO_COLOR\"\n"
                       "/bin/cat\n"  // stdin is the null device: ends at once
                       "echo err >&2; exit 3");
  launch.prefix_args = {"/lib/entry.js"};
  auto r = run(launch, {"mcp", "add", "two words", ""});
  ASSERT_TRUE(r) << r.error();
  // The shell's printf repeats its format for each argument, so the brackets show the boundaries:
  // "two words" stays one argument and the empty one still arrives, as []. The prefix argument
  // comes first.
  EXPECT_EQ(r->stdout_bytes, "[/lib/entry.js][mcp][add][two words][]\n" + dir_.path().string() + "|1\n");
  EXPECT_EQ(r->stderr_bytes, "err\n");
  EXPECT_FALSE(r->success);
  EXPECT_FALSE(r->timed_out);
  EXPECT_FALSE(r->cancelled);

  auto ok = run(script("ok", "exit 0"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success);
}

TEST_F(Runner, KeepsExactlyTheLast64KiBOfEachStream) {
  // The numbers 1 to 40000 take 228,894 bytes with their newlines and 1 to 30000 take 168,894, so
  // both streams overflow the 65,536-byte limit and must drop their beginning.
  auto r = run(script("chatty", "/usr/bin/seq 1 40000; /usr/bin/seq 1 30000 >&2"));
  ASSERT_TRUE(r) << r.error();
  std::string all, errs;
  for (int i = 1; i <= 40000; ++i) all += std::to_string(i) + "\n";
  for (int i = 1; i <= 30000; ++i) errs += std::to_string(i) + "\n";
  ASSERT_GT(all.size(), 200000u);
  EXPECT_EQ(r->stdout_bytes, all.substr(all.size() - kOutputLimit));
  EXPECT_EQ(r->stderr_bytes, errs.substr(errs.size() - kOutputLimit));
  StepResult step;
  EXPECT_TRUE(append_step(step, r, std::nullopt, kStepTimeoutSecs));
  // Lines here are 6 bytes, so the last 2000 bytes hold 333 whole lines, 39668 to 40000, after the
  // "7" and newline that end 39667. Trimming then removes just the final newline.
  EXPECT_EQ(step.stdout_tail, trim_white_space(all.substr(all.size() - 2000)));
}

TEST_F(Runner, TimeOutKillsTheTreeAndSaysSo) {
  auto start = std::chrono::steady_clock::now();
  // The shell waits for its background sleep, so both processes are alive at the 1 s deadline.
  // Killing the shell alone would leave the sleep running and fail the pid check below.
  auto r = run(script("hang", "echo waiting >&2; /bin/sleep 30 & echo $! >" + pid_file() + "; wait"), {}, 1s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->success);
  EXPECT_FALSE(r->cancelled);
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_LT(seconds_since(start), 4.0);
  EXPECT_TRUE(wait_until_gone(read_pid_file(pid_file())));
  StepResult step;
  EXPECT_FALSE(append_step(step, r, std::nullopt, 1));
  EXPECT_EQ(step.stderr_tail, "waiting\nTimed out after 1s.");
}

TEST_F(Runner, CancelFromAnotherThreadEndsTheRunQuickly) {
  auto launch = script("login", "/bin/sleep 30 & echo $! >" + pid_file() + "; wait");
  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    // Blocks until the script has written its pid, so the cancellation hits a running tree and not
    // a run that has yet to start.
    read_pid_file(pid_file());
    // The flag goes up before the kill because the run reports the flag as it stands when it ends;
    // in the other order the run could finish with cancelled still false.
    session_.cancelled = true;
    kill_session(session_);
  });
  auto r = run(launch, {}, 20s);
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable terminates the program.
  canceller.join();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
  EXPECT_FALSE(r->success);
  EXPECT_LT(seconds_since(start), 3.0);  // far below the 20 s deadline
  EXPECT_TRUE(wait_until_gone(read_pid_file(pid_file())));
  StepResult step;
  append_step(step, r, std::nullopt, 20);
  EXPECT_EQ(step.stderr_tail, "Cancelled.");
}

TEST_F(Runner, ACancelledSessionStopsEveryLaterRunAtItsStart) {
  session_.cancelled = true;
  auto start = std::chrono::steady_clock::now();
  auto r = run(script("next", "/bin/sleep 30"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->success);
  EXPECT_LT(seconds_since(start), 3.0);
}

TEST_F(Runner, HelpersLeftBehindEndWithTheNextRunOrTheSession) {
  // The helper's output goes to /dev/null so that it does not hold the run's pipes open. The first
  // run can then end at once while the helper lives on.
  auto helper = script("helper", "/bin/sleep 300 >/dev/null 2>&1 & echo $! >" + pid_file() + "; exit 0");
  auto first = run(helper);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->success);
  pid_t pid = read_pid_file(pid_file());
  EXPECT_TRUE(process_alive(pid));  // the run does not end it
  // A run in the same session replaces the job of the run before it, and that ends the helper.
  ASSERT_TRUE(run(script("next", "exit 0")));
  EXPECT_TRUE(wait_until_gone(pid));

  // Without this, read_pid_file could return the first helper's pid, which is already gone.
  fs::remove(pid_file());
  pid_t second;
  {
    LoginSession own;
    ASSERT_TRUE(run_cli(helper, {}, "", 10s, own));
    second = read_pid_file(pid_file());
    EXPECT_TRUE(process_alive(second));
  }
  EXPECT_TRUE(wait_until_gone(second));
}

TEST_F(Runner, AGrandchildHoldingTheOutputCostsOnlyTheGrace) {
  auto start = std::chrono::steady_clock::now();
  // Here the sleep inherits both output streams, so they stay open after the shell exits. The run
  // waits about a second for them, then returns what it has, with success taken from the shell's
  // exit code.
  auto r = run(script("holder", "echo before; /bin/sleep 300 & echo $! >" + pid_file() + "; exit 0"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->stdout_bytes, "before\n");
  EXPECT_GE(seconds_since(start), 0.9);
  EXPECT_LT(seconds_since(start), 3.0);
  pid_t pid = read_pid_file(pid_file());
  // The job is still open after the run returned, so the session can still end the sleep.
  kill_session(session_);
  EXPECT_TRUE(wait_until_gone(pid));
}

TEST_F(Runner, NoDescriptorOfThisProgramReachesTheTool) {
  int plain[2];
  ASSERT_EQ(pipe(plain), 0);  // deliberately without close-on-exec
  auto r = run(script("fds", "exec /bin/ls /proc/self/fd"));
  close(plain[0]);
  close(plain[1]);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_bytes, "0\n1\n2\n3\n");  // 3 is ls's own listing
}

TEST_F(Runner, AShortRunBesideALongOneIsNotHeldUp) {
  // Declared before the future, whose destructor waits for the task, so the session outlives the
  // thread that uses it.
  LoginSession long_session;
  auto sleeper = script("sleeper", "/bin/sleep 30");
  auto long_run = std::async(std::launch::async, [&] { return run_cli(sleeper, {}, "", 20s, long_session); });
  // Gives the long run time to start, so that its pipes exist while the short runs are being
  // launched.
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = run(script("quick", "echo hi"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, "hi\n");
    EXPECT_LT(seconds_since(start), 0.9);  // below the pump grace a leaked pipe would cost
  }
  long_session.cancelled = true;
  kill_session(long_session);
  auto r = long_run.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
}

TEST_F(Runner, AMissingProgramIsAnErrorText) {
  CliLaunch missing{dir_ / "claude", {}, dir_ / "claude"};
  auto r = run(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "could not start the CLI: No such file or directory (os error 2)");
  StepResult step;
  EXPECT_FALSE(append_step(step, r, std::nullopt, 20));
  EXPECT_EQ(step.stderr_tail, r.error());
  // A failed start leaves nothing in the session that a later kill_session would have to end.
  EXPECT_EQ(session_.child, nullptr);
  EXPECT_EQ(session_.job, nullptr);
}

TEST_F(Runner, TokensAreMaskedInBothTails) {
  // The token is put together from the real prefix, which the masked form keeps; everything after
  // the prefix becomes "***".
  std::string token = std::string(mcp_token_prefix()) + "AbCdEfGhIjKlMnOpQrStUv";
  auto r = run(script("echoer", "echo \"Authorization: Bearer " + token + "\"; echo \"bad " + token + "\" >&2"));
  ASSERT_TRUE(r);
  StepResult step;
  append_step(step, r, token, 20);
  std::string masked = std::string(mcp_token_prefix()) + "***";
  EXPECT_EQ(step.stdout_tail, "Authorization: Bearer " + masked);
  EXPECT_EQ(step.stderr_tail, "bad " + masked);
}

}  // namespace
}  // namespace corvelle
