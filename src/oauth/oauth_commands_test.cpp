/*
 * Drives the two sign-in commands through a CommandHarness while plain sockets play the browser.
 * Most tests call listen, connect to the returned port, send a request built from the returned
 * state, and compare both the HTTP answer and what await reports. The helpers at the top open the
 * connection, read to the end of the stream and split the answer. Timings are shortened so that
 * the timeout paths finish quickly, and single tests stretch or shrink one of them to decide which
 * limit is reached first.
 */
#include "oauth/oauth_commands.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string_view>

#include "oauth/sign_in_page.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::Reply;

// The await limit of 5 s is longer than the listener's 2 s deadline plus its 300 ms read limit, so
// by default await hears the listener's own error instead of giving up first.
OAuthTimings short_timings() {
  OAuthTimings t;
  t.listener.deadline = 2s;
  t.listener.poll = 20ms;
  t.listener.read_limit = 300ms;
  t.await_limit = 5s;
  return t;
}

CommandTable oauth_table(OAuthTimings timings) {
  CommandTable t;
  add_oauth_commands(t, timings);
  return t;
}

// The commands with their own timings, called as the front end calls them.
struct SignIn {
  // Members are initialised in the order they are declared, so table has to stay above h, which is
  // built from it.
  explicit SignIn(OAuthTimings timings) : table(oauth_table(timings)), h(table) {}
  CommandTable table;
  CommandHarness h;
};

// Reports a failed connect as a test failure but still returns the descriptor, so a test that
// expects the connect to fail has to open its own socket.
int connect_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "connect: " << strerror(errno);
  }
  timeval tv{5, 0};  // a broken listener fails the test instead of hanging it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Collects bytes until the peer closes, the connection fails or the receive timeout passes.
// Whatever arrived before that is returned, so a dropped connection shows up as an empty string.
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Sends `request`, ends its side of the stream and reads the answer to its end.
std::string round_trip(uint16_t port, const std::string& request) {
  int fd = connect_loopback(port);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // The peer has to close the connection for this to return before the receive timeout.
  std::string answer = read_to_end(fd);
  ::close(fd);
  return answer;
}

struct Answer {
  int status = 0;  // 0: nothing was written
  std::string headers;
  std::string body;
};

