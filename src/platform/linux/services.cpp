// The platform services on Linux: single instance over a Unix socket, the
// opener through GIO and the file manager's D-Bus interface, native
// dialogs, scoped file access, process exit and restart, the clipboard and
// deep links through a desktop entry.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/deep_link.h"
#include "platform/launcher.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/page_scripts.h"
#include "platform/linux/single_instance_socket.h"
#include "platform/services.h"
#include "updater/install_layout.h"

namespace corvelle::platform {
namespace fs = std::filesystem;

namespace {

// Each level is tested before it is indexed, because a const Json may not be indexed by a missing
// key. Settings without the section give an empty list; an entry that is not a string makes get
// throw.
std::vector<std::string> deep_link_schemes(const AppContext& ctx) {
  std::vector<std::string> out;
  const Json& s = ctx.service_settings;
  if (s.contains("deep-link") && s["deep-link"].contains("desktop") && s["deep-link"]["desktop"].contains("schemes")) {
    for (const Json& v : s["deep-link"]["desktop"]["schemes"]) out.push_back(v.get<std::string>());
  }
  return out;
}

// ---------------------------------------------------------------------------

class SingleInstance final : public Service {
 public:
  explicit SingleInstance(HandOverCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }

  // Has three outcomes: this process becomes the listener, it hands its arguments over and ends
  // here, or the claim fails and the program runs on without a listener.
  void before_start(const std::vector<std::string>& argv) override {
    Result<fs::path> dir = runtime_folder();
    if (!dir) {
      std::fprintf(stderr, "[single-instance] %s; running without the hand-over\n", dir.error().c_str());
      return;
    }
    char cwd[4096];
    // When getcwd fails, for example because the folder was deleted, an empty string is sent; the
    // receiver accepts it, since it only asks for a string.
    HandOver self{argv, getcwd(cwd, sizeof cwd) ? cwd : ""};
    bool handed_over = false;
    auto listener = claim_instance(*dir / "pro.karrowind.velkor.sock", self, &handed_over);
    if (handed_over) {
      // _exit skips destructors, exit handlers and the flushing of stdio buffers, so pending
      // output has to be flushed by hand.
      std::fflush(stdout);
      _exit(0);
    }
    if (!listener) {
      std::fprintf(stderr, "[single-instance] %s; running without the hand-over\n", listener.error().c_str());
      return;
    }
    listener_ = std::move(listener).value();
  }

  // The descriptor stays open for the accepting thread, but without the name a newly started
  // program cannot connect, so it claims the socket itself instead of handing over to the process
  // that is ending.
  void before_restart() override { listener_.reset(); }  // removes the socket's name

  void start(App& app) override {
    if (!listener_) return;
    // The callback arrives on the listener's own thread, so the work is passed on through
    // app.on_main. That thread is never joined, so app and this service must outlive it or the
    // captured references dangle.
    listener_->start([&app, this](HandOver h) {
      app.on_main([&app, this, h = std::move(h)] {
        if (callback_) callback_(app, h.argv, h.cwd);
        app.second_launch(h.argv);
      });
    });
  }

 private:
  HandOverCallback callback_;
  // Null when the claim failed and again after before_restart; start then has nothing to do.
  std::unique_ptr<HandOverListener> listener_;
};

// ---------------------------------------------------------------------------

void launch_uri(const std::string& uri, const Resolver& reply) {
  // The launch finishes after this function has returned, so the callback needs its own copy of
  // the resolver on the heap. The unique_ptr in the callback takes that copy over and frees it on
  // both the success and the failure path.
  auto* boxed = new Resolver(reply);
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Resolver> r(static_cast<Resolver*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*r)(true, nullptr);
        } else {
          (*r)(false, Json(std::string("could not open: ") + (error ? error->message : "unknown error")));
          g_clear_error(&error);
        }
      },
      boxed);
}

