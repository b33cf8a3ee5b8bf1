// The vault's file watch: reports outside changes to the front end as
// "files-changed" events and keeps the index in step with them.
#pragma once

#include <filesystem>
#include <memory>

#include "dispatch/app_handle.h"
#include "util/result.h"

namespace corvelle {

struct SharedIndex;

// A running watch. Dropping the last reference stops it; once the destructor
// has returned the watch never emits again.
struct WatcherHandle;

// Starts watching `root` (recursively). Changes are gathered, applied to
// `index` and announced through `app.events`. `app` must outlive the handle.
Result<std::shared_ptr<WatcherHandle>> start_watcher(std::filesystem::path root, std::shared_ptr<SharedIndex> index,
                                                     AppHandle& app);

}  // namespace corvelle
