#include "commands/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commands/dir_walk.h"
#include "commands/path_args.h"
#include "commands/vault_files.h"
#include "commands/vault_paths.h"
#include "state/vault_guard.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolder = "attachments";

// Reads a whole file into `buf`, reusing its storage. O_NONBLOCK keeps a
// stray named pipe from stalling the listing; regular files ignore it.
Status read_into(const fs::path& path, std::string& buf) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(last_os_error());
  struct stat st;
  size_t expected = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  buf.resize(std::max<size_t>(expected, 65536));
  size_t used = 0;
  for (;;) {
    if (used == buf.size()) buf.resize(buf.size() * 2);
    ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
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
  buf.resize(used);
  return {};
}

Json byte_array(std::string_view bytes) {
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(bytes.size());
  for (char c : bytes) items.emplace_back(static_cast<uint8_t>(c));
  return out;
}

Result<Json> list_attachments_command(const Args& args, CommandContext& ctx) {
  auto epoch = args.expected_epoch();
  if (!epoch) return std::move(epoch).take_error();
  auto vault = vault_epoch_guard(ctx.state, *epoch);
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
  auto epoch = args.expected_epoch();
  if (!epoch) return std::move(epoch).take_error();
  auto vault = vault_epoch_guard(ctx.state, *epoch);
  if (!vault) return std::move(vault).take_error();
  std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return null_result(write_attachment(vault->root, *rel, data));
}

Result<Json> read_binary_file_command(const Args& args, CommandContext& ctx) {
  auto rel = path_arg(args, "relPath");
  if (!rel) return std::move(rel).take_error();
  auto epoch = args.expected_epoch();
  if (!epoch) return std::move(epoch).take_error();
  auto vault = vault_epoch_guard(ctx.state, *epoch);
  if (!vault) return std::move(vault).take_error();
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
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  std::string buf;
  Status walked = walk_dir(folder, WalkErrors::Fail, [&](const WalkItem& w) -> Result<WalkStep> {
    const DirEntry& e = w.entry;
    if (is_ignored_name(utf8_lossy(e.name)) || e.type == EntryType::Link || e.type == EntryType::Other) {
      return WalkStep::Next;
    }
    if (e.type == EntryType::Folder) return WalkStep::Enter;
    Status read = read_into(w.path, buf);
    if (!read) return std::move(read).take_error();
    auto rel = vault_relative_path(root, w.path);
    if (!rel) return std::move(rel).take_error();
    out.push_back(AttachmentEntry{std::move(rel).value(), buf.size(), sha256_hex(buf)});
    return WalkStep::Next;
  });
  if (!walked) return std::move(walked).take_error();
  std::stable_sort(out.begin(), out.end(),
                   [](const AttachmentEntry& a, const AttachmentEntry& b) { return a.rel_path < b.rel_path; });
  return out;
}

Status check_attachment_path(std::string_view rel) {
  size_t slash = rel.find('/');
  if (rel.substr(0, slash) != kFolder) return fail("attachment path must be under attachments/");
  if (slash == std::string_view::npos) return fail("attachment path must name a file");
  std::string_view rest = rel.substr(slash + 1);
  for (;;) {
    size_t next = rest.find('/');
    std::string_view segment = rest.substr(0, next);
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
