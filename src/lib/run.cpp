#include "lib/run.h"

#include <cstdio>

#include "dispatch/dispatcher.h"
#include "lib/command_table.h"
#include "lib/resources.h"
#include "runtime/runtime.h"
#include "state/app_state.h"

namespace corvelle {

int run(int, char**) {
  // Lives until the process ends: detached tasks may still hold references.
  auto* state = new AppState();
  auto* runtime = new Runtime();
  static const CommandTable table = build_command_table();
  auto* app = new AppHandle();
  app->resource_dir = find_resource_dir;
  auto* dispatcher = new Dispatcher(table, *state, *app, *runtime);
  (void)dispatcher;
  std::fprintf(stderr, "[desktop] core ready with %zu commands; this build has no window yet\n", table.size());
  return 0;
}

}  // namespace corvelle
