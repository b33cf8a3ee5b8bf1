/*
 * Two services share one slot, a pointer to a pointer: both receive the outer one when built, and
 * the updater's start() fills the inner one later. Calls are checked on the main thread, and the
 * slow commands then run on a detached thread that replies from there. Each such thread holds its
 * own reference to the updater. An id sent by the page names the update to download, install or
 * close.
 */
#include "platform/updater_service.h"

#include <cstdlib>
#include <thread>

#include "updater/updater.h"

namespace corvelle::platform {
namespace {

using Slot = std::shared_ptr<std::shared_ptr<updater::Updater>>;

// Gives nullopt for arguments that are no object, for a missing id and for -1, 1.5 or "3". The key
// is checked before the lookup because args is const and cannot gain a missing entry.
std::optional<uint32_t> rid_arg(const Json& args) {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) return std::nullopt;
  return args["rid"].get<uint32_t>();
}

class UpdaterService final : public Service {
 public:
  explicit UpdaterService(Slot slot) : slot_(std::move(slot)) {}
  std::string name() const override { return "updater"; }

  void start(App& app) override {
    const AppContext& ctx = app.context();
    Json settings = ctx.service_settings.contains("updater") ? ctx.service_settings["updater"] : Json::object();
    // On Linux /proc/self/exe is a link to the running executable.
    auto s = updater::settings_from_context(settings, ctx.package.version, "/proc/self/exe");
#ifdef CORVELLE_UPDATER_TEST_CA
    // An unset variable leaves the setting from the context in place.
    if (const char* ca = std::getenv("CORVELLE_UPDATER_CA_FILE")) s.ca_file = ca;
#endif
#ifdef CORVELLE_UPDATER_TEST_CHANNEL
    // Only the end-to-end test's own program takes its channel from outside.
    if (const char* endpoint = std::getenv("CORVELLE_UPDATER_ENDPOINT")) s.endpoint = endpoint;
    if (const char* key = std::getenv("CORVELLE_UPDATER_PUBKEY")) s.public_key = key;
#endif
    *slot_ = std::make_shared<updater::Updater>(std::move(s));
  }

  bool call(App& app, const std::string& command, const Json& args, const Resolver& reply) override {
    // Until start() has run the slot is empty, and each command is answered as unknown.
    std::shared_ptr<updater::Updater> u = *slot_;
    if (!u) return false;
    if (command == "has_channel") {
      reply(true, Json(u->has_channel()));
      return true;
    }
    if (command == "check") {
      // The network is never waited on on the main thread.
      std::thread([u, reply] {
        Result<Json> r = u->check();
        r ? reply(true, *r) : reply(false, Json(r.error()));
      }).detach();
      return true;
    }
    // False means the name is not one of ours; once a name is known, errors go through reply and
    // the result is true.
    if (command != "download" && command != "install" && command != "download_and_install") return false;
    std::optional<uint32_t> rid = rid_arg(args);
    if (!rid) {
      reply(false, Json(command + ": missing the update's resource id"));
      return true;
    }
    // A missing or non-string onEvent means no progress is wanted and is no error; a name that is
    // given must pass is_channel_name.
    std::string channel = args.is_object() && args.contains("onEvent") && args["onEvent"].is_string()
                              ? args["onEvent"].get<std::string>()
                              : "";
    if (!channel.empty() && !is_channel_name(channel)) {
      reply(false, Json(command + ": unusable event channel"));
      return true;
    }
    EventSink* events = &app.events();
    updater::UpdateEventSink sink;
    // Runs on the download's thread, which events() permits. Without a channel the sink stays an
    // empty function.
    if (!channel.empty()) sink = [events, channel](const Json& e) { (void)events->emit(channel, e); };
    std::thread([u, command, rid = *rid, sink, reply] {
      // install takes no sink, so a channel given with it passes the check but receives nothing.
      Status s = command == "download"   ? u->download(rid, sink)
                 : command == "install" ? u->install(rid)
                                        : u->download_and_install(rid, sink);
      s ? reply(true, nullptr) : reply(false, Json(s.error()));
    }).detach();
    return true;
  }

 private:
  Slot slot_;
};

class ResourcesService final : public Service {
 public:
  explicit ResourcesService(Slot slot) : slot_(std::move(slot)) {}
  std::string name() const override { return "resources"; }
  bool call(App&, const std::string& command, const Json& args, const Resolver& reply) override {
    if (command != "close") return false;
    std::optional<uint32_t> rid = rid_arg(args);
    if (!rid) {
      reply(false, Json("close: missing the resource id"));
      return true;
    }
    std::shared_ptr<updater::Updater> u = *slot_;
    // An updater that has not started and an unknown id get the same answer.
    if (!u || !u->close(*rid)) {
      reply(false, Json("close: no resource with id " + std::to_string(*rid)));
      return true;
    }
    reply(true, nullptr);
    return true;
  }

 private:
  Slot slot_;
};

}  // namespace

// Accepts 1 to 128 characters. The ASCII ranges are spelled out so the locale has no say:
// "update:1/progress" passes, "a b" fails on its space.
bool is_channel_name(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
              c == ':' || c == '/' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Both factories need the same slot, or "close" would never see the updater.
std::unique_ptr<Service> updater_service(Slot slot) { return std::make_unique<UpdaterService>(std::move(slot)); }
std::unique_ptr<Service> resources_service(Slot slot) { return std::make_unique<ResourcesService>(std::move(slot)); }

}  // namespace corvelle::platform
