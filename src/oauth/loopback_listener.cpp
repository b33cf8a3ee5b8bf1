#include "oauth/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "oauth/sign_in_page.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace corvelle {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int millis_until(Clock::time_point deadline, std::chrono::milliseconds cap) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left < std::chrono::milliseconds(0)) left = std::chrono::milliseconds(0);
  return static_cast<int>(std::min(left, cap).count());
}

bool set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Errors that Linux reports from accept() for a connection that already
// failed; the listener keeps waiting for the next one.
bool is_failed_pending_connection(int err) {
  switch (err) {
    case ECONNABORTED:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// The bytes up to and including the first line feed, or to the end of the
// stream, read in blocks of at most 8 KiB.
Result<std::string> read_request_line(int fd, Clock::time_point deadline) {
  std::string line;
  char buf[kMaxRequestLine];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, millis_until(deadline, std::chrono::milliseconds(60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return fail("timed out waiting for the request line");
      continue;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    std::string_view got(buf, static_cast<size_t>(n));
    size_t lf = got.find('\n');
    size_t take = lf == std::string_view::npos ? got.size() : lf + 1;
    if (line.size() + take > kMaxRequestLine) {
      return fail("request line longer than " + std::to_string(kMaxRequestLine) + " bytes");
    }
    line.append(got.substr(0, take));
    if (lf != std::string_view::npos) break;
  }
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return line;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away; nothing to do about it
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Closing a socket with unread request bytes makes the kernel reset the
// connection, and the browser may then drop the page. Half-close and read
// what the browser still sends, briefly.
void finish_answer(int write_fd, int read_fd) {
  ::shutdown(write_fd, SHUT_WR);
  auto until = Clock::now() + std::chrono::milliseconds(500);
  char buf[4096];
  for (size_t total = 0; total < (1u << 16);) {
    pollfd p{read_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, millis_until(until, std::chrono::milliseconds(500)));
    if (ready <= 0) return;
    ssize_t n = ::recv(read_fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    total += static_cast<size_t>(n);
  }
}

SignInOutcome handle_connection(int conn, const std::string& state, const ListenerTimings& timings) {
  // Read through a duplicate, answer on the original.
  int dup = fcntl(conn, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return fail("clone stream: " + last_os_error());
  Fd reader(dup);
  Result<std::string> line = read_request_line(reader.get(), Clock::now() + timings.read_limit);
  if (!line) return fail("read request: " + line.error());
  CallbackAnswer answer = answer_callback(*line, state);
  write_all(conn, sign_in_answer(answer.status, sign_in_page(answer.success_page)));
  finish_answer(conn, reader.get());
  return std::move(answer.outcome);
}

SignInOutcome serve_one(int listener, const std::string& state, const ListenerTimings& timings) {
  if (!set_nonblocking(listener, true)) return fail("could not arm loopback listener");
  const auto deadline = Clock::now() + timings.deadline;
  while (true) {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      Fd c(conn);
      (void)set_nonblocking(conn, false);
      return handle_connection(conn, state, timings);
    }
    int err = errno;
    if (err == EINTR || is_failed_pending_connection(err)) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return fail("loopback accept failed: " + os_error_text(err));
    if (Clock::now() >= deadline) return fail("timed out waiting for sign-in");
    // Waits for a connection, but never past the next look at the deadline.
    pollfd p{listener, POLLIN, 0};
    (void)::poll(&p, 1, std::max(1, millis_until(deadline, timings.poll)));
  }
}

}  // namespace

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

int LoopbackSocket::release() { return std::exchange(fd_, -1); }

Result<LoopbackSocket> bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("oauth: bind loopback: " + last_os_error());
  LoopbackSocket sock(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    return fail("oauth: bind loopback: " + last_os_error());
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail("oauth: local addr: " + last_os_error());
  }
  return LoopbackSocket(sock.release(), ntohs(addr.sin_port));
}

Status start_listener(LoopbackSocket socket, std::promise<SignInOutcome> sender, std::string state,
                      ListenerTimings timings) {
  int fd = socket.release();
  auto run = [fd, sender = std::move(sender), state = std::move(state), timings]() mutable {
    pthread_setname_np(pthread_self(), "oauth-listener");
    Fd listener(fd);
    SignInOutcome outcome = serve_one(listener.get(), state, timings);
    // Without a receiver (a newer attempt replaced this one) the value is
    // simply never read.
    sender.set_value(std::move(outcome));
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return fail(e.what());
  }
  return {};
}

}  // namespace corvelle
