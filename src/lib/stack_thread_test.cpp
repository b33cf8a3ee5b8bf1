#include "lib/stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace corvelle {
namespace {

size_t own_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(StackThread, RunsTheBodyOnAThreadWithExactlyTheAskedStack) {
  auto r = run_on_stack<size_t>(8u << 20, own_stack_size);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, size_t{8388608});
}

TEST(StackThread, ReportsTheOsErrorWhenTheThreadCannotBeCreated) {
  // Smaller than any stack the system accepts.
  auto r = run_on_stack<int>(1, [] { return 1; });
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("os error"), std::string::npos);
}

}  // namespace
}  // namespace corvelle
