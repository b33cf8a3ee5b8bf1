#include "ai_cli/url_parser.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <vector>

namespace corvelle {

namespace {

// Lets the states treat the end as one more character; real bytes are read as 0 to 255 and cannot
// clash with it.
constexpr int kEof = -1;

// Takes int, as do the next two, so that kEof can be passed and gives false.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs is_hex(c). The bit 0x20 lower-cases a letter, so "B" gives 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without "?", "#", "@" and "%" the states need no query, fragment, user info or escapes.
// Admitting one of them means handling it in run.
bool in_character_set(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '[' || c == ']' ||
         c == '_' || c == '~';
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// In a file URL something like "C:" belongs to the path and must not be taken for a host.
bool is_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// Keeps empty parts: "a." gives "a" and "", and an empty string gives one empty part. The result
// therefore has at least one element, and callers may use back(). The parts are views into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// An IPv4 number part: "0x" hex, a leading "0" octal, else decimal.
// Saturates far above 2^32, which every caller refuses anyway.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The size tests leave a lone "0" decimal, while "0x" without digits gives 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // From the cap of 2^40 the next step reaches 2^44 + 15 at most, so a long part cannot wrap
    // round to a small, acceptable value.
    value = std::min<uint64_t>(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), 1ull << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits count even where ipv4_number refuses them: "a.09" is bad octal, yet it must fail in
  // parse_ipv4 and not pass as a domain name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

// The last number fills the bytes that the others leave. In "127.1" the 1 covers the low three
// bytes, so the result is (127 << 24) + 1, or 127.0.0.1.
Result<uint32_t> parse_ipv4(std::string_view s) {
  const char* bad = "the host is not a valid IPv4 address";
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(bad);
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return fail(bad);
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(bad);
  }
  // With n numbers the last one has 5 - n bytes: below 256 for four, below 2^24 for two. For one
  // the limit is 2^32, which is why the shift is done in 64 bits.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return fail(bad);
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

// Takes the text without brackets and fills the pieces from the left. What follows a "::" is moved
// to the right end once everything is read.
Result<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  const char* bad = "the host is not a valid IPv6 address";
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(bad);
    p += 2;
    // The "::" uses up one piece itself, so it stands for at least one zero, and compress is the
    // index after it.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail(bad);
    // The piece before has already consumed one colon, so this one completes a "::". Two of them
    // would leave the lengths of the zero runs undecided.
    if (at(p) == ':') {
      if (compress) return fail(bad);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail(bad);
      // These digits were read as hex but belong to a decimal part, so they are read again. The
      // IPv4 tail fills two pieces, hence at most six before it.
      p -= length;
      if (piece > 6) return fail(bad);
      int seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> part;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return fail(bad);
          }
        }
        if (!is_digit(at(p))) return fail(bad);
        while (is_digit(at(p))) {
          unsigned digit = static_cast<unsigned>(at(p) - '0');
          // A part that begins with 0 may have no further digit, so "01" is refused and not read
          // as octal.
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return fail(bad);
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return fail(bad);
          ++p;
        }
        // Two parts share a piece, the first in the high byte: 127 and 0 give 0x7f00.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail(bad);
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail(bad);
    } else if (at(p) != kEof) {
      return fail(bad);
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // For "::1" compress is 1 and piece is 2, so a single swap moves the 1 from address[1] to
    // address[7] and leaves a zero behind.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail(bad);
  }
  return address;
}

std::string serialize_ipv4(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of at least two zero pieces is compressed.
  std::optional<size_t> compress;
  // Starting at 1 keeps a single zero from being compressed; the strict comparison keeps the first
  // of two equal runs.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    // A nonzero piece gives an empty run and must be stepped over, or the loop would not advance.
    i = j == i ? i + 1 : j;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before the run has already written one ":", so one more completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (unsigned v = a[i]; v; v >>= 4) piece.insert(piece.begin(), kHex[v & 15]);
    out += piece.empty() ? "0" : piece;
    if (i != 7) out += ':';
  }
  return out;
}

