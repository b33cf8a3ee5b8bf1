// probe_server_health: asks a team server's health endpoints and says what
// answered. An unhealthy, foreign or unreachable server is a result, never a
// command error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/command_table.h"

namespace corvelle {

struct ServerInfo {
  std::optional<std::string> version;
  std::optional<uint32_t> migrations;
  std::optional<std::string> better_auth_url;
};

struct ProbeResult {
  enum class Kind { Ok, Misconfigured, Unreachable, Tls, NotOurServer, Timeout };
  Kind kind = Kind::Timeout;
  uint64_t latency_ms = 0;  // Ok, Misconfigured
  std::string reason;       // Misconfigured
  ServerInfo server;        // Ok, Misconfigured
  std::string detail;       // Unreachable, Tls
  uint16_t status = 0;      // NotOurServer
};

// Tagged by "kind", the keys in their fixed order.
Json to_json(const ProbeResult& result);

// `timeout_ms` bounds each whole request; 0 times out at once.
Result<ProbeResult> probe_server_health(std::string_view url, uint64_t timeout_ms);

// probe_server_health {url, timeoutMs}.
void add_health_commands(CommandTable& table);

}  // namespace corvelle