std::string file_uri(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

// Gives an empty string when the file cannot be queried or has no content type, so callers must
// accept an unknown type.
std::string content_type_of(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  std::string type;
  if (info) {
    if (const char* t = g_file_info_get_content_type(info)) type = t;
    g_object_unref(info);
  }
  g_object_unref(file);
  return type;
}

// The file manager shows the item selected; without one, its folder opens.
void reveal(const std::vector<fs::path>& paths, const Resolver& reply) {
  // One error variable serves both steps: it is set either by the failed bus connection or by the
  // failed call, and is cleared once before the fallback.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const fs::path& p : paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
    // The call takes over the floating parameters, and g_variant_new consumes the builder, so
    // neither is freed here. It blocks the calling thread for at most 3000 milliseconds before the
    // fallback is used.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      reply(true, nullptr);
      return;
    }
  }
  g_clear_error(&error);
  // Only the folder of the first path is opened, even when the paths lie in several folders. The
  // list must not be empty, which the caller checks.
  launch_uri(file_uri(paths.front().parent_path()), reply);
}

// Gives nullopt alike for arguments that are no object, a missing key and a value of another type,
// so a caller cannot tell these apart.
std::optional<std::string> string_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

class Opener final : public Service {
 public:
  std::string name() const override { return "opener"; }
  std::string page_script() const override;

  // Returns true once the command is recognised, even when the reply is a failure, and false for a
  // command it does not know. The reply to a launch can come after the return, from the callback
  // in launch_uri.
  bool call(App&, const std::string& command, const Json& args, const Resolver& reply) override {
    if (command == "open_url") {
      launch_uri(*string_arg(args, "url"), reply);  // the capability check saw the url
      return true;
    }
    if (command == "open_path") {
      fs::path path = *string_arg(args, "path");
      struct stat st {};
      // stat follows symbolic links, so a link is judged by the mode of its target, and a link
      // whose target is gone fails here.
      if (::stat(path.c_str(), &st) != 0) {
        reply(false, Json("could not open " + path.string() + ": no such file or folder"));
        return true;
      }
      // Opening would run it: show it in its folder instead.
      if (is_launcher_file(path.filename().string(), st.st_mode, content_type_of(path))) {
        reveal({path}, reply);
      } else {
        launch_uri(file_uri(path), reply);
      }
      return true;
    }
    if (command == "reveal_item_in_dir") {
      // Entries that are not strings are skipped. The call fails only when nothing is left, which
      // also keeps reveal from taking the front of an empty list.
      std::vector<fs::path> paths;
      if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
        for (const Json& p : args["paths"]) {
          if (p.is_string()) paths.emplace_back(p.get<std::string>());
        }
      }
      if (paths.empty()) {
        reply(false, Json("reveal_item_in_dir: no paths"));
        return true;
      }
      reveal(paths, reply);
      return true;
    }
    return false;
  }
};

// ---------------------------------------------------------------------------

class DialogService final : public Service {
 public:
  std::string name() const override { return "dialog"; }
};

class FileAccess final : public Service {
 public:
  std::string name() const override { return "fs"; }
};

class Process final : public Service {
 public:
  std::string name() const override { return "process"; }
  bool call(App& app, const std::string& command, const Json& args, const Resolver& reply) override {
    if (command == "exit") {
      // The type is tested before the number is read, as value would throw on a mismatch such as
      // text. A code of 3 gives 3; a missing code, the text "3" or 2.5 gives 0.
      int code = args.is_object() && args.value("code", Json(0)).is_number_integer() ? args.value("code", 0) : 0;
      // Replied before the exit is requested, so the answer does not depend on what the exit tears
      // down.
      reply(true, nullptr);
      app.request_exit(code, false);
      return true;
    }
    if (command == "restart") {
      // The window stays when the program to restart into cannot run; the
      // page shows why instead of the user being left with nothing.
      if (Status ok = updater::check_restart_program("/proc/self/exe"); !ok) {
        reply(false, Json(ok.error()));
        return true;
      }
      reply(true, nullptr);
      app.request_exit(0, true);
      return true;
    }
    return false;
  }
};

class Clipboard final : public Service {
 public:
  std::string name() const override { return "clipboard-manager"; }
  bool call(App&, const std::string& command, const Json& args, const Resolver& reply) override {
    if (command != "write_text") return false;
    std::optional<std::string> text = string_arg(args, "text");
    if (!text) {
      reply(false, Json("write_text: missing text"));
      return true;
    }
    // GTK copies the text, so the local string may go away after the call. The length is counted
    // in bytes, not characters.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<int>(text->size()));
    reply(true, nullptr);
    return true;
  }
};

