/*
 * Finds the installation that holds the running program, installs new versions into it and
 * restarts into the current one. find_install_layout derives the root from the program's canonical
 * path, and install_package works inside that root: it stages, checks and syncs a package before
 * the `current` link changes, so a failure up to then leaves the link as it was. The restart
 * functions look the layout up again on each call and so follow `current` as it stands at that
 * moment.
 */
#include "updater/install_layout.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "updater/update_manifest.h"

extern char** environ;

namespace corvelle::updater {
namespace fs = std::filesystem;
namespace {

std::string random_suffix() {
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 12; ++i) s += digits[rd() % 16];
  return s;
}

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// syncfs covers the whole file system that holds the path, so one descriptor is enough for a tree
// of files. install_package calls it on the staging folder before the switch and on the root after
// it.
Status sync_path(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot open " + path.string()));
  // syncfs makes everything unpacked below durable before the switch.
  int r = ::syncfs(fd);
  ::close(fd);
  if (r != 0) return fail(os_error("cannot sync " + path.string()));
  return {};
}

Status unpack(const fs::path& archive, const fs::path& into) {
  std::string a = archive.string(), d = into.string();
  // The arguments go to tar directly, not through a shell, so paths with spaces need no quoting.
  // --no-same-owner keeps a run as root from applying the owners recorded in the archive.
  const char* argv[] = {"tar", "-x", "-f", a.c_str(), "-C", d.c_str(), "--no-same-owner", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return fail(os_error("cannot run tar to unpack the update"));
  }
  int status = 0;
  // A signal can interrupt the wait while tar is still running; EINTR therefore means wait again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error("cannot wait for tar"));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("the update package is not a readable archive");
  return {};
}

void remove_leftovers(const fs::path& versions) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(versions, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind(".incoming-", 0) == 0 || name.rfind(".replaced-", 0) == 0) fs::remove_all(e.path(), ec);
  }
}

}  // namespace

// Works upward from the resolved path: /home/u/app/versions/1.0.0/desktop gives the root
// /home/u/app and the program name desktop. The version in use need not be the one `current`
// names, so this still succeeds in the old process after an update.
Result<InstallLayout> find_install_layout(const fs::path& running_program) {
  std::error_code ec;
  fs::path program = fs::canonical(running_program, ec);
  if (ec) return fail("cannot find the running program: " + ec.message());
  fs::path version_dir = program.parent_path();
  fs::path versions = version_dir.parent_path();
  fs::path root = versions.parent_path();
  std::string not_installed = "this copy of the program (" + program.string() +
                              ") is not a per-user installation, so updates cannot replace it";
  if (versions.filename() != "versions") return fail(not_installed);
  fs::path current = root / "current";
  // symlink_status does not follow the link, so a real folder named `current` is refused: the
  // switch relies on replacing a link.
  if (!fs::is_symlink(fs::symlink_status(current, ec))) return fail(not_installed);
  fs::path target = fs::canonical(current, ec);
  // `current` must lead to a direct child of this same versions folder; a link into another
  // installation does not count.
  if (ec || target.parent_path() != versions) return fail(not_installed);
  return InstallLayout{root, program.filename().string()};
}

fs::path current_program(const InstallLayout& layout) { return layout.root / "current" / layout.program_name; }

Result<std::string> current_version_folder(const InstallLayout& layout) {
  std::error_code ec;
  fs::path target = fs::read_symlink(layout.root / "current", ec);
  if (ec) return fail("cannot read " + (layout.root / "current").string() + ": " + ec.message());
  return target.filename().string();
}

