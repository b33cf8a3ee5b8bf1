/*
 * Runs a GTK main loop around one WebKitGTK view and answers the page's requests through three
 * custom URI schemes. Builder::build opens the display, constructs the shell and calls
 * start_web_context, which must come before run because the view is created from that context and
 * its injected scripts. A command enters at serve_ipc, goes to a service, a builtin or the
 * installed handler, and its reply returns through on_main, as do events and dialogs, so that
 * WebKit and GTK are used on the main thread. request_exit leaves an exit code and a restart flag,
 * which run acts on once the loop has ended.
 */
#include "platform/linux/gtk_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "dispatch/json_text.h"
#include "platform/assets.h"
#include "platform/byte_range.h"
#include "platform/capability.h"
#include "platform/display_wait.h"
#include "platform/linux/page_drawing.h"
#include "platform/linux/page_scripts.h"
#include "platform/media_permission.h"
#include "platform/linux/window_file_drop.h"
#include "updater/install_layout.h"

namespace corvelle::platform {
namespace fs = std::filesystem;

// _exit runs no destructors or atexit handlers and flushes no stdio buffers, so the message is
// flushed by hand first.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(101);
}

namespace {

// Set in the GtkShell constructor, so the shell has to be built on the thread that later runs the
// GTK loop.
std::thread::id g_main_thread;

// The replace handler turns invalid UTF-8 into U+FFFD where the default one would throw; Linux
// file names, for one, can hold such bytes.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Thirty-two hex digits of four bits each give 128 bits. Since 16 divides the range of
// random_device evenly, the remainder favours no digit.
std::string random_token() {
  std::random_device rd;
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out += hex[rd() % 16];
  return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers the request with one complete in-memory body. g_bytes_new copies the data and each later
// object holds its own reference to the one before, so the local references can be dropped at the
// end.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const Headers& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The response takes ownership of these headers, which is why they are not freed below.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page's origin differs from that of the ipc and asset schemes, so WebKit withholds a reply
// from its scripts unless this header names the page's origin.
const Headers kCors = {{"Access-Control-Allow-Origin", kAppOrigin}, {"Vary", "Origin"}};

// A missing header reads as an empty string, so a request without Origin fails the comparison in
// serve_ipc, and one without Range reaches byte_range_for as "".
std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// End of stream and a read error both end the loop, leaving the bytes read so far. Without a body
// the result is empty, which is not valid JSON, so serve_ipc answers 400.
std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  std::string out;
  if (!body) return out;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(body);
  return out;
}

std::string query_value(const std::string& uri, const std::string& key) {
  size_t q = uri.find('?');
  if (q == std::string::npos) return "";
  std::string query = uri.substr(q + 1);
  size_t hash = query.find('#');
  if (hash != std::string::npos) query.resize(hash);
  size_t pos = 0;
  // After a trailing "&" pos equals the size, which find and substr still accept: they yield one
  // empty part and the loop ends.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (part.starts_with(key + "=")) return percent_decode(part.substr(key.size() + 1));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "";
}

// WebKit calls a plain function with the pointer given at registration; this one and the next two
// turn that pointer back into the shell.
void on_app_request(WebKitURISchemeRequest* request, gpointer shell) {
  static_cast<GtkShell*>(shell)->serve_app(request);
}
void on_ipc_request(WebKitURISchemeRequest* request, gpointer shell) {
  static_cast<GtkShell*>(shell)->serve_ipc(request);
}
void on_asset_request(WebKitURISchemeRequest* request, gpointer shell) {
  static_cast<GtkShell*>(shell)->serve_asset(request);
}

// The colon test keeps longer names out: "asset" does not match "assets:x". It runs after the
// first n characters have matched, so uri[n] is at worst the terminating zero.
bool scheme_is(const char* uri, const char* scheme) {
  size_t n = std::strlen(scheme);
  return g_ascii_strncasecmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// The main frame stays on the app's origin; frames may also show granted
// local files and inline documents. Everything else is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning TRUE says that the decision was made here, while FALSE leaves it to WebKit's default
  // handling. A new window is refused whatever its address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!(scheme_is(uri, kAppScheme) || scheme_is(uri, kAssetScheme) || scheme_is(uri, "about") ||
          scheme_is(uri, "blob") || scheme_is(uri, "data"))) {
      std::fprintf(stderr, "[shell] refused navigation to %s\n", uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    // The navigation step above does not tell frames apart, so it lets asset, about, blob and data
    // through for all of them. This step holds the main document to the app scheme: an asset:
    // address passes above, is refused here for the main frame, and still loads in a child frame.
    if (webkit_response_policy_decision_is_main_frame_main_resource(r) && !scheme_is(uri, kAppScheme)) {
      std::fprintf(stderr, "[shell] refused to leave the app for %s\n", uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Without a view to return, window.open has nothing to open, which keeps the shell at one window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Reduces WebKit's request classes to a plain PermissionAsk, so permission_allowed can decide
// without WebKit types. The media flags are separate because one request can cover several
// devices. A class not listed here leaves kind as the constructor set it.
PermissionAsk permission_ask(WebKitWebView* view, WebKitPermissionRequest* request) {
  PermissionAsk ask;
  const char* uri = webkit_web_view_get_uri(view);
  ask.page_uri = uri ? uri : "";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.kind = PermissionKind::UserMedia;
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.display = webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::DeviceInfo;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Geolocation;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Notification;
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::PointerLock;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Clipboard;
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::WebsiteData;
  }
  return ask;
}

// Allows or denies before returning, so no request stays pending, and TRUE keeps the default
// handler from answering as well.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (permission_allowed(permission_ask(view, request), kAppOrigin)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// Hands out the existing view instead of a new one, so an automation driver works on the real
// application window.
WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer shell) {
  return static_cast<GtkShell*>(shell)->automation_view();
}

// The application information has an effect only while the session is being created, so it must be
// set inside this signal; the driver matches it against the name and version it was asked for.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  auto* self = static_cast<GtkShell*>(shell);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context().package.product_name.c_str());
  const SemVer& v = self->context().package.semver;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), shell);
}

