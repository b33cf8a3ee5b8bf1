// Scripts the shell injects into the main frame before the page's own
// scripts run. They are user scripts, so the page's policy does not apply.
#pragma once

#include <string>

namespace corvelle::platform {

// window.__CORVELLE_IPC__: invoke(command, args) → promise, and
// listen(event, handler) → unlisten. `token` proves a call came from it.
std::string bridge_script(const std::string& ipc_base, const std::string& token);

// Opens "_blank" and ctrl/shift-clicked links of http, https, mailto and tel
// with the system handler.
std::string link_click_script();

}  // namespace corvelle::platform
