#include "platform/byte_range.h"

#include <gtest/gtest.h>

namespace corvelle {
namespace {

TEST(ByteRange, SingleRangesOnly) {
  struct Case {
    const char* header;
    uint64_t begin, end;
    int status;
  };
  const Case cases[] = {
      {"", 0, 100, 200},
      {"bytes=0-9", 0, 10, 206},
      {"bytes=90-", 90, 100, 206},
      {"bytes=90-500", 90, 100, 206},
      {"bytes=-10", 90, 100, 206},
      {"bytes=-500", 0, 100, 206},
      {"bytes=0-1,5-6", 0, 100, 200},
      {"items=0-9", 0, 100, 200},
      {"bytes=x-9", 0, 100, 200},
      {"bytes=100-", 100, 100, 416},
  };
  for (const Case& c : cases) {
    ByteRange r = byte_range_for(c.header, 100);
    EXPECT_EQ(r.begin, c.begin) << c.header;
    EXPECT_EQ(r.end, c.end) << c.header;
    EXPECT_EQ(r.status, c.status) << c.header;
  }
  EXPECT_EQ(byte_range_for("bytes=0-9", 0).status, 200);  // an empty file is sent whole
}

}  // namespace
}  // namespace corvelle
