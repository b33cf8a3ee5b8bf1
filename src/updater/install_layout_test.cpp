/*
 * Runs the installer against real folders, links, tar packages and processes. make_installation
 * builds version 1.0.0 with a shell script as its program, and each script writes its version and
 * arguments to the file named by UPDATE_MARKER. run_current starts whatever `current` names and
 * reads that file back, so the tests see which version really runs, not just where the link
 * points. Two tests fork, one to kill an install midway and one to let the restart replace the
 * child.
 */
#include "updater/install_layout.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "testing/test_support.h"
#include "updater/update_fixtures.h"

namespace corvelle::updater {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::TempDir;
using namespace corvelle::updater::testing;

// <dir>/app/versions/1.0.0/desktop with current -> versions/1.0.0.
fs::path make_installation(const fs::path& dir) {
  fs::path root = dir / "app";
  // With no arguments $* is empty and the script writes "v1 " and a newline, which is why the
  // expected texts have a space before \n.
  write_text(root / "versions/1.0.0/desktop", "#!/bin/sh\necho \"v1 $*\" > \"$UPDATE_MARKER\"\n", true);
  fs::create_directory_symlink("versions/1.0.0", root / "current");
  return root / "versions/1.0.0/desktop";
}

// Runs the program `current` names and returns what it printed.
std::string run_current(const InstallLayout& layout, const fs::path& marker) {
  // Removed first, so output from an earlier run cannot pass for this one.
  fs::remove(marker);
  run_shell("UPDATE_MARKER='" + marker.string() + "' '" + current_program(layout).string() + "'");
  return read_text(marker);
}

TEST(InstallLayout, OnlyAPerUserInstallationCanBeUpdated) {
  TempDir dir;
  fs::path installed = make_installation(dir.path());
  auto layout = find_install_layout(installed);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->root, fs::canonical(dir / "app"));
  EXPECT_EQ(layout->program_name, "desktop");

