/*
 * Reads single folders and walks whole trees. Reading a folder collects all its names first and
 * then looks up their metadata, on several threads when there are many; a walk keeps one such
 * finished list per open level on its own stack. No directory stays open between visits, so depth
 * costs memory but no descriptors. A failed look-up is stored in its entry, and the walk decides
 * whether it ends the walk or is passed over.
 */
#include "commands/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "util/os_error.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// The link case can only occur because the mode comes from a look-up that does not follow links.
EntryType type_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryType::Link;
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Other;
}

// The entries' metadata looked at on a few threads at once: for a folder of
// thousands of notes the look-ups are most of the listing's time.
void stat_entries(int fd, std::vector<DirEntry>& entries) {
  auto look = [fd, &entries](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      DirEntry& entry = entries[i];
      struct stat st;
      // Names are looked up relative to the open folder, so the result holds even if the folder is
      // renamed meanwhile.
      if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = last_os_error();
      } else {
        entry.type = type_of(st.st_mode);
        entry.mtime_sec = st.st_mtim.tv_sec;
        entry.mtime_nsec = st.st_mtim.tv_nsec;
      }
    }
  };
  constexpr size_t kPerThread = 1024;
  constexpr size_t kMaxThreads = 4;
  // 3000 entries give 2 parts of 1500, and from 4096 entries on there are 4. Below 2048 no thread
  // is started.
  size_t parts = std::min(kMaxThreads, std::max<size_t>(1, entries.size() / kPerThread));
  if (parts == 1) {
    look(0, entries.size());
    return;
  }
  // Rounded up, so the parts together cover every entry; the last one may be shorter.
  size_t step = (entries.size() + parts - 1) / parts;
  std::vector<std::thread> helpers;
  for (size_t p = 1; p < parts; ++p) {
    size_t from = p * step;
    size_t to = std::min(entries.size(), from + step);
    try {
      helpers.emplace_back(look, from, to);
    } catch (const std::system_error&) {
      look(from, to);  // no thread to be had: this one does the part
    }
  }
  look(0, std::min(entries.size(), step));
  // The parts write to separate entries and need no lock, but all must end before the caller
  // closes fd or uses the list.
  for (auto& h : helpers) h.join();
}

// `follow` says whether `dir` itself may be a link to a folder.
Result<std::vector<DirEntry>> read_folder(const fs::path& dir, bool follow) {
  // Without follow, a folder swapped for a link after its look-up fails to open instead of leading
  // the walk elsewhere.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = ::open(dir.c_str(), flags);
  if (fd < 0) return fail(last_os_error());
  // From here on the stream owns fd and closedir closes it; only when this call fails must fd be
  // closed by hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    std::string err = last_os_error();
    ::close(fd);
    return fail(err);
  }
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        std::string err = last_os_error();
        ::closedir(d);
        return fail(err);
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back().name = e->d_name;
  }
  // Must come before closedir, which closes the fd used for the look-ups.
  stat_entries(fd, out);
  ::closedir(d);
  return out;
}

// A folder being walked: its listing and the index of the next entry to visit. The root's rel is
// empty.
struct Frame {
  fs::path path;
  std::string rel;
  std::vector<DirEntry> entries;
  size_t next = 0;
};

}  // namespace

Result<std::vector<DirEntry>> list_dir(const fs::path& dir) { return read_folder(dir, true); }

Status walk_dir(const fs::path& root, WalkErrors errors,
                const std::function<Result<WalkStep>(const WalkItem&)>& visit) {
  auto listed = read_folder(root, true);
  if (!listed) {
    if (errors == WalkErrors::Fail) return std::move(listed).take_error();
    return {};
  }
  std::vector<Frame> stack;
  stack.push_back(Frame{root, "", std::move(listed).value()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the visit, so after a subfolder is done the walk resumes with the
    // entry behind it.
    const DirEntry& entry = top.entries[top.next++];
    if (!entry.error.empty()) {
      if (errors == WalkErrors::Fail) return fail(entry.error);
      continue;
    }
    fs::path path = top.path / entry.name;
    // The empty rel of the root gets no slash: "a" first, then "a/b.png" below it.
    std::string rel = top.rel.empty() ? entry.name : top.rel + "/" + entry.name;
    auto step = visit(WalkItem{entry, path, rel});
    if (!step) return std::move(step).take_error();
    if (*step != WalkStep::Enter || entry.type != EntryType::Folder) continue;
    auto children = read_folder(path, false);
    if (!children) {
      if (errors == WalkErrors::Fail) return std::move(children).take_error();
      // The visitor has already seen this folder; only its content is passed over.
      continue;
    }
    // `top` may dangle after the push; nothing below uses it.
    stack.push_back(Frame{std::move(path), std::move(rel), std::move(children).value()});
  }
  return {};
}

}  // namespace corvelle