Status install_package(const InstallLayout& layout, std::string_view package, const std::string& version) {
  // The version becomes a folder name and part of a link target, so it is checked before anything
  // is touched.
  if (!is_safe_version_text(version)) return fail("the update's version cannot name a folder: " + version);
  fs::path versions = layout.root / "versions";
  // Clears what a killed install left behind. It deletes by prefix, whatever the tag, so two
  // installs into one root must not overlap.
  remove_leftovers(versions);
  std::string tag = random_suffix();
  // Both names carry the prefix that remove_leftovers looks for. Staging inside `versions` also
  // keeps the later rename within one folder.
  fs::path staging = versions / (".incoming-" + tag);
  fs::path archive = versions / (".incoming-" + tag + ".pkg");
  std::error_code ec;
  if (!fs::create_directory(staging, ec)) return fail("cannot create " + staging.string() + ": " + ec.message());
  auto cleanup = [&] {
    fs::remove_all(staging, ec);
    fs::remove(archive, ec);
  };
  {
    // The block closes the file before tar reads it. The flush test also catches a failed open, as
    // the stream is then already in a failed state.
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out.flush()) {
      cleanup();
      return fail("cannot write the update package to " + archive.string());
    }
  }
  if (Status s = unpack(archive, staging); !s) {
    cleanup();
    return s;
  }
  fs::remove(archive, ec);
  fs::path program = staging / layout.program_name;
  struct stat st {};
  // lstat does not follow links, so a symlink with the program's name is refused, as is a file its
  // owner may not execute.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
    cleanup();
    return fail("the update package holds no program named " + layout.program_name);
  }
  // The contents must be on disk before the renames; otherwise a power loss could leave `current`
  // naming a version with missing data.
  if (Status s = sync_path(staging); !s) {
    cleanup();
    return s;
  }

  fs::path target = versions / version;
  Result<std::string> running = current_version_folder(layout);
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (running && *running == version) {
      cleanup();
      return fail("version " + version + " is installed already");
    }
    // A copy left by an earlier attempt that never became current.
    fs::path aside = versions / (".replaced-" + tag);
    // Moved away in one rename rather than deleted in place, so a kill midway cannot leave a
    // half-deleted folder under the version's name.
    if (::rename(target.c_str(), aside.c_str()) != 0) {
      cleanup();
      return fail(os_error("cannot move aside " + target.string()));
    }
    fs::remove_all(aside, ec);
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    cleanup();
    return fail(os_error("cannot move the update into " + target.string()));
  }
  // symlink cannot replace an existing name, so the new link is made under a temporary one and
  // then renamed over `current`. The rename replaces the link itself, not the folder it points to.
  fs::path link = layout.root / (".current-" + tag);
  // The target is relative to the root, so the link stays valid if the whole installation is
  // moved.
  if (::symlink(("versions/" + version).c_str(), link.c_str()) != 0) {
    return fail(os_error("cannot create " + link.string()));
  }
  if (::rename(link.c_str(), (layout.root / "current").c_str()) != 0) {
    ::unlink(link.c_str());
    return fail(os_error("cannot switch to version " + version));
  }
  return sync_path(layout.root);
}

fs::path restart_program(const fs::path& running_program) {
  Result<InstallLayout> layout = find_install_layout(running_program);
  return layout ? current_program(*layout) : running_program;
}

Status check_restart_program(const fs::path& running_program) {
  fs::path program = restart_program(running_program);
  std::error_code ec;
  // is_regular_file follows `current` to the real file. The test is needed beside access, since
  // X_OK also succeeds on a folder that may be searched.
  if (!fs::is_regular_file(program, ec)) return fail("cannot start " + program.string() + ": not a program file");
  if (::access(program.c_str(), X_OK) != 0) return fail(os_error("cannot start " + program.string()));
  return {};
}

Status exec_restart(const fs::path& running_program, const std::vector<std::string>& argv) {
  fs::path program = restart_program(running_program);
  // execv wants mutable, null-terminated strings. The pointers in raw point into args, so args
  // must not change once raw is filled.
  std::vector<std::string> args = argv;
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execv(program.c_str(), raw.data());
  return fail(os_error("cannot start " + program.string()));
}

}  // namespace corvelle::updater
