/*
 * Finds the row for a name and runs its body according to the row's kind: inside the call for Sync
 * and Queued, as a runtime task for Async and Blocking. The outcome becomes one resolver call,
 * with an error passed on as a JSON string.
 */
#include "dispatch/dispatcher.h"

#include <memory>

namespace corvelle {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

void run_command(const Command& command, const std::string& name, const Json& args, CommandContext ctx,
                 const Resolver& resolve) {
  Args view(name, args);
  Result<Json> result = command.body(view, ctx);
  if (result) {
    resolve(true, std::move(result).value());
  } else {
    resolve(false, Json(result.error()));
  }
}

}  // namespace

bool Dispatcher::dispatch(const std::string& name, Json args, Resolver resolve) {
  const Command* command = table_.find(name);
  if (!command) return false;
  CommandContext ctx{state_, app_};
  if (command->kind == CommandKind::Queued) {
    Args view(name, args);
    command->queued(view, ctx, [resolve = std::move(resolve)](Result<Json> result) {
      if (result) {
        resolve(true, std::move(result).value());
      } else {
        resolve(false, Json(result.error()));
      }
    });
    return true;
  }
  if (command->kind == CommandKind::Sync) {
    run_command(*command, name, args, ctx, resolve);
    return true;
  }
  // The task may run after dispatch has returned, so it owns the name, arguments and resolver. The
  // row pointer and the references in ctx are not copies: table, state and app must outlive the
  // task.
  auto task = [command, name, args = std::move(args), ctx, resolve = std::move(resolve)] {
    run_command(*command, name, args, ctx, resolve);
  };
  if (command->kind == CommandKind::Blocking) {
    runtime_.spawn_blocking(std::move(task));
  } else {
    runtime_.spawn(std::move(task));
  }
  return true;
}

void Dispatcher::invoke(const std::string& name, Json args, Resolver resolve) {
  // Checked before the resolver is moved into dispatch, since it is still needed here to answer an
  // unknown name.
  if (!table_.find(name)) {
    resolve(false, Json(command_not_found(name)));
    return;
  }
  dispatch(name, std::move(args), std::move(resolve));
}

}  // namespace corvelle