// Splits at the first blank line, which stays with the headers. Without a blank line the status
// stays 0, as it does for empty input.
Answer parse_answer(const std::string& raw) {
  Answer a;
  if (raw.empty()) return a;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.headers = raw.substr(0, end + 4);
  a.body = raw.substr(end + 4);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset 9.
  a.status = std::stoi(raw.substr(9, 3));
  return a;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern cannot
  // loop forever.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Each test gets a fresh command table and harness with the short timings. h_ is only a reference
// into sign_in_ and has to be declared after it.
class OAuthCommands : public ::testing::Test {
 protected:
  struct Started {
    uint16_t port;
    std::string state;
  };
  Started listen(CommandHarness& h) {
    Reply r = h.call("google_oauth_listen");
    EXPECT_TRUE(r.ok) << r.value;
    return {r.value["port"].get<uint16_t>(), r.value["state"].get<std::string>()};
  }
  SignIn sign_in_{short_timings()};
  CommandHarness& h_ = sign_in_.h;
};

TEST_F(OAuthCommands, ListenAnswersPortAndFreshState) {
  Reply a = h_.call("google_oauth_listen");
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_EQ(a.value.size(), 2u);
  EXPECT_EQ(a.value.begin().key(), "port");
  EXPECT_GT(a.value["port"].get<int>(), 0);
  // The fixed 4 is the UUID version digit, and [89ab] is the range that the variant bits leave for
  // the first digit of the fourth group.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.value["state"].get<std::string>(), uuid_v4)) << a.value;
  Reply b = h_.call("google_oauth_listen");
  EXPECT_NE(a.value["state"], b.value["state"]);
  // The first listener is still holding its port when the second one binds, so the two numbers
  // have to differ.
  EXPECT_NE(a.value["port"], b.value["port"]);
  for (const Reply& r : {a, b}) round_trip(r.value["port"].get<uint16_t>(), "");  // end both listeners
}

// From the request line the browser sends to the answer it gets and to what
// google_oauth_await reports.
TEST_F(OAuthCommands, RequestLineDecidesAnswerAndOutcome) {
  struct Case {
    std::string name;
    std::string request;  // "{S}" stands for the expected state
    int status;           // 0: no answer at all
    bool success_page;
    bool ok;
    std::string result;  // the code, or the await's error
  };
  const std::string mismatch = "Google sign-in failed: unexpected sign-in callback (state mismatch)";
  // Most requests stop after the first line, without the blank line that ends HTTP headers,
  // because the request line alone has to decide the result. In "{U}" the state is put in upper
  // case, which must not match.
  const Case cases[] = {
      {"right state", "GET /cb?state={S}&code=abc HTTP/1.1\r\nHost: x\r\n\r\n", 200, true, true, "abc"},
      {"no state", "GET /cb?code=abc HTTP/1.1\r\n\r\n", 400, false, false, mismatch},
      {"no query", "GET /cb HTTP/1.1\r\n\r\n", 400, false, false, mismatch},
      {"empty line", "\r\n", 400, false, false, mismatch},
      {"wrong state", "GET /cb?state=nope&code=abc HTTP/1.1\r\n", 400, false, false, mismatch},
      {"state differs in case", "GET /cb?state={U}&code=abc HTTP/1.1\r\n", 400, false, false, mismatch},
      {"second different state", "GET /cb?state={S}&code=abc&state=other HTTP/1.1\r\n", 400, false, false, mismatch},
      {"provider error", "GET /cb?state={S}&error=access_denied HTTP/1.1\r\n", 200, false, false,
       "Google sign-in failed: access_denied"},
      {"raw value", "GET /cb?state={S}&code=a%2Fb+c HTTP/1.1\r\n", 200, true, true, "a%2Fb+c"},
      {"last code wins", "GET /cb?code=1&state={S}&code=2 HTTP/1.1\r\n", 200, true, true, "2"},
      {"other path", "GET /other/path?state={S}&code=c HTTP/1.1\r\n", 200, true, true, "c"},
      {"code beats error, even empty", "GET /cb?error=x&code=&state={S} HTTP/1.1\r\n", 200, true, true, ""},
      {"neither code nor error", "GET /cb?state={S} HTTP/1.1\r\n", 200, false, false,
       "Google sign-in failed: missing authorization code"},
      {"keys are case-sensitive, bare pieces skipped", "GET /cb?state={S}&Code=1&code&x=y HTTP/1.1\r\n", 200, false,
       false, "Google sign-in failed: missing authorization code"},
      {"value keeps later =", "GET /cb?state={S}&code=a=b HTTP/1.1\r\n", 200, true, true, "a=b"},
      {"runs of white space", "GET \t /cb?state={S}&code=k   HTTP/1.1\r\n", 200, true, true, "k"},
      {"line without line feed", "GET /cb?state={S}&code=eof", 200, true, true, "eof"},
      {"not UTF-8", "GET /cb?state={S}&code=\xFF HTTP/1.1\r\n", 0, false, false,
       "Google sign-in failed: read request: stream did not contain valid UTF-8"},
      {"over-long line", "GET /cb?state={S}&code=" + std::string(9000, 'a') + " HTTP/1.1\r\n", 0, false, false,
       "Google sign-in failed: read request: request line longer than 8192 bytes"},
  };
  // All cases share one harness. Every pass awaits its own attempt, which empties the pending slot
  // before the next listen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s = listen(h_);
    std::string upper = s.state;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    std::string request = replace_all(replace_all(c.request, "{S}", s.state), "{U}", upper);

    int fd = connect_loopback(s.port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Requests that end in a line feed keep the sending side open, which shows that the listener
    // answers at the line feed and does not wait for the end of the stream.
    if (!request.ends_with("\n")) ::shutdown(fd, SHUT_WR);  // the end of the stream ends the line
    Answer a = parse_answer(read_to_end(fd));
    ::close(fd);

    EXPECT_EQ(a.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(a.body, sign_in_page(c.success_page));
      // The whole header block is compared, so an additional header or a changed order fails the
      // test as well.
      EXPECT_EQ(a.headers, (c.status == 200 ? std::string("HTTP/1.1 200 OK") : "HTTP/1.1 400 Bad Request") +
                               "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n");
    }
    Reply r = h_.call("google_oauth_await");
    EXPECT_EQ(r.ok, c.ok) << r.value;
    // A code and an error message both arrive as a JSON string, so one comparison covers both;
    // r.ok above tells them apart. An empty code still counts as success.
    EXPECT_EQ(r.value, Json(c.result));
  }
}

TEST_F(OAuthCommands, FirstConnectionEndsTheAttemptWhateverItHolds) {
  // A probe that connects and leaves: an empty request line gets the failure
  // page, and a later redirect finds nobody listening.
  Started s = listen(h_);
  Answer a = parse_answer(round_trip(s.port, ""));
  EXPECT_EQ(a.status, 400);
  Reply r = h_.call("google_oauth_await");
  EXPECT_EQ(r.value, "Google sign-in failed: unexpected sign-in callback (state mismatch)");

  // The socket is opened by hand because connect_loopback would record the refused connection as a
  // failure.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(s.port);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(OAuthCommands, SilentConnectionIsDroppedAfterTheReadLimit) {
  Started s = listen(h_);
  int fd = connect_loopback(s.port);
  auto start = std::chrono::steady_clock::now();
  std::string answer = read_to_end(fd);  // the listener hangs up without a word
  ::close(fd);
  EXPECT_EQ(answer, "");
  // The bound is loose compared with the 300 ms read limit, to allow for slow machines, yet stays
  // under the client's own 5 s receive timeout. An empty answer caused by that timeout would
  // therefore fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  Reply r = h_.call("google_oauth_await");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Google sign-in failed: read request: timed out waiting for the request line");
}

TEST_F(OAuthCommands, NobodyArrivesBeforeTheDeadline) {
  OAuthTimings t = short_timings();
  // No client connects in this test, so the accept deadline is what ends the attempt, well before
  // the 5 s await limit.
  t.listener.deadline = 150ms;
  SignIn s(t);
  listen(s.h);
  Reply r = s.h.call("google_oauth_await");
  EXPECT_EQ(r.value, "Google sign-in failed: timed out waiting for sign-in");
}

TEST_F(OAuthCommands, AwaitGivesUpBeforeTheListener) {
  OAuthTimings t = short_timings();
  // The listener would go on for 1500 ms while await stops after 100 ms, so the error has to be
  // await's own text and not the listener's "timed out waiting for sign-in".
  t.listener.deadline = 1500ms;
  t.await_limit = 100ms;
  SignIn s(t);
  listen(s.h);
  Reply r = s.h.call("google_oauth_await");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Google sign-in timed out");
}

TEST_F(OAuthCommands, AwaitNeedsItsOwnListen) {
  EXPECT_EQ(h_.call("google_oauth_await").value, "oauth: no listen in progress");
  Started s = listen(h_);
  // The await call blocks the test's thread, so the browser runs on another one. It captures s by
  // reference and has to be joined before s goes out of scope.
  std::thread browser([&] { round_trip(s.port, "GET /cb?state=" + s.state + "&code=one HTTP/1.1\r\n\r\n"); });
  EXPECT_EQ(h_.call("google_oauth_await").value, "one");
  browser.join();
  // The first await took the receiver out of the shared state, so a second one finds nothing even
  // though the sign-in succeeded.
  Reply again = h_.call("google_oauth_await");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "oauth: no listen in progress");
}

