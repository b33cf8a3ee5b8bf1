// The change notifier on Linux inotify: one watch per folder, kept in step
// with the tree as folders appear, move and disappear.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "commands/dir_walk.h"
#include "commands/vault_paths.h"
#include "util/os_error.h"
#include "util/utf8.h"
#include "watcher/notifier.h"

namespace corvelle {
namespace fs = std::filesystem;

namespace {

// Changes only: opens, reads and close-after-read are left out on purpose.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_ONLYDIR;
// The vault folder itself may be a link to a folder (say ~/Notes to another
// disk): its watch is on the folder the link points to, while every path is
// still reported under the root as given. Links below the root are never
// followed.
constexpr uint32_t kRootMask = kMask & ~IN_DONT_FOLLOW;

// How long a move-from waits for its move-to before the file or folder
// counts as moved out of the vault.
constexpr int kMovePairWaitMs = 10;

bool under(const std::string& path, const std::string& prefix) {
  return path == prefix ||
         (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

// A folder that vanished or cannot be read is simply not watched.
bool harmless(int err) { return err == ENOENT || err == ENOTDIR || err == EACCES || err == ELOOP; }

class InotifyNotifier : public ChangeNotifier {
 public:
  InotifyNotifier(fs::path root, NotifierSink sink)
      : root_(normalize_lexically(root).native()), sink_(std::move(sink)) {}

  ~InotifyNotifier() override {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)::write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  Status start() {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) return fail(last_os_error());
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) return fail(last_os_error());
    if (::inotify_add_watch(inotify_fd_, root_.c_str(), kRootMask) < 0) return fail(last_os_error());
    Status watched = add_tree(root_, nullptr, true);
    if (!watched) return watched;
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  // 0 or the errno of the failed watch.
  int add_one(const std::string& dir) {
    int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), dir == root_ ? kRootMask : kMask);
    if (wd < 0) return errno;
    auto old = dirs_.find(wd);
    if (old != dirs_.end() && old->second != dir) wds_.erase(old->second);
    dirs_[wd] = dir;
    wds_[dir] = wd;
    return 0;
  }

  // Watches `dir` and every folder below it that has no ignored name. With
  // `found`, collects what is already there, since it was created before its
  // folder's watch existed. `strict` fails on a watch that could not be
  // added for any reason other than the folder going away.
  Status add_tree(const std::string& dir, std::vector<fs::path>* found, bool strict) {
    if (int err = add_one(dir); err != 0) {
      if (strict && !harmless(err)) return fail(os_error_text(err));
      if (!harmless(err)) report(dir, err);
      return {};
    }
    return walk_dir(dir, WalkErrors::Skip, [&](const WalkItem& w) -> Result<WalkStep> {
      if (is_ignored_name(w.entry.name)) return WalkStep::Next;
      if (found) found->push_back(w.path);
      if (w.entry.type != EntryType::Folder) return WalkStep::Next;
      if (int err = add_one(w.path.native()); err != 0) {
        if (strict && !harmless(err)) return fail(os_error_text(err));
        if (!harmless(err)) report(w.path.native(), err);
        return WalkStep::Next;
      }
      return WalkStep::Enter;
    });
  }

  void report(const std::string& dir, int err) {
    std::fprintf(stderr, "[watcher] cannot watch %s: %s\n", utf8_lossy(dir).c_str(), os_error_text(err).c_str());
  }

  void drop_subtree(const std::string& prefix) {
    std::vector<int> gone;
    for (const auto& [wd, path] : dirs_) {
      if (under(path, prefix)) gone.push_back(wd);
    }
    for (int wd : gone) {
      ::inotify_rm_watch(inotify_fd_, wd);
      wds_.erase(dirs_[wd]);
      dirs_.erase(wd);
    }
  }

  void remap(const std::string& from, const std::string& to) {
    std::vector<std::pair<int, std::string>> moved;
    for (const auto& [wd, path] : dirs_) {
      if (under(path, from)) moved.emplace_back(wd, to + path.substr(from.size()));
    }
    for (auto& [wd, path] : moved) {
      wds_.erase(dirs_[wd]);
      wds_[path] = wd;
      dirs_[wd] = std::move(path);
    }
  }

  // A move-from whose move-to did not follow: the item left the vault (or
  // the watched part of it).
  void settle_move(std::vector<WatchMessage>& out) {
    if (!move_) return;
    if (move_->is_dir) drop_subtree(move_->path);
    out.push_back(WatchMessage{{fs::path(move_->path)}, false, WatchEvent::Removed, move_->is_dir});
    move_.reset();
  }

  void handle(const inotify_event& ev, std::vector<WatchMessage>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      settle_move(out);
      std::fprintf(stderr, "[watcher] event queue overflowed; rescanning the vault\n");
      (void)add_tree(root_, nullptr, false);
      out.push_back(WatchMessage{{fs::path(root_)}, true});
      return;
    }
    if (move_ && !((ev.mask & IN_MOVED_TO) && ev.cookie == move_->cookie)) settle_move(out);
    auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;
    if (ev.mask & IN_IGNORED) {
      auto back = wds_.find(it->second);
      if (back != wds_.end() && back->second == ev.wd) wds_.erase(back);
      dirs_.erase(it);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return;  // the parent's watch reports these
    std::string name = ev.len ? std::string(ev.name) : std::string();
    std::string path = name.empty() ? it->second : it->second + "/" + name;
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;
    // A rename is reported once, as a pair, when its move-to arrives; the
    // kernel queues the two halves one after the other with one cookie.
    if (ev.mask & IN_MOVED_FROM) {
      move_.emplace(PendingFrom{ev.cookie, path, is_dir});
      return;
    }
    WatchMessage message{{fs::path(path)}, false, WatchEvent::Changed, is_dir};
    if (ev.mask & IN_DELETE) message.event = WatchEvent::Removed;
    if (ev.mask & IN_MOVED_TO) {
      std::optional<std::string> from;
      if (move_ && move_->cookie == ev.cookie) from = move_->path;
      move_.reset();
      if (is_dir) {
        if (is_ignored_name(name)) {
          if (from) drop_subtree(*from);
        } else if (from && wds_.count(*from)) {
          remap(*from, path);
        } else {
          (void)add_tree(path, nullptr, false);
        }
      }
      if (from) message = WatchMessage{{fs::path(*from), fs::path(path)}, false, WatchEvent::Moved, is_dir};
    } else if (is_dir && (ev.mask & IN_CREATE)) {
      if (!is_ignored_name(name)) (void)add_tree(path, &message.paths, false);
    }
    out.push_back(std::move(message));
  }

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, move_ ? kMovePairWaitMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (ready == 0) {
        std::vector<WatchMessage> out;
        settle_move(out);
        if (!out.empty()) sink_(std::move(out));
        continue;
      }
      ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      std::vector<WatchMessage> out;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        handle(*ev, out);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      if (!out.empty()) sink_(std::move(out));
    }
  }

  std::string root_;
  NotifierSink sink_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  std::unordered_map<int, std::string> dirs_;             // watch → folder path
  std::unordered_map<std::string, int> wds_;              // folder path → watch
  struct PendingFrom {
    uint32_t cookie;
    std::string path;
    bool is_dir;
  };
  std::optional<PendingFrom> move_;  // a move-from awaiting its move-to
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<ChangeNotifier>> start_notifier(const fs::path& root, NotifierSink sink) {
  auto notifier = std::make_unique<InotifyNotifier>(root, std::move(sink));
  Status started = notifier->start();
  if (!started) return std::move(started).take_error();
  return std::unique_ptr<ChangeNotifier>(std::move(notifier));
}

}  // namespace corvelle
