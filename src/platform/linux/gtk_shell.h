// The GTK and WebKitGTK backend of the shell: one window with one web view,
// the app scheme serving the embedded front end, the ipc: command channel,
// the asset: scheme for granted folders, and event delivery to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvelle::platform {

inline constexpr const char* kAppScheme = "corvelle";
// Must begin with kAppScheme. The first page is loaded from it, serve_ipc compares the Origin
// header with it, and kCors sends it back.
inline constexpr const char* kAppOrigin = "corvelle://localhost";
// The scheme has to match the literal "ipc" that start_web_context registers.
inline constexpr const char* kIpcBase = "ipc://localhost/";
inline constexpr const char* kAssetScheme = "asset";

// The main window for services that act on it (dialogs, clipboard).
GtkWindow* main_gtk_window(App& app);

// Declared early because the two classes below refer to the shell, while the shell holds them by
// value and needs them complete.
class GtkShell;

// Can be used from any thread, as emit hands the script to on_main.
class GtkEvents final : public EventSink {
 public:
  explicit GtkEvents(GtkShell& shell) : shell_(shell) {}
  Status emit(std::string_view event, const Json& payload) override;

 private:
  GtkShell& shell_;
};

// For worker threads: each call waits for the user, and on the main thread it is answered as
// cancelled.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkShell& shell) : shell_(shell) {}
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_file() override;
  std::optional<std::vector<std::filesystem::path>> pick_files() override;
  std::optional<std::filesystem::path> save_file(std::string_view default_name) override;

 private:
  std::optional<std::vector<std::filesystem::path>> run(GtkFileChooserAction action, bool multiple,
                                                        std::string default_name);
  GtkShell& shell_;
};

// Its address is held by events_, dialogs_ and the WebKit callbacks, so it must not be moved once
// constructed.
class GtkShell final : public App, public Application {
 public:
  GtkShell(BuilderParts parts, AppContext context, std::vector<std::string> argv);

  // App
  const AppContext& context() const override { return context_; }
  const StateRegistry& states() const override { return parts_.states; }
  EventSink& events() override { return events_; }
  Dialogs& dialogs() override { return dialogs_; }
  // Needs parts_.scopes to be set; serve_asset tests for that itself and refuses the request
  // otherwise.
  ScopeRegistry& scopes() override { return *parts_.scopes; }
  void on_main(std::function<void()> task) override;
  void request_exit(int code, bool restart) override;
  void second_launch(const std::vector<std::string>& argv) override;

  // Application
  App& app() override { return *this; }
  int run(RunEventHook hook) override;

  // Null until run has created the window; the same holds for window().
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  bool is_main_thread() const;

  void start_web_context();
  void serve_app(WebKitURISchemeRequest* request);
  void serve_ipc(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  WebKitWebView* automation_view();

 private:
  void create_main_window();
  void call_service(const std::string& command, const Json& args, const Resolver& reply);
  bool call_builtin(const std::string& command, const Json& args, const Resolver& reply);

  BuilderParts parts_;
  AppContext context_;
  std::vector<std::string> argv_;
  bool automation_ = false;
  // Drawn anew for each shell, so a token from an earlier run is refused.
  std::string token_;
  GtkEvents events_{*this};
  GtkDialogs dialogs_{*this};
  // Borrowed GTK and WebKit pointers follow; the shell has no destructor that releases them.
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainContext* main_context_ = nullptr;
  // This and restart_ are written by request_exit's task and read by run after the loop.
  int exit_code_ = 0;
  bool restart_ = false;
  bool exiting_ = false;
};

}  // namespace corvelle::platform
