// Crash consistency of the core: a child process runs a storm of note
// writes, renames, attachment writes, settings changes and document appends
// through the command table while this process kills it with SIGKILL at a
// random moment; then every file, both settings files and the index are
// checked against what the child had acknowledged.
//
//   crash_driver [--trials N] [--seed S] [--keep]
//
// Prints "RELY crash_trials N" and "RELY crash_lost_or_torn N" (trials with
// any violation; the details go to stderr) and exits 1 when that is not 0.
// A vault lives for several trials, so each child also opens a vault that a
// killed child left behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expectation.h"
#include "layout.h"
#include "observe.h"
#include "reopen.h"
#include "storm.h"
#include "util/atomic_file.h"

extern char** environ;

namespace corvelle::crash {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kTrialsPerVault = 8;
constexpr int kReportFd = 3;

uint64_t splitmix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct Options {
  int trials = 30;
  uint64_t seed = 0;
  bool seeded = false;
  bool keep = false;
};

struct Child {
  pid_t pid = -1;
  int report = -1;  // read end
};

// Starts this program as a storm child with its own home and settings
// folder; its reports arrive on the pipe, its stderr goes to a file.
Child spawn_child(const fs::path& group, const fs::path& plan, uint64_t seed) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // Above the report descriptor, so dup2 always clears close-on-exec.
  int r = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10), w = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[0]);
  ::close(fds[1]);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("HOME=") && !v.starts_with("XDG_CONFIG_HOME=")) env.emplace_back(v);
  }
  env.push_back("HOME=" + (group / "home").string());
  env.push_back("XDG_CONFIG_HOME=" + (group / "config").string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--child", (group / "vault").string(), plan.string(), std::to_string(seed)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (group / "child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, w, kReportFd);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(w);
  if (rc != 0) {
    ::close(r);
    return {};
  }
  return {pid, r};
}

// Reads what is there (up to `wait`), handing each complete line on; false at EOF.
bool read_reports(int fd, milliseconds wait, std::string& partial, Expectation& expect) {
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
  if (n <= 0) return true;
  char buf[65536];
  ssize_t got = ::read(fd, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  partial.append(buf, static_cast<size_t>(got));
  size_t start = 0;
  for (size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1) {
    expect.take(std::string_view(partial).substr(start, nl - start));
  }
  partial.erase(0, start);
  return true;
}

std::string tail_of(const fs::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return "";
  return bytes->size() > 1500 ? bytes->substr(bytes->size() - 1500) : *bytes;
}

struct Totals {
  int violated = 0;
  int early_kills = 0;  // killed before the storm began
  int index_drops = 0;
  int with_leftovers = 0;
  uint64_t acknowledged = 0;
  int pending_done = 0;
  int pending_not = 0;
};

// One trial: spawn, kill at the chosen moment, check. Returns the findings.
Findings run_trial(const fs::path& group, const Plan& plan, bool index_dropped, uint64_t seed, Totals& totals) {
  std::mt19937_64 rng(seed);
  const fs::path plan_file = group / "plan";
  Findings out;
  if (Status w = write_file_atomic(plan_file, plan_text(plan)); !w) {
    out.violations.push_back("cannot write the plan: " + w.error());
    return out;
  }
  Expectation expect(plan);
  Child child = spawn_child(group, plan_file, rng());
  if (child.pid < 0) {
    out.violations.push_back("cannot start the child");
    return out;
  }

  // One kill in ten lands while the vault is being opened, and every one
  // after the index was dropped, when the opening rebuilds it from nothing;
  // the rest during the storm.
  const bool early = index_dropped || rng() % 10 == 0;
  const auto start = Clock::now();
  const milliseconds delay(early ? rng() % 60 : rng() % 250);
  auto deadline = start + delay;
  bool alive = true;
  std::string partial;
  while (alive) {
    auto now = Clock::now();
    if (!early && !expect.ready) {
      if (now - start > std::chrono::seconds(20)) break;
      deadline = now + delay;
    }
    if (now >= deadline) break;
    alive = read_reports(child.report, std::chrono::duration_cast<milliseconds>(deadline - now), partial, expect);
  }
  if (alive && !expect.ready && !early) {
    // A child stuck in its opening: keep its threads' stacks for a look.
    std::string cmd = "command -v gdb >/dev/null && gdb -p " + std::to_string(child.pid) +
                      " -batch -ex 'thread apply all bt' >" + (group / "child.stacks").string() + " 2>&1";
    (void)std::system(cmd.c_str());
  }
  if (alive) ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  while (read_reports(child.report, milliseconds(1000), partial, expect)) {
  }
  ::close(child.report);

  if (!expect.ready) {
    if (early) {
      ++totals.early_kills;
    } else {
      out.violations.push_back("the child never began its storm (stacks in " + (group / "child.stacks").string() +
                               "): " + tail_of(group / "child.err"));
    }
  }
  if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    out.violations.push_back("the child ended by itself (status " + std::to_string(status) +
                             "): " + tail_of(group / "child.err"));
  }
  for (const auto& f : expect.failures) out.violations.push_back("the child reported: " + f);
  totals.acknowledged += expect.acknowledged;

  const fs::path vault = group / "vault";
  check_vault_files(vault, expect, out);
  check_app_settings(group / "config/pro.karrowind.velkor/config.json", group / "roots", expect, out);
  check_index_database(vault, expect, out);
  if (fs::exists(vault)) check_reopened(vault, out);
  if (!out.leftovers.empty()) ++totals.with_leftovers;
  totals.pending_done += out.pending_done;
  totals.pending_not += out.pending_not;
  return out;
}

