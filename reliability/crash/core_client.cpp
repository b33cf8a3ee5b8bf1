#include "core_client.h"

#include <future>
#include <memory>

#include "dispatch/json_text.h"

namespace corvelle::crash {

CoreClient::CoreClient() : table_(build_command_table()), dispatcher_(table_, state_, app_, runtime_) {
  app_.events = &events_;
  app_.scopes = &scopes_;
}

CoreClient::~CoreClient() = default;

Reply CoreClient::call(const std::string& command, Json args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  dispatcher_.invoke(command, std::move(args), [promise](bool ok, Json value) {
    promise->set_value(Reply{ok, reply_tree(std::move(value))});
  });
  return future.get();
}

void CoreClient::send(const std::string& command, Json args, Resolver done) {
  // a command that writes its answer as JSON text is read as a tree here, as the page reads it
  dispatcher_.invoke(command, std::move(args), [done = std::move(done)](bool ok, Json value) { done(ok, reply_tree(std::move(value))); });
}

}  // namespace corvelle::crash
