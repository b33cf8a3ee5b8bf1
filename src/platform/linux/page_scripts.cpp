/*
 * Builds two scripts as text for the page. The first defines a frozen object through which the
 * page posts commands with fetch and registers event listeners; the second turns certain link
 * clicks into an opener command sent through that object. The click script looks the object up
 * only at the moment of a click, so the bridge must be in place by then.
 */
#include "platform/linux/page_scripts.h"

namespace corvelle::platform {

// Both arguments are pasted between double quotes as they are, so neither may hold a quote,
// backslash or line break. The encoded command follows ipc_base directly: plugin:opener|open_url
// becomes plugin%3Aopener%7Copen_url, then ?t= and the token. A second run in the same window
// returns early and keeps the listeners already registered.
std::string bridge_script(const std::string& ipc_base, const std::string& token) {
  return R"JS((function () {
  "use strict";
  if (window.__CORVELLE_IPC__) return;
  var base = )JS" +
         std::string("\"") + ipc_base + "\", token = \"" + token + "\";" + R"JS(
  var listeners = new Map();
  function invoke(command, args) {
    var body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(e);
    }
    // A plain-text body keeps the call a simple request (no preflight).
    return fetch(base + encodeURIComponent(String(command)) + "?t=" + token, {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body: body,
    }).then(function (response) {
      return response.text().then(function (text) {
        var value;
        try {
          value = JSON.parse(text);
        } catch (e) {
          value = text;
        }
        if (response.ok) return value;
        throw value;
      });
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    var entry = { handler: handler };
    set.add(entry);
    return function () {
      set.delete(entry);
    };
  }
  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.handler(payload);
      } catch (e) {
        console.error("[ipc] listener of " + event + " failed", e);
      }
    });
  }
  Object.defineProperty(window, "__CORVELLE_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})();
)JS";
}

// The path is walked from the innermost node, so a click on an element inside a link still finds
// the link. Clicks that do not qualify return before preventDefault and keep their normal effect.
std::string link_click_script() {
  return R"JS((function () {
  "use strict";
  var external = ["http:", "https:", "mailto:", "tel:"];
  // Registered on the window in the bubble phase, so the page's own handlers
  // run first and a click they handled is left alone.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) {
        anchor = path[i];
        break;
      }
    }
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch (err) {
      return;
    }
    if (external.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__CORVELLE_IPC__.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) {
      console.error("[opener] could not open " + url.href, err);
    });
  });
})();
)JS";
}

}  // namespace corvelle::platform
