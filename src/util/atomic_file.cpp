#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/sha256.h"

namespace corvelle {
namespace fs = std::filesystem;

fs::path temporary_sibling(const fs::path& target) {
  std::string name = "." + target.filename().string() + ".tmp";
  // A name near the file system's limit (255 bytes) would not fit with the
  // additions: such a target gets a short name derived from its own.
  if (name.size() > 255) name = "." + sha256_hex(target.filename().native()).substr(0, 32) + ".tmp";
  return target.parent_path() / name;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Makes the rename itself durable; a failure here does not undo the write.
void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic_around(target, bytes, [](const RenameStep& rename) { return rename(); });
}

Status write_file_atomic_around(const fs::path& target, std::string_view bytes,
                                const std::function<Status(const RenameStep& rename)>& around) {
  const fs::path tmp = temporary_sibling(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  Status written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(last_os_error());
  if (::close(fd) != 0 && written) written = fail(last_os_error());
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  bool renamed = false;
  Status s = around([&]() -> Status {
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_os_error());
    renamed = true;
    return {};
  });
  if (!renamed) {
    ::unlink(tmp.c_str());
    return s ? fail("the file was not replaced") : s;
  }
  sync_directory(target.parent_path());
  return s;
}

Result<std::string> read_file_bytes(const fs::path& path, struct stat* info) {
  // Opened without waiting, so a pipe with no writer cannot hold the caller;
  // a pipe, socket or device is refused, a folder fails its read below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(last_os_error());
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) st = {};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  if (info) *info = st;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = last_os_error();
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace corvelle
