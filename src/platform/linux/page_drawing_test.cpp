/*
 * Checks the decision alone, then the folder scan, then both together through the process
 * environment, with temporary folders in place of /dev/dri.
 */
#include "platform/linux/page_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/test_support.h"

namespace corvelle::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(PageDrawing, OnTheProcessorOnlyWithoutARenderNodeAndWhenTheUserSetNothing) {
  EXPECT_TRUE(draw_on_cpu(false, nullptr));
  EXPECT_FALSE(draw_on_cpu(true, nullptr));
  EXPECT_FALSE(draw_on_cpu(false, "0"));  // the user's choice stands
  EXPECT_FALSE(draw_on_cpu(true, "1"));
}

TEST(PageDrawing, FindsARenderNodeAmongTheGraphicsDevices) {
  TempDir dir;
  // A folder that cannot be opened counts as having no render node.
  EXPECT_FALSE(has_render_node(dir.path() / "missing"));
  EXPECT_FALSE(has_render_node(dir.path()));
  // card0 lacks the renderD prefix, so the answer stays false until renderD128 appears beside it.
  std::ofstream(dir.path() / "card0").put('\n');
  EXPECT_FALSE(has_render_node(dir.path()));
  std::ofstream(dir.path() / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(dir.path()));
}

TEST(PageDrawing, SetsTheVariableOnlyWhenItDecidesTo) {
  TempDir dir;
  std::ofstream(dir.path() / "renderD128").put('\n');
  {
    ScopedEnv unset(kCpuDrawingVariable, std::nullopt);
    // With the variable unset only the render node decides: first it is found, then the missing
    // folder has none.
    choose_page_drawing(dir.path());
    EXPECT_EQ(std::getenv(kCpuDrawingVariable), nullptr);
    choose_page_drawing(dir.path() / "missing");
    ASSERT_NE(std::getenv(kCpuDrawingVariable), nullptr);
    EXPECT_STREQ(std::getenv(kCpuDrawingVariable), "1");
  }
  ScopedEnv off(kCpuDrawingVariable, "0");
  choose_page_drawing(dir.path() / "missing");
  EXPECT_STREQ(std::getenv(kCpuDrawingVariable), "0");
}

}  // namespace
}  // namespace corvelle::platform