// UTS #46 ToASCII as the URL Standard asks for it (hyphens and DNS lengths
// not checked, bidi and joiners checked, nontransitional). ASCII labels that
// do not begin with "xn--" need only lower-casing.
Result<std::string> domain_to_ascii(std::string_view domain) {
  const char* bad = "the host is not a valid domain name";
  std::string lowered;
  for (char c : domain) lowered += lower(c);
  bool punycode = false;
  for (auto label : split_dots(lowered)) punycode = punycode || label.substr(0, 4) == "xn--";
  if (!punycode) return lowered;

  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (U_FAILURE(status)) return fail(bad);
  // A result that does not fit sets a failure status and is refused below, not cut short.
  std::string out(lowered.size() * 4 + 16, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, lowered.data(), static_cast<int32_t>(lowered.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  // Closed before the checks so that the error return does not leak it.
  uidna_close(idna);
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                           UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return fail(bad);
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Host {
  std::string text;
  std::optional<uint32_t> ipv4;
  std::optional<std::array<uint16_t, 8>> ipv6;
};

// A non-special scheme keeps an unbracketed host as written, without lower-casing or reading it as
// IPv4, and may have an empty one.
Result<Host> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("the host is not a valid IPv6 address");
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return std::move(a).take_error();
    return Host{"[" + serialize_ipv6(*a) + "]", std::nullopt, *a};
  }
  if (!special) {
    if (input.find_first_of(":/[]") != std::string_view::npos) {
      return fail("the host contains a character that is not allowed");
    }
    return Host{std::string(input), std::nullopt, std::nullopt};
  }
  auto ascii = domain_to_ascii(input);
  if (!ascii) return std::move(ascii).take_error();
  if (ascii->empty() || ascii->find_first_of(":/[]") != std::string::npos) {
    return fail("the host is not a valid domain name");
  }
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::move(v4).take_error();
    return Host{serialize_ipv4(*v4), *v4, std::nullopt};
  }
  return Host{*ascii, std::nullopt, std::nullopt};
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  OpaquePath,
  File,
  FileSlash,
  FileHost,
};

