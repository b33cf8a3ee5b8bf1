/*
 * Lists, writes and reads vault files as raw bytes for the front end. A listing walks the
 * attachments folder to gather paths, hashes the files on a few threads, then either fails with
 * the first recorded error or sorts the entries. A write checks the text of the path, resolves it
 * inside the vault, and only then creates folders and replaces the file, so a refused path changes
 * nothing on disk. The commands that take arguments of their own decode them before they enter the
 * vault, and enter it before they touch a file.
 */
#include "commands/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "commands/dir_walk.h"
#include "commands/path_args.h"
#include "commands/vault_files.h"
#include "commands/vault_paths.h"
#include "dispatch/encode.h"
#include "state/vault_guard.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolder = "attachments";

// A read buffer that keeps its storage from file to file and never clears
// it, so the listing costs little more than the hashing.
class ReadBuffer {
 public:
  // Reads a whole file. O_NONBLOCK keeps a named pipe that took a file's
  // place from stalling the listing; regular files ignore it.
  Result<std::string_view> read(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(last_os_error());
    struct stat st;
    size_t expected = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
    // For a file of 1,000,000 bytes the buffer holds at least 1,000,001: one read can take it all
    // and the next returns 0. Without the spare byte the buffer would be full and double just to
    // find the end.
    reserve(expected + 1);  // one spare byte, so the end is seen in one more read
    size_t used = 0;
    for (;;) {
      // Reached when the file grew after fstat or reported no size; a full buffer would make read
      // return 0 and look like the end.
      if (used == capacity_) reserve(capacity_ * 2);
      ssize_t n = ::read(fd, data_.get() + used, capacity_ - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;  // a pipe with nothing in it
        std::string err = last_os_error();
        ::close(fd);
        return fail(err);
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    ::close(fd);
    // The view points into this buffer, so it holds only until the next read or the buffer's end.
    return std::string_view(data_.get(), used);
  }

 private:
  void reserve(size_t n) {
    if (n <= capacity_) return;
    // The minimum also gives the doubling in read a start above zero.
    n = std::max<size_t>(n, 65536);
    auto bigger = std::make_unique_for_overwrite<char[]>(n);
    // Growth can come in the middle of a file, so the bytes read so far must move along. The whole
    // old capacity is copied because this method is not told how much is in use.
    if (capacity_) std::memcpy(bigger.get(), data_.get(), capacity_);
    data_ = std::move(bigger);
    capacity_ = n;
  }

  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

// One file's slot: the walk fills the path and relPath, one thread fills the rest. An empty error
// means the file was read.
struct Hashing {
  fs::path path;
  AttachmentEntry entry;
  std::string error;  // the file could not be read
};

// Reads and hashes every file. With many files a few threads share the work:
// one thread alone spends a third of its time reading, not hashing.
void hash_files(std::vector<Hashing>& files) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    ReadBuffer buf;
    // The shared counter hands each index to one thread only, so the slots need no lock; the
    // vector must not change size meanwhile.
    for (size_t i; (i = next++) < files.size();) {
      auto bytes = buf.read(files[i].path);
      if (!bytes) {
        // An unreadable file does not stop the others; the listing looks at the errors after all
        // threads are done.
        files[i].error = bytes.error();
        continue;
      }
      // Size and hash are both taken from the bytes read, so they agree even if the file changed
      // since the walk.
      files[i].entry.size = bytes->size();
      files[i].entry.sha256 = sha256_hex(*bytes);
    }
  };
  constexpr size_t kFilesPerThread = 16;
  // With 40 files on 8 cores this is min(3, 7, 2) = 2 helpers beside the calling thread. Below 16
  // files, or when the core count is unknown (0), there are none.
  size_t helpers =
      std::min<size_t>({3, std::max(1u, std::thread::hardware_concurrency()) - 1, files.size() / kFilesPerThread});
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; this thread still does the rest
    }
  }
  work();
  // The helpers use this function's locals by reference, so they must end before it returns.
  for (auto& t : threads) t.join();
}

Result<Json> list_attachments_command(const Args& args, CommandContext& ctx) {
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  auto listed = list_vault_attachments(vault->root);
  if (!listed) return std::move(listed).take_error();
  Json out = Json::array();
  for (const auto& e : *listed) out.push_back(to_json(e));
  return out;
}

