// The "updater" service (check, download, install, download_and_install)
// and the "resources" service that closes the update objects it hands out.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace corvelle::updater {
class Updater;
}

namespace corvelle::platform {

// The updater is made in start(), from the context's "updater" settings.
std::unique_ptr<Service> updater_service(std::shared_ptr<std::shared_ptr<updater::Updater>> slot);
std::unique_ptr<Service> resources_service(std::shared_ptr<std::shared_ptr<updater::Updater>> slot);

// Whether a page-chosen event name is plain enough to deliver progress on.
bool is_channel_name(const std::string& name);

}  // namespace corvelle::platform
