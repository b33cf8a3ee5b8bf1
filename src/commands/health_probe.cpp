/*
 * Judges a server by at most two calls of Client::get on one libcurl handle: /health/deep first,
 * and /health only when the deep answer has a status other than 200 or 503. During a transfer
 * libcurl feeds on_header and on_body, which fill a Transfer; Client::get condenses it into an
 * Exchange, and probe_server_health turns that into a ProbeResult with the help of the JSON
 * parsers. A status can be known although the transfer itself ended in an error, so the status is
 * looked at before the code.
 */
#include "commands/health_probe.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>

#include "util/unicode_space.h"

namespace corvelle {
namespace {

using Clock = std::chrono::steady_clock;

// A health answer is a few hundred bytes; a server that streams more is not
// ours and must not fill memory.
constexpr size_t kMaxBody = 1 << 20;

// One GET as far as it got.
struct Exchange {
  // Can be an error while status is set, for instance when the body was refused, too long or cut
  // off.
  CURLcode code = CURLE_OK;
  std::string error;           // the client's error text and its cause
  std::optional<long> status;  // set once the answer's head arrived
  Clock::time_point head_at;
  std::string body;
  bool body_complete = false;
  // Set by a time-out at any stage, but consulted only once a status is known, where it means that
  // the body stalled.
  bool body_timed_out = false;
};

// What the callbacks see of one GET.
struct Transfer {
  // Asked with the status when the head of the answer ends; false stops the transfer there.
  std::function<bool(long)> wants_body;
  long status = 0;
  bool in_head = false;
  // A Location header was seen in the current head; each new status line resets it.
  bool redirect = false;
  std::optional<long> last_status;  // of the last head seen
  Clock::time_point last_head_at;
  std::optional<long> final_status;  // of the head that is the answer
  Clock::time_point head_at;
  std::string body;
  bool over_cap = false;
};

// Only `s` is folded, so the prefix must be lower case already: "Location: /r1" matches
// "location:".
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// libcurl calls this once for each header line, ending included and without a terminating null.
// Returning anything but the line's length makes it abort the transfer, which is how an unwanted
// body is skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.in_head = true;
    t.redirect = false;
    size_t sp = line.find(' ');
    // In "HTTP/1.1 302 Found" the space is at index 8 and the three characters after it give 302.
    // The copy is there because strtol needs a terminated string.
    t.status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (t.in_head && (line == "\r\n" || line == "\n")) {
    // Trailers that come after a body find in_head false and are ignored.
    t.in_head = false;
    t.last_status = t.status;
    t.last_head_at = Clock::now();
    // Interim answers and redirects that the client follows are not the answer.
    const bool interim = t.status >= 100 && t.status < 200;
    // A 3xx without a Location has nowhere to lead and is itself the answer. One with a Location
    // leaves final_status unset until a later head settles it.
    if (!interim && !(t.redirect && t.status >= 300 && t.status < 400)) {
      t.final_status = t.status;
      t.head_at = t.last_head_at;
      // final_status is already stored, so the caller sees a status although the transfer ends
      // with a write error.
      if (!t.wants_body(t.status)) return 0;  // the answer is dropped unread
    }
  } else if (t.in_head && starts_with_ci(line, "location:")) {
    t.redirect = true;
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  // Tested before appending, so the body never grows past kMaxBody: exactly 1048576 bytes still
  // fit, and one more ends the transfer.
  if (t.body.size() + n > kMaxBody) {
    t.over_cap = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

// Owns one handle that both requests share, so the options set in build hold for each get. build
// must have succeeded before get is called, and effective_host speaks of the latest get.
class Client {
 public:
  ~Client() {
    if (handle_) curl_easy_cleanup(handle_);
  }

  Status build(uint64_t timeout_ms) {
    // Runs once per process, on the first build, even with several threads arriving together. A
    // failure is remembered and reported by each later build.
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return fail(curl_easy_strerror(global));
    handle_ = curl_easy_init();
    if (!handle_) return fail("could not create an HTTP handle");
    // libcurl takes a long, so a larger value is cut to LONG_MAX instead of wrapping to a negative
    // number.
    const long limit = static_cast<long>(std::min<uint64_t>(timeout_ms, LONG_MAX));
    // The time limit covers a whole get, its redirects included. NOSIGNAL keeps libcurl from using
    // signals for time-outs, which matters in a program with threads. The error buffer is a member
    // because libcurl writes to it for as long as the handle uses it.
    const CURLcode codes[] = {
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, limit),
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L),
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_),
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header),
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body),
    };
    for (CURLcode c : codes) {
      if (c != CURLE_OK) return fail(curl_easy_strerror(c));
    }
    return {};
  }

  // The callbacks write to the local `t`, so its address is set anew on each call and is valid
  // only until curl_easy_perform returns.
  Exchange get(const std::string& url, std::function<bool(long)> wants_body) {
    Transfer t;
    t.wants_body = std::move(wants_body);
    // Without this, a text left by the first request could be attached to the error of the second.
    error_[0] = '\0';
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &t);
    Exchange x;
    x.code = curl_easy_perform(handle_);
    x.status = t.final_status;
    x.head_at = t.head_at;
    if (x.code == CURLE_OK && !x.status) {
      // A redirect the client chose not to follow is the answer.
      x.status = t.last_status;
      x.head_at = t.last_head_at;
    }
    x.body = std::move(t.body);
    x.body_complete = x.code == CURLE_OK && !t.over_cap;
    x.body_timed_out = x.code == CURLE_OPERATION_TIMEDOUT;
    if (x.code == CURLE_TOO_MANY_REDIRECTS) x.status.reset();  // no answer to show
    // Filled even for CURLE_OK; the callers read it only when there is no status.
    x.error = curl_easy_strerror(x.code);
    if (error_[0] != '\0') x.error += std::string(": ") + error_;
    return x;
  }

  // The host of the last address asked, which a redirect may have changed.
  std::string effective_host() {
    // The string belongs to the handle, so it is not freed here.
    char* u = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &u);
    return u ? host_of(u) : "";
  }

  // The scheme may be missing from the address. One that cannot be parsed gives an empty host,
  // which no_answer skips.
  static std::string host_of(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
      char* h = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
        host = h;
        curl_free(h);
      }
    }
    curl_url_cleanup(u);
    return host;
  }

 private:
  CURL* handle_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "tls" when the failure speaks of certificates or TLS. The host names are
