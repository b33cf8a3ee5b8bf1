#include "platform/byte_range.h"

#include <algorithm>
#include <string>

namespace corvelle {

ByteRange byte_range_for(std::string_view header, uint64_t size) {
  ByteRange r{0, size, 200};
  if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos || size == 0) return r;
  std::string bounds(header.substr(6));
  size_t dash = bounds.find('-');
  try {
    if (dash == 0) {
      uint64_t suffix = std::stoull(bounds.substr(1));
      r.begin = suffix >= size ? 0 : size - suffix;
    } else if (dash != std::string::npos) {
      r.begin = std::stoull(bounds.substr(0, dash));
      if (dash + 1 < bounds.size()) r.end = std::min<uint64_t>(size, std::stoull(bounds.substr(dash + 1)) + 1);
    }
    r.status = 206;
  } catch (...) {
    r.begin = 0;
    r.end = size;
  }
  if (r.begin >= r.end) r.status = 416;
  return r;
}

}  // namespace corvelle