// Good for one run, since url_ is filled along the way and not reset. The text must outlive the
// parser, which holds a view.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Result<ParsedUrl> run() {
    // Checked up front, so the states can take one byte for one character.
    for (char c : in_) {
      if (!in_character_set(c)) return fail("the address contains a character this parser does not read");
    }
    State state = State::SchemeStart;
    std::string buffer;
    bool inside_brackets = false;
    std::vector<std::string> path;
    bool opaque = false;
    // Runs one step past the last character so that the states see kEof. A state that wants a
    // character read again by the next one does --p_, which cancels the ++p_ here.
    for (p_ = 0;; ++p_) {
      const int c = at(p_);
      switch (state) {
        case State::SchemeStart:
          if (!is_alpha(c)) return fail(kNoScheme);
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
          break;
        case State::Scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += lower(static_cast<char>(c));
          } else if (c == ':') {
            url_.scheme = buffer;
            url_.special = is_special(buffer);
            buffer.clear();
            // "file" is special too and has to be tested first.
            if (url_.scheme == "file") {
              state = State::File;
            } else if (url_.special) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p_ + 1) == '/') {
              state = State::PathOrAuthority;
              ++p_;
            } else {
              // No slash after the colon means no host: "localhost:3000" is the scheme "localhost"
              // with the path "3000".
              opaque = true;
              state = State::OpaquePath;
            }
          } else {
            return fail(kNoScheme);  // no base URL to be relative to
          }
          break;
        case State::SpecialAuthoritySlashes:
          if (c == '/' && at(p_ + 1) == '/') {
            ++p_;
          } else {
            --p_;
          }
          state = State::SpecialAuthorityIgnoreSlashes;
          break;
        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/') {
            state = State::Authority;
            --p_;
          }
          break;
        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;
        case State::Authority:
          // Without "@" in the character set there is never user info.
          if (c == kEof || c == '/') {
            // Goes back to the start of the host. After "ab/" the buffer holds 2 characters, p_
            // drops by 3, and the ++p_ lands on "a".
            p_ -= static_cast<long>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::Host:
          // Colons inside brackets are part of an IPv6 address and do not begin a port.
          if (c == ':' && !inside_brackets) {
            // With a port, an empty host is refused for non-special schemes too, unlike below.
            if (buffer.empty()) return fail(kNoHost);
            if (auto s = set_host(buffer); !s) return std::move(s).take_error();
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/') {
            --p_;
            if (url_.special && buffer.empty()) return fail(kNoHost);
            if (auto s = set_host(buffer); !s) return std::move(s).take_error();
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;
        case State::Port:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/') {
            if (!buffer.empty()) {
              uint64_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<uint64_t>(d - '0');
                // Tested at each digit, so a long number cannot overflow, while "0443" still gives
                // 443.
                if (port > 65535) return fail("the port is out of range");
              }
              url_.port = static_cast<uint16_t>(port);
              if (url_.port == default_port(url_.scheme)) url_.port.reset();
              buffer.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            return fail("the port is not a number");
          }
          break;
        case State::PathStart:
          if (url_.special) {
            state = State::Path;
            if (c != '/') --p_;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;
        case State::Path:
          if (c == kEof || c == '/') {
            // Dot segments are resolved while reading. At the end they leave an empty segment for
            // the closing slash: "/base/x/.." becomes "base" and "", written as "/base/".
            if (buffer == "..") {
              shorten(path);
              if (c != '/') path.emplace_back();
            } else if (buffer == "." && c != '/') {
              path.emplace_back();
            } else if (buffer != ".") {
              path.push_back(buffer);
            }
            buffer.clear();
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::OpaquePath:
          if (c != kEof) url_.path += static_cast<char>(c);
          break;
        case State::File:
          url_.host = "";
          if (c == '/') {
            state = State::FileSlash;
          } else {
            state = State::Path;
            --p_;
          }
          break;
        case State::FileSlash:
          if (c == '/') {
            state = State::FileHost;
          } else {
            state = State::Path;
            --p_;
          }
          break;
        case State::FileHost:
          if (c == kEof || c == '/') {
            --p_;
            if (is_windows_drive_letter(buffer)) {
              state = State::Path;  // the buffer starts the path
            } else if (buffer.empty()) {
              url_.host = "";
              state = State::PathStart;
            } else {
              if (auto s = set_host(buffer); !s) return std::move(s).take_error();
              // The URL Standard treats "localhost" in a file URL as the empty host.
              if (url_.host == "localhost") url_.host = "";
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
      }
      // A state that stepped back reads the end again.
      if (p_ >= static_cast<long>(in_.size())) break;
    }
    // An opaque path has been written to url_.path already; the segments here still lack their
    // slashes.
    if (!opaque) {
      for (const auto& segment : path) url_.path += "/" + segment;
    }
    return url_;
  }

 private:
  static constexpr const char* kNoScheme = "it does not begin with a scheme such as https://";
  static constexpr const char* kNoHost = "the host is empty";

  // Out-of-range positions give kEof, so looking ahead with p_ + 1 needs no check.
  int at(long i) const {
    return i >= 0 && i < static_cast<long>(in_.size()) ? static_cast<unsigned char>(in_[static_cast<size_t>(i)]) : kEof;
  }

  // Relies on url_.special, which the Scheme state sets before a host is read.
  Status set_host(std::string_view text) {
    auto host = parse_host(text, url_.special);
    if (!host) return std::move(host).take_error();
    url_.host = host->text;
    url_.ipv4 = host->ipv4;
    url_.ipv6 = host->ipv6;
    return {};
  }

  void shorten(std::vector<std::string>& path) const {
    if (path.empty()) return;
    if (url_.scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0])) return;
    path.pop_back();
  }

  std::string_view in_;
  long p_ = 0;  // -1 after stepping back from the first character
  ParsedUrl url_;
};

}  // namespace

Result<ParsedUrl> parse_url(std::string_view input) { return Parser(input).run(); }

std::string serialize_url(const ParsedUrl& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//" + *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // A path beginning with "//" would be read back as a host. The "/." in front, as in
    // "foo:/.//x", prevents that and is resolved away on parsing.
    out += "/.";
  }
  return out + url.path;
}

}  // namespace corvelle