// left out of the search, so a server called "ssl-…" or "tls.…" that cannot
// be reached still reads as unreachable.
ProbeResult no_answer(const Exchange& x, const std::vector<std::string>& hosts) {
  ProbeResult r;
  r.detail = x.error;
  std::string text = lower(x.error);
  for (const std::string& host : hosts) {
    if (host.empty()) continue;
    const std::string h = lower(host);
    // Each match shrinks to one space and the search goes on from there. With the host "tls.test",
    // "could not resolve host: tls.test" keeps no TLS word and reads as unreachable.
    for (size_t at = text.find(h); at != std::string::npos; at = text.find(h, at)) text.replace(at, h.size(), " ");
  }
  static const char* const kTlsWords[] = {"certificate", "handshake", "tls", "ssl", "self-signed", "unknownissuer"};
  const bool tls = std::any_of(std::begin(kTlsWords), std::end(kTlsWords),
                               [&](const char* w) { return text.find(w) != std::string::npos; });
  r.kind = tls ? ProbeResult::Kind::Tls : ProbeResult::Kind::Unreachable;
  return r;
}

// A default ProbeResult already has the kind Timeout.
ProbeResult timed_out() { return ProbeResult{}; }

uint64_t millis_between(Clock::time_point from, Clock::time_point to) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  // A negative difference would turn into a huge number in the unsigned cast.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

ProbeResult not_our_server(long status) {
  ProbeResult r;
  r.kind = ProbeResult::Kind::NotOurServer;
  r.status = static_cast<uint16_t>(status);
  return r;
}

// False means a wrong type only; a missing or null key returns true and leaves `out` as it was.
// For numbers 42 passes, while 3.0, -1 and 4294967296 do not, since the value must be an unsigned
// integer of at most 4294967295.
template <class T>
bool read_optional(const Json& body, const char* key, std::optional<T>& out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
    out = it->template get<std::string>();
  } else {
    if (!it->is_number_unsigned() || it->template get<uint64_t>() > UINT32_MAX) return false;
    out = static_cast<uint32_t>(it->template get<uint64_t>());
  }
  return true;
}

// `ok` is false when missing; a key of the wrong type makes the body unreadable.
bool read_ok(const Json& body, bool& ok) {
  auto it = body.find("ok");
  ok = false;
  if (it == body.end()) return true;
  // A null is a wrong type here, whereas read_optional treats it as missing.
  if (!it->is_boolean()) return false;
  ok = it->get<bool>();
  return true;
}

struct DeepHealthBody {
  bool ok = false;
  std::optional<std::string> reason;
  ServerInfo server;
};

