// A parser for absolute URLs by the WHATWG URL Standard, limited to what a
// server address may contain: ASCII letters, digits and - . / : [ ] _ ~ (so
// no user info, query, fragment, percent-encoding or non-ASCII text).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace corvelle {

struct ParsedUrl {
  std::string scheme;                           // lower case, without ":"
  bool special = false;                         // http, https, ws, wss, ftp, file
  std::optional<std::string> host;              // serialised: IPv6 in brackets; nullopt = none
  std::optional<uint32_t> ipv4;                 // set when the host is an IPv4 address
  std::optional<std::array<uint16_t, 8>> ipv6;  // set when the host is an IPv6 address
  std::optional<uint16_t> port;                 // nullopt for none or the scheme's default
  std::string path;                             // serialised path
};

// The error is a short description of what is wrong.
Result<ParsedUrl> parse_url(std::string_view input);

// The whole URL in its serialised form.
std::string serialize_url(const ParsedUrl& url);

}  // namespace corvelle