int run(const Options& opt) {
  std::string tmpl = (fs::temp_directory_path() / "corvelle-crash-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path base = fs::canonical(tmpl);
  // The checks open vaults too; they keep their settings apart from the storm's.
  ::setenv("HOME", (base / "checker-home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (base / "checker-config").c_str(), 1);
  const uint64_t master = opt.seeded ? opt.seed : std::random_device{}() * 0x100000000ull + std::random_device{}();

  Totals totals;
  fs::path group;
  Plan plan;
  bool fresh_next = true;
  for (int t = 0; t < opt.trials; ++t) {
    if (fresh_next || t % kTrialsPerVault == 0) {
      if (!group.empty() && !opt.keep) fs::remove_all(group);
      group = base / ("vault-" + std::to_string(t));
      fs::create_directories(group / "vault");
      plan = initial_plan();
      fresh_next = false;
    }
    const uint64_t seed = splitmix(master ^ static_cast<uint64_t>(t));
    // Now and then the index goes, as when its folder is deleted: the next
    // opening rebuilds it from the notes (the documents went with it).
    const bool drop_index = t % kTrialsPerVault != 0 && splitmix(seed) % 10 == 0;
    if (drop_index) {
      for (const char* f : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "index.sqlite-journal"}) {
        fs::remove(group / "vault/.context" / f);
      }
      for (int d = 0; d < kDocs; ++d) plan[doc_object(d)] = "0";
      ++totals.index_drops;
    }
    Findings f = run_trial(group, plan, drop_index, seed, totals);
    if (!f.violations.empty()) {
      ++totals.violated;
      std::fprintf(stderr, "crash trial %d (seed %llu, vault %s): %zu violations\n", t,
                   static_cast<unsigned long long>(seed), group.c_str(), f.violations.size());
      for (const auto& v : f.violations) std::fprintf(stderr, "  %s\n", v.c_str());
      // Its states are no longer known: the next trial starts a new vault
      // (this one stays for a look with --keep).
      fresh_next = true;
      if (opt.keep) group.clear();
    } else {
      plan = f.observed;
    }
  }
  if (!opt.keep) fs::remove_all(base);

  std::fprintf(stderr,
               "crash: seed %llu; %llu commands acknowledged; %d kills before the storm; %d indexes dropped; "
               "unacknowledged commands found done %d, not done %d; temporaries left in %d trials\n",
               static_cast<unsigned long long>(master), static_cast<unsigned long long>(totals.acknowledged),
               totals.early_kills, totals.index_drops, totals.pending_done, totals.pending_not, totals.with_leftovers);
  if (totals.violated > 0) {
    std::fprintf(stderr, "crash: replay with --trials %d --seed %llu (kill moments repeat, thread timing does not)\n",
                 opt.trials, static_cast<unsigned long long>(master));
  }
  std::printf("RELY crash_trials %d\n", opt.trials);
  std::printf("RELY crash_lost_or_torn %d\n", totals.violated);
  std::fflush(stdout);
  return totals.violated > 0 ? 1 : 0;
}

}  // namespace
}  // namespace corvelle::crash

int main(int argc, char** argv) {
  using namespace corvelle::crash;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--child") {
    return run_storm(args[1], args[2], kReportFd, std::stoull(args[3]));
  }
  Options opt;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--trials" && i + 1 < args.size()) {
      opt.trials = std::stoi(args[++i]);
    } else if (args[i] == "--seed" && i + 1 < args.size()) {
      opt.seed = std::stoull(args[++i]);
      opt.seeded = true;
    } else if (args[i] == "--keep") {
      opt.keep = true;
    } else {
      std::fprintf(stderr, "usage: crash_driver [--trials N] [--seed S] [--keep]\n");
      return 2;
    }
  }
  return run(opt);
}
