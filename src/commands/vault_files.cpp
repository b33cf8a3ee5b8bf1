/*
 * Writes and moves files so that a reader sees the old content or the new, never a part. Bytes go
 * to a temporary sibling that is then renamed to the target, and writers of one path take turns
 * through lock_vault_file. The no-replace functions leave the existence test to the kernel's
 * rename, where test and move are one step.
 */
#include "commands/vault_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>

#include "util/atomic_file.h"
#include "util/os_error.h"

namespace corvelle {
namespace fs = std::filesystem;

// The functions here that write bytes take this lock themselves, and the mutex is not recursive. A
// thread that holds it must not call them, even for another path, since two paths can share a
// stripe.
std::unique_lock<std::mutex> lock_vault_file(const fs::path& target) {
  // Striped locks: unrelated paths rarely share one, equal paths always do.
  static std::array<std::mutex, 64> stripes;
  // Normalised first, so "a/./b.md" and "a/b.md" pick the same stripe.
  size_t slot = std::hash<std::string>{}(target.lexically_normal().native()) % stripes.size();
  return std::unique_lock(stripes[slot]);
}

Status replace_file(const fs::path& target, std::string_view bytes) {
  auto lock = lock_vault_file(target);
  return write_file_atomic(target, bytes);
}

namespace {

// The temporary sibling, written and flushed, ready to be moved into place.
Status stage(const fs::path& tmp, std::string_view bytes) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      std::string err = last_os_error();
      ::close(fd);
      return fail(err);
    }
    // A write may take fewer bytes than asked; after 4 of 10, the loop goes on with the last 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Flushed before the rename, so that after a crash the target's name does not stand for data
  // that never reached the disk.
  if (::fsync(fd) != 0) {
    std::string err = last_os_error();
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(last_os_error());
  return {};
}

}  // namespace

Status replace_file_around(const fs::path& target, std::string_view bytes,
                           const std::function<Status(const RenameStep& rename)>& around) {
  auto lock = lock_vault_file(target);
  return write_file_atomic_around(target, bytes, around);
}

Result<bool> write_file_if_absent(const fs::path& target, std::string_view bytes) {
  auto lock = lock_vault_file(target);
  const fs::path tmp = temporary_sibling(target);
  Status staged = stage(tmp, bytes);
  if (!staged) return std::move(staged).take_error();
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // Saved before unlink can overwrite it; EEXIST means the target was taken, which is an answer
    // and not a failure.
    int err = errno;
    ::unlink(tmp.c_str());
    if (err == EEXIST) return false;
    return fail(os_error_text(err));
  }
  return true;
}

Result<bool> rename_if_absent(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    return fail(last_os_error());
  }
  return true;
}

}  // namespace corvelle
