// The part of a file that an HTTP "Range" header asks for (PDF previews read
// files in pieces). Only a single "bytes=" range is honoured; anything else
// gets the whole file.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvelle {

struct ByteRange {
  uint64_t begin = 0;  // [begin, end)
  uint64_t end = 0;
  int status = 200;  // 200 whole file, 206 part, 416 unsatisfiable
};

ByteRange byte_range_for(std::string_view range_header, uint64_t size);

}  // namespace corvelle