Result<Json> write_binary_file_command(const Args& args, CommandContext& ctx) {
  auto rel = path_arg(args, "relPath");
  if (!rel) return std::move(rel).take_error();
  auto bytes = args.required<std::vector<uint8_t>>("bytes");
  if (!bytes) return std::move(bytes).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return null_result(write_attachment(vault->root, *rel, data));
}

Result<Json> read_binary_file_command(const Args& args, CommandContext& ctx) {
  auto rel = path_arg(args, "relPath");
  if (!rel) return std::move(rel).take_error();
  auto vault = enter_vault(args, ctx);
  if (!vault) return std::move(vault).take_error();
  // Unlike a write, a read is not limited to attachments/; resolving the path in the vault is the
  // only path check made here.
  auto path = resolve_in_vault(vault->root, *rel);
  if (!path) return std::move(path).take_error();
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::move(bytes).take_error();
  return byte_array(*bytes);
}

}  // namespace

Json to_json(const AttachmentEntry& entry) {
  Json j;
  j["relPath"] = entry.rel_path;
  j["size"] = entry.size;
  j["sha256"] = entry.sha256;
  return j;
}

Result<std::vector<AttachmentEntry>> list_vault_attachments(const fs::path& root) {
  std::vector<AttachmentEntry> out;
  const fs::path folder = root / kFolder;
  struct stat st;
  // A missing folder, or a plain file of that name, is an empty listing and not an error.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  std::vector<Hashing> files;
  Status walked = walk_dir(folder, WalkErrors::Fail, [&](const WalkItem& w) -> Result<WalkStep> {
    const DirEntry& e = w.entry;
    // Next on an ignored folder leaves out everything below it as well.
    if (is_ignored_name(utf8_lossy(e.name)) || e.type == EntryType::Link || e.type == EntryType::Other) {
      return WalkStep::Next;
    }
    if (e.type == EntryType::Folder) return WalkStep::Enter;
    auto rel = vault_relative_path(root, w.path);
    if (!rel) return std::move(rel).take_error();
    files.push_back(Hashing{w.path, AttachmentEntry{std::move(rel).value(), 0, {}}, {}});
    return WalkStep::Next;
  });
  if (!walked) return std::move(walked).take_error();
  hash_files(files);
  out.reserve(files.size());
  for (auto& f : files) {
    // Slots are in walk order, so the error reported does not depend on which thread failed first.
    if (!f.error.empty()) return fail(f.error);
    out.push_back(std::move(f.entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AttachmentEntry& a, const AttachmentEntry& b) { return a.rel_path < b.rel_path; });
  return out;
}

Status check_attachment_path(std::string_view rel) {
  size_t slash = rel.find('/');
  // Without a slash substr takes the whole text, so "attachments" alone passes here and fails on
  // the next line.
  if (rel.substr(0, slash) != kFolder) return fail("attachment path must be under attachments/");
  if (slash == std::string_view::npos) return fail("attachment path must name a file");
  std::string_view rest = rel.substr(slash + 1);
  for (;;) {
    size_t next = rest.find('/');
    std::string_view segment = rest.substr(0, next);
    // The empty check must come first, as front() needs a character. For "attachments/" the rest
    // is empty and is refused here; "attachments/a/b.png" is checked as "a", then "b.png".
    if (segment.empty() || segment == "." || segment == ".." || segment.front() == '.' || is_ignored_name(segment)) {
      return fail("invalid attachment path segment");
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return {};
}

Status write_attachment(const fs::path& root, std::string_view rel, std::string_view bytes) {
  Status checked = check_attachment_path(rel);
  if (!checked) return checked;
  auto target = resolve_in_vault(root, rel);
  if (!target) return std::move(target).take_error();
  fs::path parent = target->parent_path();
  if (parent.empty()) return fail("attachment has no parent directory");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec));
  std::string name = target->filename().native();
  if (name.empty() || !is_valid_utf8(name)) return fail("invalid file name");
  return replace_file(*target, bytes);
}

void add_attachment_commands(CommandTable& table) {
  table.add("list_attachments", CommandKind::Async, list_attachments_command);
  table.add("write_binary_file", CommandKind::Async, write_binary_file_command);
  table.add("read_binary_file", CommandKind::Async, read_binary_file_command);
}

}  // namespace corvelle
