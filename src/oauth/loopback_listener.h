// The loopback listener that receives the browser's redirect at the end of
// Google sign-in. It serves exactly one connection on its own thread and
// hands the outcome to whoever holds the other end of its channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "oauth/callback_request.h"
#include "util/result.h"

namespace corvelle {

struct ListenerTimings {
  // How long the listener waits for the browser to arrive.
  std::chrono::milliseconds deadline{180'000};
  // How often a waiting listener looks at its deadline.
  std::chrono::milliseconds poll{100};
  // How long a connection may take to deliver its request line; a silent
  // local client must not hold the attempt.
  std::chrono::milliseconds read_limit{10'000};
};

// Longest request line read, line feed included; a longer one fails.
inline constexpr size_t kMaxRequestLine = 8192;

// A listening TCP socket on 127.0.0.1 with an OS-chosen port.
class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  explicit LoopbackSocket(int fd, uint16_t port) : fd_(fd), port_(port) {}
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;

  uint16_t port() const { return port_; }
  int release();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Errors: "oauth: bind loopback: ..." or "oauth: local addr: ...".
Result<LoopbackSocket> bind_loopback();

// Starts the detached listener thread, which owns the socket and sends one
// outcome. Fails only when the thread cannot be started.
Status start_listener(LoopbackSocket socket, std::promise<SignInOutcome> sender, std::string state,
                      ListenerTimings timings);

}  // namespace corvelle
