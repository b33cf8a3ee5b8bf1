/*
 * Carries an update from manifest to installation for a caller that holds just a numeric id.
 * check() stores a newer offer in held_ and returns its id, download() puts the verified package
 * into the same entry, and install() takes it from there, so an id needs them in that order and
 * before close(). mutex_ guards the map, the id counter and the stored packages, but is not held
 * while fetching. install_mutex_ is separate, so a long installation does not block the other
 * calls.
 */
#include "updater/updater.h"

#include "updater/https_fetch.h"
#include "updater/install_layout.h"
#include "updater/minisign.h"

namespace corvelle::updater {

UpdaterSettings settings_from_context(const Json& s, const std::string& current_version,
                                      const std::filesystem::path& running_program) {
  UpdaterSettings out;
  if (s.is_object()) {
    auto endpoints = s.find("endpoints");
    // Only the first endpoint is used. A missing or wrongly typed setting stays empty, which makes
    // has_channel() false.
    if (endpoints != s.end() && endpoints->is_array() && !endpoints->empty() && endpoints->front().is_string()) {
      out.endpoint = endpoints->front().get<std::string>();
    }
    auto key = s.find("pubkey");
    if (key != s.end() && key->is_string()) out.public_key = key->get<std::string>();
  }
  out.current_version = current_version;
  out.running_program = running_program;
  return out;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

Result<Json> Updater::check() {
  if (!has_channel()) {
    return fail("no update channel: this build has no update endpoint configured");
  }
  FetchOptions options;
  options.ca_file = settings_.ca_file;
  // The manifest may take up to 1 MiB and 30 seconds.
  options.max_bytes = 1u << 20;
  options.timeout_ms = 30000;
  Result<std::string> text = https_get(settings_.endpoint, options);
  if (!text) return fail("could not fetch the update manifest: " + text.error());
  auto offer = parse_update_manifest(*text, settings_.target);
  if (!offer) return std::move(offer).take_error();
  if (!offer->has_value()) return Json(nullptr);
  std::optional<int> order = compare_versions((*offer)->version, settings_.current_version);
  // The parser has already proved the offered version readable, so a missing order means the
  // current version is not. That, an equal version and an older one all answer null: 1.3.0 against
  // 1.3.0 gives 0.
  if (!order || *order <= 0) return Json(nullptr);

  // The entry is filled before it enters the map, so another thread cannot find it half built.
  // Each successful offer gets a new id, even for the same version, and stays until close().
  auto entry = std::make_shared<Held>();
  entry->offer = std::move(**offer);
  uint32_t rid;
  {
    std::lock_guard lock(mutex_);
    rid = next_rid_++;
    held_[rid] = entry;
  }
  const UpdateOffer& o = entry->offer;
  return Json{{"rid", rid},           {"currentVersion", settings_.current_version},
              {"version", o.version}, {"date", o.date.empty() ? Json(nullptr) : Json(o.date)},
              {"body", o.notes},      {"rawJson", o.raw}};
}

// The returned shared pointer keeps the entry alive if close() removes it from the map during a
// download or installation.
Result<std::shared_ptr<Updater::Held>> Updater::held(uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(rid);
  if (it == held_.end()) return fail("no update is held under id " + std::to_string(rid));
  return it->second;
}

Status Updater::download(uint32_t rid, const UpdateEventSink& events) {
  auto entry = held(rid);
  if (!entry) return std::move(entry).take_error();
  const UpdateOffer& offer = (*entry)->offer;
  // The key and signature are read before anything is fetched: a broken
  // key fails at once.
  auto key = parse_minisign_key(settings_.public_key);
  if (!key) return fail("the update key of this build is unusable: " + key.error());
  auto sig = parse_minisign_signature(offer.signature);
  if (!sig) return std::move(sig).take_error();
  FetchOptions options;
  options.ca_file = settings_.ca_file;
  // The limit is 1 GiB (1024 times 2^20).
  options.max_bytes = 1024ull << 20;
  options.on_start = [&](std::optional<uint64_t> length) {
    Json data = Json::object();
    // A reported length of zero is treated like an unknown one, so a page never divides progress
    // by zero.
    if (length && *length > 0) data["contentLength"] = *length;
    if (events) events(Json{{"event", "Started"}, {"data", data}});
  };
  options.on_chunk = [&](uint64_t n) {
    if (events) events(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  Result<std::string> package = https_get(offer.url, options);
  if (!package) return fail("could not download the update: " + package.error());
  // This is the gate for the stored package: install() does not verify again. A refused or failed
  // download leaves an earlier package in the entry untouched.
  if (Status s = verify_minisign(*key, *sig, *package); !s) return fail("refused the update: " + s.error());
  std::lock_guard lock(mutex_);
  (*entry)->package = std::move(*package);
  if (events) events(Json{{"event", "Finished"}});
  return {};
}

Status Updater::install(uint32_t rid) {
  auto entry = held(rid);
  if (!entry) return std::move(entry).take_error();
  // The bytes are copied under the lock, so a concurrent download for the same id cannot change
  // them during the installation. The cost is a second copy of the package in memory.
  std::optional<std::string> package;
  {
    std::lock_guard lock(mutex_);
    package = (*entry)->package;
  }
  if (!package) return fail("the update has not been downloaded");
  auto layout = find_install_layout(settings_.running_program);
  if (!layout) return std::move(layout).take_error();
  // Installations of different ids also wait for one another here.
  std::lock_guard one_at_a_time(install_mutex_);
  return install_package(*layout, *package, (*entry)->offer.version);
}

Status Updater::download_and_install(uint32_t rid, const UpdateEventSink& events) {
  // A failed download returns at once, so a package left from an earlier download is not installed
  // in its place.
  if (Status s = download(rid, events); !s) return s;
  return install(rid);
}

bool Updater::close(uint32_t rid) {
  std::lock_guard lock(mutex_);
  return held_.erase(rid) > 0;
}

}  // namespace corvelle::updater
