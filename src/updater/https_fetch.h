// HTTPS downloads for the updater: https only (redirects too), the system's
// certificate store unless a CA file is given, a size cap, progress reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace corvelle::updater {

struct FetchOptions {
  std::string ca_file;  // empty: the system's certificate store
  uint64_t max_bytes = 64u << 20;
  long connect_timeout_ms = 15000;
  long timeout_ms = 0;  // 0: no overall limit, only the stall limit
  long stall_seconds = 30;
  // Called once with the announced length (nullopt when unknown), then per chunk.
  std::function<void(std::optional<uint64_t>)> on_start;
  std::function<void(uint64_t)> on_chunk;
};

Result<std::string> https_get(const std::string& url, const FetchOptions& options);

}  // namespace corvelle::updater