TEST_F(OAuthCommands, NewerListenReplacesThePendingAttempt) {
  Started old = listen(h_);
  Started now = listen(h_);
  // The old listener still answers its browser, but nobody hears its outcome.
  Answer a = parse_answer(round_trip(old.port, "GET /cb?state=" + old.state + "&code=old HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, sign_in_page(true));
  std::thread browser([&] {
    // The pause makes it likely that await is already waiting when the outcome arrives.
    std::this_thread::sleep_for(50ms);
    round_trip(now.port, "GET /cb?state=" + now.state + "&code=new HTTP/1.1\r\n\r\n");
  });
  EXPECT_EQ(h_.call("google_oauth_await").value, "new");
  browser.join();
}

TEST_F(OAuthCommands, ContentLengthCountsUtf8Bytes) {
  Started s = listen(h_);
  Answer a = parse_answer(round_trip(s.port, "GET /cb?state=" + s.state + "&code=z HTTP/1.1\r\n\r\n"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a.headers, m, std::regex("Content-Length: (\\d+)\r\n")));
  const size_t declared = std::stoul(m[1]);
  EXPECT_EQ(declared, a.body.size());
  // The em dash counts three bytes and the middle dot two.
  size_t scalars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx. Counting the bytes that do not match gives
  // the number of characters.
  for (unsigned char c : a.body) scalars += (c & 0xC0) != 0x80;
  // A three-byte character adds 2 bytes beyond its single count and a two-byte character adds 1;
  // the rest of the page is ASCII.
  EXPECT_EQ(declared, scalars + 2 + 1);
  (void)h_.call("google_oauth_await");
}

// Descriptors that leak into child processes would keep the port open.
TEST_F(OAuthCommands, SocketsAreClosedOnExec) {
  OAuthTimings t = short_timings();
  // The client below stays silent, so the read limit decides how long its connection stays open.
  // The usual 300 ms could pass before the descriptors have been scanned.
  t.listener.read_limit = 5s;
  SignIn sign_in(t);
  Started s = listen(sign_in.h);
  int fd = connect_loopback(s.port);
  // Our client, the listener, its connection and the connection's reading
  // copy, once the listener has accepted. Read from /proc only, never
  // through the descriptors, which the listener's thread opens and closes
  // meanwhile: socket descriptor -> its close-on-exec flag.
  auto sockets = [] {
    std::map<int, bool> out;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = dir ? readdir(dir) : nullptr) {
      int n = atoi(e->d_name);
      // Leaves out the standard streams and the descriptor that opendir itself uses for this scan.
      if (n <= 2 || n == dirfd(dir)) continue;
      char target[64] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || std::string_view(target).rfind("socket:", 0) != 0) {
        continue;
      }
      std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
      std::string key, flags;
      // Skips word by word to the "flags:" label; the next word is the value. If the descriptor
      // has gone, the stream fails and the check below drops the entry.
      while (info >> key && key != "flags:") {
      }
      if (!(info >> flags)) continue;  // closed meanwhile
      // The kernel prints the flags in octal, hence base 8, and includes the close-on-exec bit
      // among them.
      out[n] = (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0;
    }
    if (dir) closedir(dir);
    return out;
  };
  // The listener accepts on its own schedule, so the scan is repeated until four sockets show up
  // or 3 s have passed.
  auto until = std::chrono::steady_clock::now() + 3s;
  while (sockets().size() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  auto found = sockets();
  // A lower bound, because the process may hold further sockets; those have to be close-on-exec
  // too.
  EXPECT_GE(found.size(), 4u);
  for (const auto& [n, cloexec] : found) EXPECT_TRUE(cloexec) << "socket fd " << n;
  ::close(fd);
  (void)sign_in.h.call("google_oauth_await");
}

}  // namespace
}  // namespace corvelle