  write_text(dir / "build/desktop", "#!/bin/sh\n", true);
  write_text(dir / "loose/versions/1.0/desktop", "#!/bin/sh\n", true);  // no current link
  write_text(dir / "other/versions/1.0/desktop", "#!/bin/sh\n", true);
  fs::create_directory_symlink(dir / "app/versions/1.0.0", dir / "other/current");  // points elsewhere
  // Each path fails at a different step: build has no `versions` parent, loose has no link,
  // other's link resolves into app/versions, and missing cannot be made canonical.
  for (const char* p : {"build/desktop", "loose/versions/1.0/desktop", "other/versions/1.0/desktop", "missing"}) {
    auto r = find_install_layout(dir / p);
    ASSERT_FALSE(r) << p;
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(InstallLayout, InstallSwitchesCurrentAndKeepsTheRunningVersion) {
  TempDir dir;
  fs::path installed = make_installation(dir.path());
  InstallLayout layout = *find_install_layout(installed);
  std::string package = make_package(dir.path(), "desktop", "v2");

  ASSERT_TRUE(install_package(layout, package, "2.0.0"));
  EXPECT_EQ(*current_version_folder(layout), "2.0.0");
  EXPECT_EQ(run_current(layout, dir / "marker"), "v2 \n");
  EXPECT_TRUE(fs::exists(dir / "app/versions/1.0.0/desktop"));  // the running copy stays
  EXPECT_EQ(restart_program(installed), current_program(layout));
  // Asked from the old version's path or the new one's, the answer is the same path through
  // `current`.
  EXPECT_EQ(restart_program(dir / "app/versions/2.0.0/desktop"), current_program(layout));

  // Nothing half-made is left beside the versions.
  for (const auto& e : fs::directory_iterator(dir / "app/versions")) {
    // Staging folders, package files and replaced copies all start with a dot, so the first
    // character covers the three.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
  // The temporary link is made in the root, not in `versions`, so it needs its own check.
  for (const auto& e : fs::directory_iterator(dir / "app")) {
    EXPECT_EQ(e.path().filename().string().rfind(".current-", 0), std::string::npos) << e.path();
  }
}

TEST(InstallLayout, BadPackagesLeaveTheInstallationUntouched) {
  TempDir dir;
  InstallLayout layout = *find_install_layout(make_installation(dir.path()));
  struct Case {
    const char* name;
    std::string package;
    std::string version;
    const char* error;
  } cases[] = {
      {"not an archive", "just some bytes", "2.0.0", "not a readable archive"},
      {"no program", make_package(dir.path(), "other-name", "x"), "2.0.0", "no program named desktop"},
      {"unsafe version", make_package(dir.path(), "desktop", "y"), "../../escape", "cannot name a folder"},
      {"the running version", make_package(dir.path(), "desktop", "z"), "1.0.0", "installed already"},
  };
  // The cases share one installation, so each also shows that the failure before it left 1.0.0 in
  // working order.
  for (const Case& c : cases) {
    Status s = install_package(layout, c.package, c.version);
    ASSERT_FALSE(s) << c.name;
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.name << ": " << s.error();
    EXPECT_EQ(*current_version_folder(layout), "1.0.0") << c.name;
    EXPECT_EQ(run_current(layout, dir / "marker"), "v1 \n") << c.name;
  }
  // From app/versions, "../../escape" would land here, directly in the temporary folder.
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(InstallLayout, AKillDuringAnInstallLeavesARunnableVersionCurrent) {
  TempDir dir;
  InstallLayout layout = *find_install_layout(make_installation(dir.path()));
  // The fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // the machine's speed.
  std::mt19937 random(7);
  const int rounds = 24;
  int switched = 0;
  for (int i = 0; i < rounds; ++i) {
    // A new version each round, so no install is refused as already installed.
    std::string version = "2.0." + std::to_string(i);
    std::string package = make_package(dir.path(), "desktop", "v" + version);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors, so the child does not delete the parent's temporary folder.
    if (child == 0) _exit(install_package(layout, package, version) ? 0 : 1);
    // Waits between 0 and 39999 microseconds, to spread the kills over the stages of an install.
    // SIGKILL cannot be caught, so the child gets no chance to clean up.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // This may name an earlier round's version when the kill came before the switch, so the output
    // is compared with `current` and not with this round's version.
    std::string current = *current_version_folder(layout);
    std::string printed = run_current(layout, dir / "marker");
    if (current == "1.0.0") {
      EXPECT_EQ(printed, "v1 \n") << "round " << i;
    } else {
      EXPECT_EQ(printed, "v" + current + " \n") << "round " << i;
      ++switched;
    }
  }
  // Late kills let some installs finish; the check above holds either way.
  RecordProperty("switched", switched);
}

TEST(InstallLayout, ARestartIntoAProgramThatCannotRunIsRefusedBeforehand) {
  struct Case {
    const char* name;
    // Receives the path through `current`, so it damages the newly installed 2.0.0 and leaves the
    // running 1.0.0 alone.
    void (*spoil)(const fs::path& current);
  };
  const Case cases[] = {
      {"runnable", [](const fs::path&) {}},
      {"missing", [](const fs::path& p) { fs::remove(p); }},
      {"not executable", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write); }},
      {"a folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path installed = make_installation(dir.path());
    InstallLayout layout = *find_install_layout(installed);
    ASSERT_TRUE(install_package(layout, make_package(dir.path(), "desktop", "v2"), "2.0.0"));
    c.spoil(current_program(layout));
    Status s = check_restart_program(installed);
    if (std::string(c.name) == "runnable") {
      EXPECT_TRUE(s) << s.error();
    } else {
      ASSERT_FALSE(s) << c.name;
      // The message has to name the program that would have started, not the one that is running.
      EXPECT_NE(s.error().find(current_program(layout).string()), std::string::npos) << s.error();
    }
  }
}

TEST(InstallLayout, RestartReplacesTheProcessWithTheInstalledProgram) {
  TempDir dir;
  fs::path installed = make_installation(dir.path());
  InstallLayout layout = *find_install_layout(installed);
  ASSERT_TRUE(install_package(layout, make_package(dir.path(), "desktop", "v3"), "3.0.0"));
  fs::path marker = dir / "marker";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("UPDATE_MARKER", marker.c_str(), 1);
    // `installed` is the 1.0.0 program, yet the marker must show v3: the restart goes through
    // `current`. The variable set above reaches the new program because execv passes on the
    // environment.
    Status s = exec_restart(installed, {"desktop", "--from-restart"});
    _exit(s ? 0 : 99);  // only reached when the exec failed
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // On success the status is that of the script, which runs under the child's process id; 99 would
  // mean the exec itself failed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // "desktop" is argv[0] and not part of $*, so just the second argument appears.
  EXPECT_EQ(read_text(marker), "v3 --from-restart\n");
}

}  // namespace
}  // namespace corvelle::updater