// Ends the loop in run without touching exit_code_ or restart_, so closing the window returns 0
// and restarts nothing unless request_exit had set them.
void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

// The caller owns the returned reference. The result is null if the asset is missing or cannot be
// decompressed or decoded, and the window then gets no icon of its own.
GdkPixbuf* window_icon(const EmbeddedAssets& assets) {
  const AssetEntry* e = nullptr;
  for (const AssetEntry& a : assets.entries) {
    if (std::string_view(a.path) == "/velkor-icon.png") e = &a;
  }
  if (!e) return nullptr;
  Result<std::string> png = decompress_asset(assets, *e);
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The size must be set before any data is written, because the loader fixes it once it has read
  // the image header.
  gdk_pixbuf_loader_set_size(loader, 32, 32);
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so it needs a reference of its own to outlive the loader
    // released below.
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

// The downcast holds as long as the App is a GtkShell. The window exists from the moment services
// are started, but not yet in before_start.
GtkWindow* main_gtk_window(App& app) { return static_cast<GtkShell&>(app).window(); }

GtkShell::GtkShell(BuilderParts parts, AppContext context, std::vector<std::string> argv)
    : parts_(std::move(parts)), context_(std::move(context)), argv_(std::move(argv)), token_(random_token()) {
  // Starts at 1 to skip the program name. The match is exact, so "--automation=1" does not count.
  // Both the context and the view depend on this flag, so it is settled here, before either is
  // created.
  for (size_t i = 1; i < argv_.size(); ++i) {
    if (argv_[i] == "--automation") automation_ = true;
  }
  g_main_thread = std::this_thread::get_id();
  main_context_ = g_main_context_default();
}

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == g_main_thread; }

