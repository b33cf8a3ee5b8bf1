// The platform services the program registers, each built by the backend.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvelle::platform {

// A second launch hands its working directory and arguments to the running
// instance and ends with exit code 0; `on_hand_over` sees them first.
using HandOverCallback = std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;
std::unique_ptr<Service> single_instance_service(HandOverCallback on_hand_over);

// URLs and paths with the system handler; its page script opens
// "_blank" and modifier-clicked links of http, https, mailto and tel.
std::unique_ptr<Service> opener_service();
std::unique_ptr<Service> dialog_service();
std::unique_ptr<Service> file_access_service();
std::unique_ptr<Service> process_service();
std::unique_ptr<Service> clipboard_service();
// Records the link that started the program and emits "deep-link://new-url"
// for a link a second launch hands over.
std::unique_ptr<Service> deep_link_service();

// Makes the program the handler of its deep-link schemes for this user.
Status register_deep_link_schemes(const AppContext& context);

}  // namespace corvelle::platform
