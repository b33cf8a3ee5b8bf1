#include "core_client.h"

#include <future>
#include <memory>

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
    promise->set_value(Reply{ok, std::move(value)});
  });
  return future.get();
}

void CoreClient::send(const std::string& command, Json args, Resolver done) {
  dispatcher_.invoke(command, std::move(args), std::move(done));
}

}  // namespace corvelle::crash