// Callable from any thread. While the main loop runs, a call from another thread queues the task,
// but a call on the main thread runs it before on_main returns. A task must therefore suit both
// orders and must not hold references to the caller's locals.
void GtkShell::on_main(std::function<void()> task) {
  // GLib carries a single pointer, so the task is moved to the heap. The destroy callback frees
  // it, which also covers a source that is removed without having run.
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      main_context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Keeping the source would run the task again on the next turn of the loop.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::start_web_context() {
  // Page storage and cache are kept under the identifier, so changing the identifier makes the
  // page start with empty storage.
  std::string data = (fs::path(g_get_user_data_dir()) / context_.identifier).string();
  std::string cache = (fs::path(g_get_user_cache_dir()) / context_.identifier).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Registering as secure keeps requests from the page to ipc and asset from counting as mixed
  // content; registering as CORS-enabled lets the page fetch them across origins, subject to the
  // kCors headers.
  for (const char* scheme : {kAppScheme, "ipc", kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The context keeps this bare pointer with no destroy callback, so the shell must outlive the
  // requests and stay at one address.
  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, "ipc", on_ipc_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kAssetScheme, on_asset_request, this, nullptr);

  // Automation needs two switches: this one on the context, and is-controlled-by-automation on the
  // view in create_main_window.
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  // Scripts run in the order in which they are added, so the bridge goes first and a service's
  // script can rely on it.
  std::vector<std::string> scripts = {bridge_script(kIpcBase, token_)};
  for (const auto& s : parts_.services) {
    if (std::string script = s->page_script(); !script.empty()) scripts.push_back(script);
  }
  for (const std::string& source : scripts) {
    // Document start puts these ahead of the page's own scripts. Injecting into the top frame
    // alone keeps the token, which is given to the bridge script, out of child frames.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
}

void GtkShell::create_main_window() {
  // At least one window must be configured, as front() on an empty list is undefined; serve_ipc
  // relies on the same entry for its label.
  const WindowConfig& config = context_.windows.front();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config.width), static_cast<int>(config.height));
  // GDK_HINT_MIN_SIZE makes GTK read just the two minimum fields, so the others can stay zero.
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.min_width);
  hints.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = window_icon(context_.assets)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // Chimes and received voice start from network events, never from a
  // gesture: under the default autoplay policy their audio contexts would
  // never leave "suspended".
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // These four properties can be set only at construction, so they cannot be moved to setter calls
  // further down.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_, "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                       "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // the microphone for push-to-talk; which requests are granted is on_permission_request's
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (mock_capture_enabled(automation_, std::getenv("CORVELLE_TEST_MOCK_CAPTURE"))) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
  // The handlers are connected before the first load, so that load passes through on_decide_policy
  // too.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  watch_file_drops(view_, events_);
  // A new widget has a floating reference, which the container takes over. view_ is thus a
  // borrowed pointer, kept alive by the window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  std::string url = std::string(kAppOrigin) + "/" + config.url;
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

WebKitWebView* GtkShell::automation_view() { return view_; }

int GtkShell::run(RunEventHook hook) {
  // The window comes first so that services, the setup hook and the Ready hook can already use
  // window() and view().
  create_main_window();
  for (auto& s : parts_.services) s->start(*this);
  if (parts_.setup) {
    Status s = parts_.setup(*this);
    // A failed setup ends the process here, so the hook sees neither Ready nor Exit.
    if (!s) fatal("Failed to setup app: error encountered during setup hook: " + s.error());
  }
  if (hook) hook(*this, RunEvent::Ready);
  gtk_main();
  // From here on request_exit has no effect: an Exit hook cannot change the code or quit a loop
  // that has already ended.
  exiting_ = true;
  if (hook) hook(*this, RunEvent::Exit);
  if (restart_) {
    for (auto& s : parts_.services) s->before_restart();
    // After an update the installation's current program is the new version.
    // It learns that it replaces this one, so it waits for the display.
    setenv(kRestartedVariable, "1", 1);
    // Coming back from exec_restart is treated as failure. The variable is then removed again and
    // the process ends with its ordinary exit code.
    Status s = updater::exec_restart("/proc/self/exe", argv_);
    unsetenv(kRestartedVariable);
    std::fprintf(stderr, "[shell] restart failed: %s\n", s.error().c_str());
  }
  return exit_code_;
}

// Callable from any thread. The fields are written on the main thread, where run reads them, so
// they need no lock. Of two requests handled before the loop ends, the later one wins.
void GtkShell::request_exit(int code, bool restart) {
  on_main([this, code, restart] {
    if (exiting_) return;
    exit_code_ = code;
    restart_ = restart;
    gtk_main_quit();
  });
}

// Services are called on the caller's own thread, without a hop through on_main, so one that uses
// GTK must see to that itself.
void GtkShell::second_launch(const std::vector<std::string>& argv) {
  for (auto& s : parts_.services) s->second_launch(*this, argv);
}

void GtkShell::serve_app(WebKitURISchemeRequest* request) {
  const AssetEntry* entry = lookup_asset(context_.assets, webkit_uri_scheme_request_get_path(request));
  Result<std::string> bytes = entry ? decompress_asset(context_.assets, *entry) : Result<std::string>(fail("no entry"));
  if (!bytes) {
    finish(request, 500, "text/plain", bytes.error(), {});
    return;
  }
  // entry cannot be null here: a failed lookup was turned into an error above and answered with
  // 500, just like a failed decompression.
  std::string mime = mime_type_for(entry->path, *bytes);
  Headers headers = {{"Cache-Control", "no-cache"}};
  if (mime == "text/html") {
    headers.emplace_back("Content-Security-Policy",
                         policy_for_page(context_.security_policy, context_.assets, entry->path));
  }
  finish(request, 200, mime, std::move(bytes).value(), headers);
}

// Answers the preflight, checks the caller, parses the arguments and then dispatches. The refusals
// up to the parse are sent directly; after that the answer goes through reply, perhaps later and
// from another thread.
void GtkShell::serve_ipc(WebKitURISchemeRequest* request) {
  std::string method = webkit_uri_scheme_request_get_http_method(request);
  // A Content-Type outside the simple ones makes WebKit send this preflight before the POST. It is
  // answered ahead of the token check because it runs no command.
  if (method == "OPTIONS") {
    Headers h = kCors;
    h.emplace_back("Access-Control-Allow-Methods", "POST");
    h.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    finish(request, 204, "text/plain", "", h);
    return;
  }
  // Only the main frame of the app's own pages holds the token; a sandboxed
  // frame (origin "null") or any other origin reaches nothing.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // View, origin, token and method must all match. The refusal still carries kCors, so the app's
  // page can read the message.
  if (webkit_uri_scheme_request_get_web_view(request) != view_ || header(request, "Origin") != kAppOrigin ||
      query_value(uri, "t") != token_ || method != "POST") {
    finish(request, 403, "application/json", dump("command refused: not called from the application's main frame"),
           kCors);
    return;
  }
  // The command is the decoded path without its slash: "/plugin%3Aapp%7Cversion" becomes
  // "plugin:app|version".
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string command = percent_decode(path.starts_with("/") ? path.substr(1) : path);
  // The false argument makes a syntax error return a discarded value instead of throwing an
  // exception through WebKit's C code.
  Json args = Json::parse(read_body(request), nullptr, false);
  if (args.is_discarded()) {
    finish(request, 400, "application/json", dump("invalid arguments for command " + command + ": not JSON"), kCors);
    return;
  }
  // A reply can come after this function has returned, so the request is held by an extra
  // reference, released once finish has run. A handler that never replies keeps the request open.
  g_object_ref(request);
  auto done = std::make_shared<std::atomic<bool>>(false);
  Resolver reply = [this, request, done](bool ok, Json value) {
    // The atomic exchange lets the first reply win, even when two threads answer at once. A second
    // one would finish the request again and release a reference it does not own.
    if (done->exchange(true)) return;
    std::string body = reply_text(value);
    on_main([request, ok, body = std::move(body)] {
      finish(request, ok ? 200 : 400, "application/json", body, kCors);
      g_object_unref(request);
    });
  };
  if (is_service_command(command)) {
    // Service commands are checked before they are dispatched. A refusal goes through reply as
    // well, which also releases the extra reference.
    Status allowed = check_service_call(context_.capability, context_.windows.front().label, true, command, args,
                                        g_get_home_dir() ? fs::path(g_get_home_dir()) : fs::path());
    if (!allowed) {
      reply(false, Json(allowed.error()));
      return;
    }
    call_service(command, args, reply);
    return;
  }
  parts_.invoke(command, std::move(args), reply);
}

void GtkShell::call_service(const std::string& command, const Json& args, const Resolver& reply) {
  // "plugin:<service>|<command>"
  size_t bar = command.find('|');
  // "plugin:" is seven characters long. In "plugin:window|show" the bar is at 13, so the service
  // is the six characters "window" and the name is "show". Without a bar the whole rest is the
  // service and the name is empty. A command shorter than seven characters would make substr
  // throw.
  std::string service = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  std::string name = bar == std::string::npos ? "" : command.substr(bar + 1);
  // A service that returns false passes the command on to a later one of the same name and then to
  // the builtins, so a service can take over a builtin. It must return true once it has taken
  // charge of the reply.
  for (auto& s : parts_.services) {
    if (s->name() == service && s->call(*this, name, args, reply)) return;
  }
  if (call_builtin(command, args, reply)) return;
  reply(false, Json(command + " is not available in this build"));
}

// False means that no name matched and no reply was sent, so call_service can still answer. The
// window commands call GTK directly and need the main thread, where WebKit delivers the request.
bool GtkShell::call_builtin(const std::string& command, const Json&, const Resolver& reply) {
  GtkWindow* w = window();
  if (command == "plugin:app|version") {
    reply(true, context_.package.version);
  } else if (command == "plugin:app|name") {
    reply(true, context_.package.product_name);
  } else if (command == "plugin:app|identifier") {
    reply(true, context_.identifier);
  } else if (command == "plugin:window|show") {
    gtk_widget_show(GTK_WIDGET(w));
    reply(true, nullptr);
  } else if (command == "plugin:window|unminimize") {
    gtk_window_deiconify(w);
    reply(true, nullptr);
  } else if (command == "plugin:window|set_focus") {
    gtk_window_present(w);
    reply(true, nullptr);
  } else if (command == "plugin:window|title") {
    reply(true, gtk_window_get_title(w));
  } else if (command == "plugin:window|start_dragging") {
    // The command brings no mouse event along, so the pointer is asked for its position in root
    // coordinates, which the move drag expects. Button 1 is the one taken to be held down.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    reply(true, nullptr);
  } else {
    return false;
  }
  return true;
}

void GtkShell::serve_asset(WebKitURISchemeRequest* request) {
  std::string raw = webkit_uri_scheme_request_get_path(request);
  std::string decoded = percent_decode(raw.starts_with("/") ? raw.substr(1) : raw);
  // An absolute path arrives either encoded or plain. "/%2Fhome%2Fu%2Fa.png" decodes to
  // "/home/u/a.png" and is kept; "/home/u/a.png" loses its slash above and gets it back here.
  fs::path path = decoded.starts_with("/") ? fs::path(decoded) : fs::path("/" + decoded);
  // Opened as checked: a link swapped in meanwhile cannot lead out of the vault.
  Result<int> opened = parts_.scopes ? parts_.scopes->open_allowed(path) : Result<int>(fail(ScopeRegistry::kNotGranted));
  if (!opened) {
    // Something that is not a regular file gives 404; other errors, a missing grant among them,
    // give 403.
    bool kind = opened.error() == ScopeRegistry::kNotARegularFile;
    finish(request, kind ? 404 : 403, "text/plain", "asset: " + opened.error(), kCors);
    return;
  }
  // The descriptor has to be closed on each way out from here. Type and size are read from it and
  // not from the path, so they belong to the file that was opened.
  int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    finish(request, 404, "text/plain", "asset: not a readable file", kCors);
    return;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  ByteRange range = byte_range_for(header(request, "Range"), size);
  if (range.status == 416) {
    ::close(fd);
    finish(request, 416, "text/plain", "", {{"Content-Range", "bytes */" + std::to_string(size)}});
    return;
  }
  const uint64_t begin = range.begin, end = range.end;
  const int status = range.status;
  // end is exclusive, so begin 0 and end 100 mean 100 bytes. The whole range is held in memory
  // until it is sent.
  std::string body(end - begin, '\0');
  size_t got = 0;
  // pread may return less than was asked for, hence the loop. If the file has shrunk or a read
  // fails, the body is cut to what arrived, and finish takes the length from the body.
  while (got < body.size()) {
    ssize_t n = ::pread(fd, body.data() + got, body.size() - got, static_cast<off_t>(begin + got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  body.resize(got);
  std::string mime = mime_type_for(path.string(), body);
  Headers headers = kCors;
  headers.emplace_back("Accept-Ranges", "bytes");
  // A vault document shown in a frame never runs its own scripts.
  if (mime != "application/pdf") headers.emplace_back("Content-Security-Policy", "sandbox");
  if (status == 206) {
    // The header names the last byte inclusively: begin 100 with 50 bytes read gives "bytes
    // 100-149/" and the full size.
    headers.emplace_back("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(begin + got - 1) +
                                              "/" + std::to_string(size));
  }
  finish(request, status, mime, std::move(body), headers);
}

// The name and payload are written as JSON, which is also valid as script arguments, so quotes and
// line breaks cannot end the call early. A page without the bridge skips the event. Success is
// returned without waiting for the script, so it does not prove delivery.
Status GtkEvents::emit(std::string_view event, const Json& payload) {
  std::string script = "window.__CORVELLE_IPC__&&window.__CORVELLE_IPC__.__deliver(" + dump(Json(std::string(event))) +
                       "," + dump(payload) + ")";
  shell_.on_main([this, script = std::move(script)] {
    // The view is looked up when the task runs; before create_main_window it is null and the event
    // is dropped.
    if (WebKitWebView* view = shell_.view()) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });
  return {};
}

namespace {

// Carries the answer from the main thread to the worker blocked in GtkDialogs::run, which
// allocates it; on_dialog_response frees it.
struct DialogRun {
  std::promise<std::optional<std::vector<fs::path>>> answer;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  std::optional<std::vector<fs::path>> result;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<fs::path> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      // The path copies the name, so the string is freed at once and g_slist_free has only the
      // nodes left to release.
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    // An empty list stays nullopt, so a result that is present holds at least one path and the
    // pick functions can call front() unchecked.
    if (!paths.empty()) result = std::move(paths);
  }
  // The future keeps the shared state alive, so deleting the promise straight after setting it
  // does not lose the answer.
  run->answer.set_value(std::move(result));
  delete run;
  g_object_unref(dialog);
}

}  // namespace

// Blocks the calling thread until the user answers. Cancelling, closing the dialog and calling on
// the main thread all give nullopt.
std::optional<std::vector<fs::path>> GtkDialogs::run(GtkFileChooserAction action, bool multiple,
                                                     std::string default_name) {
  if (shell_.is_main_thread()) {
    // The main thread answers the dialog; waiting on it here would never end.
    std::fprintf(stderr, "[shell] a dialog was asked for on the main thread; answered as cancelled\n");
    return std::nullopt;
  }
  auto* run = new DialogRun();
  // The future must be taken before the task is queued, since the response handler may already
  // have deleted run by the time on_main returns.
  auto answer = run->answer.get_future();
  shell_.on_main([this, run, action, multiple, default_name = std::move(default_name)] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, shell_.window(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

std::optional<fs::path> GtkDialogs::pick_folder() {
  auto r = run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, "");
  return r ? std::optional<fs::path>(r->front()) : std::nullopt;
}

std::optional<fs::path> GtkDialogs::pick_file() {
  auto r = run(GTK_FILE_CHOOSER_ACTION_OPEN, false, "");
  return r ? std::optional<fs::path>(r->front()) : std::nullopt;
}

std::optional<std::vector<fs::path>> GtkDialogs::pick_files() { return run(GTK_FILE_CHOOSER_ACTION_OPEN, true, ""); }

std::optional<fs::path> GtkDialogs::save_file(std::string_view default_name) {
  auto r = run(GTK_FILE_CHOOSER_ACTION_SAVE, false, std::string(default_name));
  return r ? std::optional<fs::path>(r->front()) : std::nullopt;
}

// Moves parts_ into the shell, so a Builder can build successfully once.
Result<std::unique_ptr<Application>> Builder::build(AppContext context, int argc, char** argv) {
  // gtk_init_check removes the options it knows from argv, so the arguments are copied first; the
  // copy is also what a restart passes on.
  std::vector<std::string> args(argv, argv + argc);
  // This runs before GTK is initialised, so a service cannot use GTK in before_start.
  for (auto& s : parts_.services) s->before_start(args);
  if (!parts_.invoke) return fail("no command handler installed");
  std::chrono::milliseconds wait = display_wait(std::getenv(kRestartedVariable));
  // Cleared after it has been read, so that programs started from here do not inherit it and take
  // themselves for a restart.
  unsetenv(kRestartedVariable);
  choose_page_drawing();
  // gtk_init_check reports failure where gtk_init would end the process, which is what allows
  // another attempt within the wait.
  bool opened = open_within([&] { return gtk_init_check(&argc, &argv) != FALSE; }, wait,
                            [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
  if (!opened) return fail(wait.count() ? "cannot open the display after the restart" : "cannot open the display");
  auto shell = std::make_unique<GtkShell>(std::move(parts_), std::move(context), std::move(args));
  shell->start_web_context();
  return std::unique_ptr<Application>(std::move(shell));
}

}  // namespace corvelle::platform
