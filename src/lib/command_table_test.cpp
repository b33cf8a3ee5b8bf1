// The program's own table, as the dispatcher looks names up in it. Apart from
// the dispatcher's tests, which need no module's commands.
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace corvelle {
namespace {

using testing::CommandHarness;

TEST(Dispatcher, ProgramTableMatchesNamesExactly) {
  CommandTable table = build_command_table();
  CommandHarness h(table);
  for (const char* name : {"Get_server_url", "get_server_url ", " get_server_url", "GET_SERVER_URL"}) {
    auto reply = h.call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), std::string("Command ") + name + " not found");
  }
  EXPECT_NE(table.find("get_server_url"), nullptr);
}

}  // namespace
}  // namespace corvelle
