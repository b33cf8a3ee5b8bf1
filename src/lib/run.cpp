#include "lib/run.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "ai_cli/login_registry.h"
#include "dispatch/dispatcher.h"
#include "lib/command_table.h"
#include "lib/resources.h"
#include "lib/stack_thread.h"
#include "platform/app_context.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/updater_service.h"
#include "runtime/runtime.h"
#include "state/app_state.h"

namespace corvelle {

using platform::App;
using platform::fatal;
using platform::RunEvent;

namespace {

constexpr size_t kContextStack = 8u << 20;

platform::AppContext build_context_on_thread(platform::EmbeddedAssets assets) {
  using Built = Result<platform::AppContext>;
  auto outcome = run_on_stack<Built>(kContextStack, [assets = std::move(assets)]() -> Built {
    Built ctx = platform::build_app_context(assets);
    if (!ctx) {
      std::fprintf(stderr, "the generated context failed during creation: %s\n", ctx.error().c_str());
      std::fflush(stderr);
      _exit(101);
    }
    return ctx;
  });
  if (!outcome) fatal("unable to create thread with 8MiB stack: " + outcome.error());
  if (!outcome->has_value()) fatal("threads should not terminate unexpectedly");
  return std::move(**outcome).value();
}

Status setup_hook(App& app) {
  // Becoming the handler of the deep-link scheme may fail; the program runs without it.
  const platform::AppContext* context = &app.context();
  std::thread([context] { (void)platform::register_deep_link_schemes(*context); }).detach();
  return {};
}

void exit_hook(App& app, RunEvent event) {
  if (event != RunEvent::Exit) return;
  // Every running AI-tool sign-in is cancelled and its process tree ended.
  if (AppState* state = app.states().get<AppState>()) cancel_all_logins(*state->ai_logins);
}

}  // namespace

int run(int argc, char** argv) {
  platform::Builder builder;
  // The second launch's own callback does nothing: its arguments reach the
  // deep-link service.
  builder.plugin(platform::single_instance_service([](App&, const auto&, const auto&) {}))
      .plugin(platform::opener_service())
      .plugin(platform::dialog_service())
      .plugin(platform::file_access_service())
      .plugin(platform::process_service())
      .plugin(platform::clipboard_service())
      .plugin(platform::deep_link_service());
  // The updater is registered with the others and made from the context's
  // update settings when the window exists.
  auto updater_slot = std::make_shared<std::shared_ptr<updater::Updater>>();
  builder.plugin(platform::updater_service(updater_slot)).plugin(platform::resources_service(updater_slot));
  builder.setup(setup_hook);

  // Lives until the process ends: detached tasks may still hold references.
  auto* state = new AppState();
  builder.manage(*state);

  auto* runtime = new Runtime();
  auto* table = new CommandTable(build_command_table());
  auto* scopes = new ScopeRegistry();
  auto* handle = new AppHandle();
  handle->resource_dir = find_resource_dir;
  handle->scopes = scopes;
  auto* dispatcher = new Dispatcher(*table, *state, *handle, *runtime);
  builder.invoke_handler([dispatcher](const std::string& command, Json args, Resolver reply) {
    dispatcher->invoke(command, std::move(args), std::move(reply));
  });
  builder.scopes(*scopes);

  platform::AppContext context = build_context_on_thread(platform::embedded_ui_assets());

  auto application = builder.build(std::move(context), argc, argv);
  if (!application) fatal("error while building the application: " + application.error());
  handle->events = &(*application)->app().events();
  handle->dialogs = &(*application)->app().dialogs();

  int code = (*application)->run(exit_hook);
  // The process ends without tearing down what worker threads may still use.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace corvelle
