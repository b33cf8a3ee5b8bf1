/*
 * Runs probe_server_health against real servers on loopback. TestServer answers each path from a
 * map of Routes, which can also be late, stall halfway or stay silent, and SelfSignedTls gives it
 * a certificate the client refuses. It records request heads and hits per path, so the tests can
 * check which endpoints were asked as well as what came back. Expected results carry a latency of
 * 0 and without_latency zeroes the measured one, which lets whole JSON values be compared.
 */
#include "commands/health_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "testing/test_support.h"

namespace corvelle {
namespace {

using namespace std::chrono_literals;

// How a route answers.
struct Route {
  // Full sends the whole answer and closes. NoAnswer reads the request and sends nothing.
  // StalledBody announces more bytes than it sends and then keeps the connection open.
  enum Mode { Full, NoAnswer, StalledBody };
  Route(int status = 200, std::string body = "", std::string extra_headers = "",
        std::chrono::milliseconds delay = std::chrono::milliseconds(0), Mode mode = Full)
      : status(status), body(std::move(body)), extra_headers(std::move(extra_headers)), delay(delay), mode(mode) {}
  int status;
  std::string body;
  std::string extra_headers;  // each ending in CRLF
  // Waited out before the head is sent, so it shows in the measured latency.
  std::chrono::milliseconds delay;
  Mode mode;
};

// A small HTTP/1.1 server on 127.0.0.1, over TLS when given a context. Every
// connection is answered once and closed; unknown paths get 404.
class TestServer {
 public:
  explicit TestServer(std::map<std::string, Route> routes, SSL_CTX* tls = nullptr)
      : routes_(std::move(routes)), tls_(tls) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the system picks a free one, and getsockname reads it back into
    // `addr`. Once listen has succeeded, connections queue up, so a probe may start before the
    // accepting thread runs.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "test server: " << strerror(errno);
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the listener and the stop pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestServer() {
    (void)!::write(stop_[1], "x", 1);
    // The byte written to the pipe is never read, so the pipe stays readable and wakes every
    // thread that polls it. The acceptor is joined first because it is the one that adds to
    // connections_; after that the list no longer changes. The descriptors are closed last, when
    // no thread can still be polling them.
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  uint16_t port() const { return port_; }
  std::string url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, since connection threads may still be adding heads.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  int hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

 private:
  // True when the server is stopping or the client went away.
  bool wait_for_stop(int conn, std::chrono::milliseconds limit) {
    // With conn -1 only the stop pipe is watched. Otherwise a client that closes its end makes the
    // socket readable, which ends the wait early; a time-out returns false.
    pollfd p[2] = {{stop_[0], POLLIN, 0}, {conn, POLLIN, 0}};
    return ::poll(p, conn >= 0 ? 2 : 1, static_cast<int>(limit.count())) > 0;
  }

  void accept_loop() {
    while (true) {
      pollfd p[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      // Waits without a limit, so the stop pipe is what gets this thread out when no client comes.
      if (::poll(p, 2, -1) < 0 || (p[0].revents & POLLIN)) return;
      int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // Each connection has its own thread, so a stalled one does not hold up the next request.
      // The threads are kept so that the destructor can join them.
      connections_.emplace_back([this, conn] { serve(conn); });
    }
  }

  void serve(int conn) {
    // A client that connects and then sends nothing is given up after two seconds of silence; the
    // destructor has to wait for this thread.
    timeval tv{2, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, conn);
      // Returns before anything is recorded, so a refused handshake leaves no head and no hit.
      if (SSL_accept(ssl) != 1) {  // the client refuses the certificate
        SSL_free(ssl);
        ::close(conn);
        return;
      }
    }
    auto recv_some = [&](char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : ::recv(conn, buf, n, 0); };
    auto send_all = [&](const std::string& s) {
      if (ssl) {
        SSL_write(ssl, s.data(), static_cast<int>(s.size()));
      } else {
        (void)::send(conn, s.data(), s.size(), MSG_NOSIGNAL);
      }
    };
    std::string head;
    char buf[4096];
    // The head may arrive in pieces, so reading goes on until its empty line. A close, an error or
    // the receive limit ends the loop with what has come so far.
    while (head.find("\r\n\r\n") == std::string::npos) {
      int n = static_cast<int>(recv_some(buf, sizeof buf));
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // The path lies between the first two spaces: in "GET /health/deep HTTP/1.1" they are at 3 and
    // 16, which leaves 16 - 3 - 1 = 12 characters.
    size_t sp1 = head.find(' ');
    size_t sp2 = head.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route{404, "not here"};
    {
      // Recorded before the answer goes out, so a client that holds an answer finds its request
      // counted. The route is copied, because its mode may be changed below.
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
      ++hits_[path];
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    // If the server stops during the delay, nothing is sent any more, and the wait below ends at
    // once because the pipe is still readable.
    if (route.delay.count() > 0 && wait_for_stop(-1, route.delay)) route.mode = Route::NoAnswer;
    if (route.mode == Route::NoAnswer) {
      wait_for_stop(conn, 10s);
    } else {
      // For a stalled body of 8 bytes the header announces 108, so the client goes on waiting for
      // the missing 100.
      const size_t length = route.body.size() + (route.mode == Route::StalledBody ? 100 : 0);
      send_all("HTTP/1.1 " + std::to_string(route.status) + " Status\r\nContent-Type: application/json\r\n" +
               "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n" + route.extra_headers +
               "\r\n" + route.body);
      // Closing here would give the client a body cut short instead of one that stalls.
      if (route.mode == Route::StalledBody) wait_for_stop(conn, 10s);
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::shutdown(conn, SHUT_WR);
    ::close(conn);
  }

  std::map<std::string, Route> routes_;
  SSL_CTX* tls_;
  int listener_ = -1;
  // The threads poll the first end; the destructor writes to the second.
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  // Guards heads_ and hits_, which connection threads write while a test reads them. It is mutable
  // so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::map<std::string, int> hits_;
};

// A server context with a certificate the test signs itself, which no
// trust store knows.
struct SelfSignedTls {
  SelfSignedTls() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so the dates are not what the client objects
    // to.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed. The signature covers the fields set before, so signing comes last.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to the certificate and the key, so both are released
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  ~SelfSignedTls() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx;
};

// A loopback port with nobody listening.
uint16_t closed_port() {
  // Binding to port 0 yields a number the system had free. The socket never listens and is closed
  // again, so a connection to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Milliseconds for each request, short because stalled routes use it up in full. Tests that expect
// a delayed answer pass a longer limit.
constexpr uint64_t kTimeout = 300;

// An error fails the test here and gives a null Json, which equals none of the expected results.
// The error text is read only when the check fails.
Json probe(const std::string& url, uint64_t timeout = kTimeout) {
  Result<ProbeResult> r = probe_server_health(url, timeout);
  EXPECT_TRUE(r) << r.error();
  return r ? to_json(*r) : Json();
}

// The result without its latency, which the caller checks on its own.
Json without_latency(Json j) {
  // Kinds without a latency pass through untouched, so a latencyMs that should not be there still
  // breaks the comparison.
  if (j.contains("latencyMs")) {
    EXPECT_TRUE(j["latencyMs"].is_number_unsigned());
    j["latencyMs"] = 0;
  }
  return j;
}

// What the reply holds when the body names none of these, and also after a success on /health,
// where only `ok` is read.
const Json kNoInfo = {{"version", nullptr}, {"migrations", nullptr}, {"betterAuthUrl", nullptr}};

Json ok(Json server = kNoInfo) { return {{"kind", "ok"}, {"latencyMs", 0}, {"server", std::move(server)}}; }
Json misconfigured(const std::string& reason, Json server = kNoInfo) {
  return {{"kind", "misconfigured"}, {"latencyMs", 0}, {"reason", reason}, {"server", std::move(server)}};
}
Json not_ours(int status) { return {{"kind", "notOurServer"}, {"status", status}}; }
const Json kTimedOut = {{"kind", "timeout"}};

TEST(HealthProbe, AnswersOfTheHealthEndpoints) {
  const Route absent{404, ""};
  struct Case {
    std::string name;
    Route deep;
    std::optional<Route> health;  // nullopt: /health must not be asked
    Json expected;
  };
  const std::string info = R"({"ok":true,"version":"1.4.0","migrations":42,"betterAuthUrl":"https://auth.test"})";
  const Json full_info = {{"version", "1.4.0"}, {"migrations", 42}, {"betterAuthUrl", "https://auth.test"}};
  // The deep rows show that a readable body outranks the status, and that one key of a wrong type
  // spoils the whole body. 4294967296 is one more than 32 bits hold, and the large body is over 2
  // MiB against a cap of 1 MiB. In the fallback rows a 401 is refused although its body says ok.
  const Case cases[] = {
      {"deep ok with info", {200, info}, std::nullopt, ok(full_info)},
      {"deep 503 but ok", {503, R"({"ok":true})"}, std::nullopt, ok()},
      {"deep unhealthy without reason",
       {503, R"({"ok":false})"},
       std::nullopt,
       misconfigured("the server reported itself unhealthy")},
      {"deep unhealthy with reason",
       {200, R"({"ok":false,"reason":"no database","version":"2.0.0"})"},
       std::nullopt,
       misconfigured("no database", {{"version", "2.0.0"}, {"migrations", nullptr}, {"betterAuthUrl", nullptr}})},
      {"deep missing ok",
       {200, R"({"version":"1"})"},
       std::nullopt,
       misconfigured("the server reported itself unhealthy",
                     {{"version", "1"}, {"migrations", nullptr}, {"betterAuthUrl", nullptr}})},
      {"deep not JSON", {200, "<html>hello</html>"}, std::nullopt, not_ours(200)},
      {"deep JSON but not an object", {200, "[true]"}, std::nullopt, not_ours(200)},
      {"deep migrations as float", {200, R"({"ok":true,"migrations":3.0})"}, std::nullopt, not_ours(200)},
      {"deep migrations negative", {200, R"({"ok":true,"migrations":-1})"}, std::nullopt, not_ours(200)},
      {"deep migrations beyond 32 bits", {200, R"({"ok":true,"migrations":4294967296})"}, std::nullopt, not_ours(200)},
      {"deep ok as string", {503, R"({"ok":"true"})"}, std::nullopt, not_ours(503)},
      {"deep reason as number", {503, R"({"ok":false,"reason":5})"}, std::nullopt, not_ours(503)},
      {"deep body too large", {200, std::string(2 << 20, ' ') + "{}"}, std::nullopt, not_ours(200)},
      {"fallback ok", absent, Route{200, R"({"ok":true,"version":"ignored"})"}, ok()},
      {"fallback after 500, any 2xx", {500, "oops"}, Route{201, R"({"ok":true})"}, ok()},
      {"fallback unhealthy", absent, Route{200, R"({"ok":false})"}, not_ours(200)},
      {"fallback not JSON", absent, Route{200, "ok"}, not_ours(200)},
      {"fallback unauthorised", absent, Route{401, R"({"ok":true})"}, not_ours(401)},
      {"fallback missing", absent, Route{404, ""}, not_ours(404)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Route> routes = {{"/health/deep", c.deep}};
    if (c.health) routes["/health"] = *c.health;
    // A new server for each case starts its hit counts at zero.
    TestServer server(routes);
    EXPECT_EQ(without_latency(probe(server.url())), c.expected);
    EXPECT_EQ(server.hits("/health/deep"), 1);
    // No hit on /health proves that the deep answer was taken as final, not merely that both would
    // have agreed.
    EXPECT_EQ(server.hits("/health"), c.health ? 1 : 0);
  }
}

TEST(HealthProbe, AddressIsTrimmedAndRequestsCarryNoExtraHeaders) {
  TestServer server({{"/health/deep", {200, R"({"ok":true})"}}});
  // The slashes must go as well as the white space, or the path asked for would be
  // "////health/deep".
  EXPECT_EQ(without_latency(probe(" \t" + server.url() + "/// \n")), ok());
  ASSERT_EQ(server.heads().size(), 1u);
  const std::string head = server.heads()[0];
  EXPECT_TRUE(head.starts_with("GET /health/deep HTTP/1.1\r\n")) << head;
  // Only what the client always sends: no token, no origin, no agent.
  std::vector<std::string> names;
  // Starts after the request line and takes one header per pass. At the empty line that closes the
  // head, `end` equals `at` and the loop stops.
  for (size_t at = head.find("\r\n") + 2; at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == at || end == std::string::npos) break;
    std::string line = head.substr(at, end - at);
    std::string name = line.substr(0, line.find(':'));
    for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    names.push_back(name);
    at = end + 2;
  }
  // The order is compared too, and a header added to the client's requests makes this fail.
  EXPECT_EQ(names, (std::vector<std::string>{"host", "accept"}));
}

TEST(HealthProbe, LatencyIsTakenAtTheHeadAndIncludesTheFirstRequest) {
  {
    TestServer server({{"/health/deep", {200, R"({"ok":true})", "", 120ms}}});
    Json r = probe(server.url(), 2000);
    // The lower bound is the server's own delay; the upper one leaves ample room while staying
    // well below the time limit.
    EXPECT_GE(r["latencyMs"].get<uint64_t>(), 120u);
    EXPECT_LT(r["latencyMs"].get<uint64_t>(), 1000u);
  }
  {
    // Only the first answer is held back, so 120 ms can be reached only if the clock starts before
    // the deep request.
    TestServer server({{"/health/deep", {404, "", "", 120ms}}, {"/health", {200, R"({"ok":true})"}}});
    Json r = probe(server.url(), 2000);
    EXPECT_EQ(r["kind"], "ok");
    EXPECT_GE(r["latencyMs"].get<uint64_t>(), 120u);  // the 404's round trip counts
  }
}

// A body that stops halfway: deep says "not our server", /health "timeout".
// A stalled head is a time-out on either; an unwanted answer is not read.
TEST(HealthProbe, StalledAnswers) {
  struct Case {
    std::string name;
    std::map<std::string, Route> routes;
    Json expected;
  };
  const Route stalled_body{200, R"({"ok":tr)", "", 0ms, Route::StalledBody};
  const Route no_answer{200, "", "", 0ms, Route::NoAnswer};
  const Case cases[] = {
      {"deep head stalls", {{"/health/deep", no_answer}}, kTimedOut},
      {"deep body stalls", {{"/health/deep", stalled_body}}, not_ours(200)},
      {"health head stalls", {{"/health/deep", {404, ""}}, {"/health", no_answer}}, kTimedOut},
      {"health body stalls", {{"/health/deep", {404, ""}}, {"/health", stalled_body}}, kTimedOut},
      {"unwanted deep body stalls",
       {{"/health/deep", {404, "x", "", 0ms, Route::StalledBody}}, {"/health", {200, R"({"ok":true})"}}},
       ok()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.routes);
    // The bound below comes to 2 * 300 + 400 = 1000 ms, of which 400 are slack. Stopping the
    // server falls outside the measured time.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(without_latency(probe(server.url())), c.expected);
    // Each request has its own limit: two requests stay under twice of it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kTimeout + 400));
  }
}

TEST(HealthProbe, ZeroTimeoutTimesOutAtOnce) {
  TestServer server({{"/health/deep", {200, R"({"ok":true})"}}});
  // The route would answer ok without delay, so the time-out can come only from the limit of zero.
  EXPECT_EQ(probe(server.url(), 0), kTimedOut);
}

TEST(HealthProbe, RedirectsAreFollowedUpToTen) {
  auto hop = [](const std::string& to) { return Route{302, "", "Location: " + to + "\r\n"}; };
  {
    // One hop from /health/deep to /r1 and nine from /r1 to /r10 make ten redirects, the most that
    // are followed.
    std::map<std::string, Route> routes = {{"/health/deep", hop("/r1")}};
    for (int i = 1; i < 10; ++i) routes["/r" + std::to_string(i)] = hop("/r" + std::to_string(i + 1));
    routes["/r10"] = {200, R"({"ok":true})"};
    TestServer server(routes);
    EXPECT_EQ(without_latency(probe(server.url(), 2000)), ok());
  }
  {
    // One hop more makes eleven, so the client gives up at /r10 and never asks for /r11. That
    // counts as no answer, although each hop did answer with a 302.
    std::map<std::string, Route> routes = {{"/health/deep", hop("/r1")}};
    for (int i = 1; i <= 10; ++i) routes["/r" + std::to_string(i)] = hop("/r" + std::to_string(i + 1));
    routes["/r11"] = {200, R"({"ok":true})"};
    TestServer server(routes);
    Json r = probe(server.url(), 2000);
    EXPECT_EQ(r["kind"], "unreachable") << r;
    EXPECT_EQ(server.hits("/r11"), 0);
  }
}

TEST(HealthProbe, NoAnswerIsTlsOrUnreachable) {
  // Declared before the server and so destroyed after it: the connection threads use this context
  // until the server has joined them.
  SelfSignedTls tls;
  TestServer server({{"/health/deep", {200, R"({"ok":true})"}}}, tls.ctx);
  Json r = probe(server.url(), 2000);
  EXPECT_EQ(r["kind"], "tls") << r;
  EXPECT_NE(r["detail"].get<std::string>().find("certificate"), std::string::npos) << r;
  EXPECT_EQ(server.hits("/health/deep"), 0);  // nothing was sent over the refused connection

  const uint16_t port = closed_port();
  r = probe("http://127.0.0.1:" + std::to_string(port), 2000);
  EXPECT_EQ(r["kind"], "unreachable") << r;
  EXPECT_FALSE(r["detail"].get<std::string>().empty());
  // The address's own name does not make a refused connection a TLS failure.
  r = probe("http://ssl-tls-certificate.localhost:" + std::to_string(port), 2000);
  // Whether or not the name resolves to loopback, no server answers, and the TLS words in the name
  // itself must not count.
  EXPECT_EQ(r["kind"], "unreachable") << r;
}

TEST(HealthProbe, CommandReadsItsArgumentsAndFailsOnlyForAnEmptyAddress) {
  CommandTable table;
  add_health_commands(table);
  testing::CommandHarness h(table);
  TestServer server({{"/health/deep", {503, R"({"ok":false,"reason":"migrating"})"}}});
  testing::Reply r = h.call("probe_server_health", {{"url", server.url()}, {"timeoutMs", 2000u}});
  // The server's 503 is a result to report, so the command itself succeeds.
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(without_latency(r.value), misconfigured("migrating"));

  // " /// " becomes empty only after both the white space and the slashes are gone. The command
  // fails before any request is made, so no server is needed.
  for (const char* blank : {"", "  ", " /// "}) {
    r = h.call("probe_server_health", {{"url", blank}, {"timeoutMs", 100u}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "probe_server_health: empty server url");
  }
}

}  // namespace
}  // namespace corvelle
