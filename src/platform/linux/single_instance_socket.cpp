/*
 * Decides over a Unix socket whether this process is the first instance. claim_instance first
 * tries to connect and send its arguments as JSON; only when nobody listens does it bind the path
 * and return a listener. The listener's thread reads one message per connection up to the end of
 * the stream, checks the sender and the shape, answers ok or refused, and passes valid messages
 * on. Connections made between the claim and start wait in the socket's queue.
 */
#include "platform/linux/single_instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dispatch/json.h"
#include "util/os_error.h"

namespace corvelle::platform {
namespace fs = std::filesystem;

namespace {

// 1048576 bytes; the listener refuses a longer message.
constexpr size_t kMaxMessage = 1 << 20;

// The closing zero must fit too: Linux has 108 bytes for the path, so 107 characters is the
// longest accepted.
bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Stops only after the limit is passed, so a result longer than limit tells the caller that the
// message was too long. The excess is at most one buffer, 4096 bytes.
std::string read_all(int fd, size_t limit) {
  std::string out;
  char buf[4096];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// 1: handed over; 0: nobody listens; -1: failed.
int try_hand_over(const fs::path& path, const HandOver& self) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  Json message = {{"argv", self.argv}, {"cwd", self.cwd}};
  // Arguments and folder names may hold bytes that are not UTF-8; without replace, dump would
  // throw on them.
  bool ok = send_all(fd, message.dump(-1, ' ', false, Json::error_handler_t::replace));
  ::shutdown(fd, SHUT_WR);
  // Shutting down the sending side gave the listener its end of input; without it both sides would
  // wait for each other.
  std::string answer = ok ? read_all(fd, 16) : "";
  ::close(fd);
  return answer == "ok" ? 1 : -1;
}

}  // namespace

Result<fs::path> runtime_folder() {
  std::error_code ec;
  if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && *env && fs::is_directory(env, ec)) {
    return fs::path(env);
  }
  fs::path dir = fs::path("/tmp") / std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + dir.string() + ": " + last_os_error());
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail("cannot read " + dir.string() + ": " + last_os_error());
  // lstat does not follow links, so a symbolic link planted under this name is refused. Mode 0755
  // leaves 0055 under the mask and is refused too; 0700 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return fail(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

Result<std::unique_ptr<HandOverListener>> claim_instance(const fs::path& socket_path, const HandOver& self,
                                                         bool* handed_over) {
  *handed_over = false;
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return fail("socket path too long: " + socket_path.string());
  // Losing the path to another starting instance leads to a new round, which tries to hand over to
  // the winner.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int r = try_hand_over(socket_path, self);
    if (r == 1) {
      *handed_over = true;
      return std::unique_ptr<HandOverListener>();
    }
    // Something accepted the connection but did not answer ok, so its socket file is left alone.
    if (r < 0) return fail("the running instance did not take the hand-over");
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot create socket: " + last_os_error());
    // Nobody answers: a socket file left by an instance that ended is stale.
    ::unlink(socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0) {
      auto listener = std::unique_ptr<HandOverListener>(new HandOverListener());
      listener->fd_ = fd;
      listener->path_ = socket_path;
      return listener;
    }
    ::close(fd);  // another instance won the race: hand over to it
  }
  return fail("cannot claim " + socket_path.string() + ": " + last_os_error());
}

HandOverListener::~HandOverListener() {
  // The accepting thread lives until the process ends; only the socket file goes.
  if (!path_.empty()) ::unlink(path_.c_str());
}

void HandOverListener::start(std::function<void(HandOver)> receive) {
  // The thread takes a copy of the descriptor and never touches the listener object, which may be
  // destroyed while the thread runs.
  int fd = fd_;
  std::thread([fd, receive = std::move(receive)] {
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // These two concern a single call or client; another error ends the thread, and with it
        // the accepting of hand-overs.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      // The kernel supplies the peer's user id, so the sender cannot choose it.
      bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
      std::string text = same_user ? read_all(client, kMaxMessage) : "";
      // Parsing without exceptions gives a discarded value for bad or empty text, which then fails
      // is_object.
      Json message = Json::parse(text, nullptr, false);
      bool valid = same_user && text.size() <= kMaxMessage && message.is_object() && message.contains("argv") &&
                   message["argv"].is_array() && message.value("cwd", Json()).is_string();
      HandOver h;
      if (valid) {
        for (const Json& a : message["argv"]) {
          if (!a.is_string())
            valid = false;
          else
            h.argv.push_back(a.get<std::string>());
        }
        h.cwd = message["cwd"].get<std::string>();
      }
      // Answered before receive runs, so the other process can end without waiting for the work
      // here.
      send_all(client, valid ? "ok" : "refused");
      ::close(client);
      if (valid) receive(std::move(h));
    }
  }).detach();
}

}  // namespace corvelle::platform
