#include "platform/app_context.h"

#include <charconv>

namespace corvelle::platform {

// Frames admit only what the previews need: vault PDFs through the local-file
// scheme. Never the app's own pages, which a frame inside a note could drive;
// sandboxed srcdoc frames need no source. Scripts may compile WebAssembly
// (the graph layout's forces), which admits no script of another source.
const char* const kSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: https://asset.localhost data: blob: https:; "
    "connect-src 'self' ipc: http://ipc.localhost https: wss: http://localhost:* ws://localhost:* "
    "http://127.0.0.1:* ws://127.0.0.1:*; font-src 'self' data:; object-src 'none'; base-uri 'self'; "
    "frame-src asset:";

Result<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return fail("invalid version text " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return fail("invalid version text " + text);
      ++p;
    }
  }
  if (p != end) return fail("invalid version text " + text);
  return v;
}

Result<AppContext> build_app_context(EmbeddedAssets assets) {
  AppContext ctx;
  ctx.package.product_name = "Corvelle";
  ctx.package.version = "0.1.11";
  Result<SemVer> semver = parse_semver(ctx.package.version);
  if (!semver) return std::move(semver).take_error();
  ctx.package.semver = *semver;
  ctx.package.description = "Corvelle \u2014 local-first markdown app";
  ctx.package.authors = "Corvelle";
  ctx.package.program_name = "desktop";
  ctx.identifier = "pro.karrowind.velkor";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Corvelle";
  main.width = 1200;
  main.height = 800;
  main.min_width = 720;
  main.min_height = 480;
  main.hidden_title = true;
  main.overlay_title_bar = true;
  ctx.windows.push_back(main);

  ctx.security_policy = kSecurityPolicy;
  ctx.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  ctx.service_settings = Json::object();
  ctx.service_settings["deep-link"] = {{"desktop", {{"schemes", Json::array({"velkor"})}}}};
  // The release channel is a build setting; a build without one has no updater settings.
  if (std::string endpoint = CORVELLE_UPDATE_ENDPOINT; !endpoint.empty()) {
    ctx.service_settings["updater"] = {{"endpoints", Json::array({endpoint})}, {"pubkey", CORVELLE_UPDATE_PUBKEY}};
  }
  ctx.capability = main_window_capability();
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace corvelle::platform