// ---------------------------------------------------------------------------

class DeepLink final : public Service {
 public:
  std::string name() const override { return "deep-link"; }

  // Only kept for now: the schemes needed to recognise a link come from the app's context, which
  // start receives.
  void before_start(const std::vector<std::string>& argv) override { launch_argv_ = argv; }

  void start(App& app) override {
    schemes_ = deep_link_schemes(app.context());
    std::lock_guard lock(mutex_);
    current_ = link_from_launch(launch_argv_, schemes_);
  }

  // A launch without a link leaves the previous one in place. The new link is stored before the
  // event goes out, so a page that asks get_current in response gets this link, and the lock is
  // released first so that such a call cannot block on it.
  void second_launch(App& app, const std::vector<std::string>& argv) override {
    std::optional<std::string> link = link_from_launch(argv, schemes_);
    if (!link) return;
    {
      std::lock_guard lock(mutex_);
      current_ = link;
    }
    (void)app.events().emit("deep-link://new-url", Json::array({*link}));
  }

  bool call(App&, const std::string& command, const Json&, const Resolver& reply) override {
    if (command != "get_current") return false;
    std::lock_guard lock(mutex_);
    // Uses the same one-element array as the event, or null when no link has arrived. Reading does
    // not clear the link, so repeated calls give the same answer.
    reply(true, current_ ? Json::array({*current_}) : Json(nullptr));
    return true;
  }

 private:
  std::vector<std::string> launch_argv_;
  std::vector<std::string> schemes_;
  // Guards current_ alone. schemes_ is filled in start and read without the lock, so start has to
  // finish before second_launch is called.
  std::mutex mutex_;
  std::optional<std::string> current_;
};

}  // namespace

std::string Opener::page_script() const { return link_click_script(); }

std::unique_ptr<Service> single_instance_service(HandOverCallback on_hand_over) {
  return std::make_unique<SingleInstance>(std::move(on_hand_over));
}
std::unique_ptr<Service> opener_service() { return std::make_unique<Opener>(); }
std::unique_ptr<Service> dialog_service() { return std::make_unique<DialogService>(); }
std::unique_ptr<Service> file_access_service() { return std::make_unique<FileAccess>(); }
std::unique_ptr<Service> process_service() { return std::make_unique<Process>(); }
std::unique_ptr<Service> clipboard_service() { return std::make_unique<Clipboard>(); }
std::unique_ptr<Service> deep_link_service() { return std::make_unique<DeepLink>(); }

Status register_deep_link_schemes(const AppContext& context) {
  std::error_code ec;
  // The link gives the absolute path of the running program, so the entry does not depend on the
  // working folder or on how the program was called.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program: " + ec.message());
  fs::path apps = fs::path(g_get_user_data_dir()) / "applications";
  // Folders that already exist are not an error, so ec is set only when the path cannot be made.
  fs::create_directories(apps, ec);
  if (ec) return fail("cannot create " + apps.string() + ": " + ec.message());
  std::string file_name = context.identifier + ".desktop";
  for (const std::string& scheme : deep_link_schemes(context)) {
    std::string text = desktop_entry_text(exe.string(), context.package.product_name, scheme);
    fs::path entry = apps / file_name;
    {
      // The inner block closes the stream, so the entry is written out before xdg-mime is pointed
      // at it.
      std::ofstream out(entry, std::ios::trunc);
      out << text;
      if (!out) return fail("cannot write " + entry.string());
    }
    std::string mime = "x-scheme-handler/" + scheme;
    // The list must end with null. Its pointers refer to local strings, which is enough because
    // g_spawn_sync returns only after the program has ended. For the scheme velkor the type is
    // x-scheme-handler/velkor.
    const char* argv[] = {"xdg-mime", "default", file_name.c_str(), mime.c_str(), nullptr};
    GError* error = nullptr;
    gint status = 0;
    if (!g_spawn_sync(
            nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &status, &error)) {
      std::string message = error ? error->message : "xdg-mime failed";
      g_clear_error(&error);
      return fail(message);
    }
  }
  return {};
}

}  // namespace corvelle::platform
