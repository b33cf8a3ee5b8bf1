/*
 * Checks parse_uri_list, to_device_pixels and file_drop_payload as plain functions with fixed
 * inputs, so no window or display is needed.
 */
#include "platform/linux/file_drop.h"

#include <gtest/gtest.h>

namespace corvelle::platform {
namespace {

TEST(FileDrop, UriListGivesLocalPathsInOrder) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  // An incomplete escape stays as text, an encoded NUL drops that entry alone, and "localhostile"
  // shows that the host is compared whole, not by prefix.
  const Case cases[] = {
      {"file:///home/u/a.md\r\nfile:///home/u/b%20c.png\r\n", {"/home/u/a.md", "/home/u/b c.png"}},
      {"# copied from a file manager\nfile:///x\n\n", {"/x"}},
      {"FILE://localhost/srv/notes/%C3%A9t%C3%A9.md", {"/srv/notes/été.md"}},
      {"file:/tmp/short", {"/tmp/short"}},
      {"https://example.com/a.png\nfile://otherhost/share/a.md\nfile://localhostile/x", {}},
      {"file:///a%2", {"/a%2"}},
      {"file:///bad%00name\nfile:///ok", {"/ok"}},
      {"file:///q.md?x=1#frag", {"/q.md"}},
      {"relative/path\nfile://", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_uri_list(c.list), c.paths) << c.list;
}

TEST(FileDrop, PositionsAreScaledToDevicePixels) {
  EXPECT_DOUBLE_EQ(to_device_pixels(10.5, 20, 2).x, 21);
  EXPECT_DOUBLE_EQ(to_device_pixels(10.5, 20, 2).y, 40);
  EXPECT_DOUBLE_EQ(to_device_pixels(7, 9, 1).x, 7);
  // a window not yet realised reports no scale
  EXPECT_DOUBLE_EQ(to_device_pixels(7, 9, 0).y, 9);
}

TEST(FileDrop, PayloadIsWhatThePageReads) {
  Json p = file_drop_payload("drop", {"/a", "/b c"}, {30, 40});
  // Comparing the text pins the key order and the ".0" that doubles keep, as in 30.0.
  EXPECT_EQ(p.dump(), R"({"type":"drop","paths":["/a","/b c"],"position":{"x":30.0,"y":40.0}})");
}

}  // namespace
}  // namespace corvelle::platform
