// The updater behind the page's update flow: checks the manifest, holds the
// offers it hands out by resource id, downloads and verifies a package and
// installs it. Thread-safe; each call runs to its end on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dispatch/json.h"
#include "updater/update_manifest.h"
#include "util/result.h"

namespace corvelle::updater {

struct UpdaterSettings {
  std::string endpoint;  // empty: this build has no update channel
  std::string public_key;
  std::string ca_file;  // empty: the system's certificate store
  std::string current_version;
  std::filesystem::path running_program;
  std::string target = kUpdateTarget;
};

// The settings the application context carries for the "updater" service.
UpdaterSettings settings_from_context(const Json& updater_settings, const std::string& current_version,
                                      const std::filesystem::path& running_program);

// {"event": "Started", "data": {"contentLength": n}} (the length absent when
// unknown), {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using UpdateEventSink = std::function<void(const Json&)>;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Whether this build has an update channel at all; without one the page
  // offers no check.
  bool has_channel() const { return !settings_.endpoint.empty() && !settings_.public_key.empty(); }

  // The update object ({rid, currentVersion, version, date, body, rawJson})
  // when a newer version is offered for this platform, else null.
  Result<Json> check();
  // Downloads and verifies the package; keeps it for install().
  Status download(uint32_t rid, const UpdateEventSink& events);
  Status install(uint32_t rid);
  Status download_and_install(uint32_t rid, const UpdateEventSink& events);
  // Forgets an offer; false when no offer has that id.
  bool close(uint32_t rid);

 private:
  struct Held {
    UpdateOffer offer;
    std::optional<std::string> package;  // verified bytes
  };
  Result<std::shared_ptr<Held>> held(uint32_t rid);

  UpdaterSettings settings_;
  std::mutex mutex_;
  uint32_t next_rid_ = 1;
  std::map<uint32_t, std::shared_ptr<Held>> held_;
  std::mutex install_mutex_;
};

}  // namespace corvelle::updater