std::optional<DeepHealthBody> parse_deep(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // the next test catches both.
  Json body = Json::parse(text, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  DeepHealthBody d;
  if (!read_ok(body, d.ok) || !read_optional(body, "reason", d.reason) ||
      !read_optional(body, "version", d.server.version) || !read_optional(body, "migrations", d.server.migrations) ||
      !read_optional(body, "betterAuthUrl", d.server.better_auth_url)) {
    return std::nullopt;
  }
  return d;
}

// No value means that the body could not be read; false means that it was read and `ok` was false
// or missing. Other keys are not looked at.
std::optional<bool> parse_health(const std::string& text) {
  Json body = Json::parse(text, nullptr, false);
  bool ok = false;
  if (!body.is_object() || !read_ok(body, ok)) return std::nullopt;
  return ok;
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json to_json(const ProbeResult& r) {
  using Kind = ProbeResult::Kind;
  Json out;
  // Absent values are written as null, so the same three keys are there in each reply that has a
  // server.
  auto server = [&] {
    Json s;
    s["version"] = optional_json(r.server.version);
    s["migrations"] = r.server.migrations ? Json(*r.server.migrations) : Json(nullptr);
    s["betterAuthUrl"] = optional_json(r.server.better_auth_url);
    return s;
  };
  switch (r.kind) {
    case Kind::Ok:
      out["kind"] = "ok";
      out["latencyMs"] = r.latency_ms;
      out["server"] = server();
      break;
    case Kind::Misconfigured:
      out["kind"] = "misconfigured";
      out["latencyMs"] = r.latency_ms;
      out["reason"] = r.reason;
      out["server"] = server();
      break;
    case Kind::Unreachable:
      out["kind"] = "unreachable";
      out["detail"] = r.detail;
      break;
    case Kind::Tls:
      out["kind"] = "tls";
      out["detail"] = r.detail;
      break;
    case Kind::NotOurServer:
      out["kind"] = "notOurServer";
      out["status"] = r.status;
      break;
    case Kind::Timeout:
      out["kind"] = "timeout";
      break;
  }
  return out;
}

Result<ProbeResult> probe_server_health(std::string_view url, uint64_t timeout_ms) {
  std::string base = trim_white_space(url);
  while (base.ends_with('/')) base.pop_back();
  // An address of nothing but white space and slashes ends up here too.
  if (base.empty()) return fail("probe_server_health: empty server url");

  Client client;
  Status built = client.build(timeout_ms);
  if (!built) return fail("probe_server_health: build client: " + built.error());
  // The client would read 0 as "no limit"; here it is no time at all.
  if (timeout_ms == 0) return timed_out();

  // Kept for no_answer, which must blank out both this host and the one a redirect led to.
  const std::string host = Client::host_of(base);
  const Clock::time_point start = Clock::now();

  Exchange deep = client.get(base + "/health/deep", [](long s) { return s == 200 || s == 503; });
  if (!deep.status) {
    if (deep.code == CURLE_OPERATION_TIMEDOUT) return timed_out();
    return no_answer(deep, {host, client.effective_host()});
  }
  // A body that stalls or runs over the cap is not complete, so here even a time-out gives
  // NotOurServer; for /health below it gives Timeout.
  if (*deep.status == 200 || *deep.status == 503) {
    const uint64_t latency = millis_between(start, deep.head_at);
    std::optional<DeepHealthBody> body = deep.body_complete ? parse_deep(deep.body) : std::nullopt;
    if (!body) return not_our_server(*deep.status);
    ProbeResult r;
    r.latency_ms = latency;
    r.server = body->server;
    // The body decides, not the status: a 503 saying ok is Ok, and a 200 saying not ok is
    // Misconfigured.
    if (body->ok) {
      r.kind = ProbeResult::Kind::Ok;
    } else {
      r.kind = ProbeResult::Kind::Misconfigured;
      r.reason = body->reason.value_or("the server reported itself unhealthy");
    }
    return r;
  }

  // This request has a time limit of its own, so both together can take nearly twice timeout_ms.
  Exchange health = client.get(base + "/health", [](long s) { return s >= 200 && s <= 299; });
  if (!health.status) {
    if (health.code == CURLE_OPERATION_TIMEDOUT) return timed_out();
    return no_answer(health, {host, client.effective_host()});
  }
  if (*health.status < 200 || *health.status > 299) return not_our_server(*health.status);
  // `start` was taken before the deep request, so the latency spans both.
  const uint64_t latency = millis_between(start, health.head_at);
  std::optional<bool> ok = health.body_complete ? parse_health(health.body) : std::nullopt;
  if (!ok) {
    if (health.body_timed_out) return timed_out();
    return not_our_server(*health.status);
  }
  if (!*ok) return not_our_server(*health.status);
  ProbeResult r;
  r.kind = ProbeResult::Kind::Ok;
  r.latency_ms = latency;
  return r;
}

// Bad arguments, an empty address or a client that cannot be built are command errors; every other
// outcome is a value.
void add_health_commands(CommandTable& table) {
  table.add("probe_server_health", CommandKind::Async, [](const Args& args, CommandContext&) -> Result<Json> {
    auto url = args.required<std::string>("url");
    if (!url) return std::move(url).take_error();
    auto timeout = args.required<uint64_t>("timeoutMs");
    if (!timeout) return std::move(timeout).take_error();
    Result<ProbeResult> r = probe_server_health(*url, *timeout);
    if (!r) return std::move(r).take_error();
    return to_json(*r);
  });
}

}  // namespace corvelle
