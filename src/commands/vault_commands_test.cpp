/*
 * Drives the vault commands through the command harness and checks the replies together with what
 * an opening leaves behind: the epoch, the announcements, the recorded settings, the `current`
 * link and the vault's settings file. Reading a note with a pinned epoch serves as the probe for
 * which vault is installed. The fixtures build on one another, adding a stored vaults root or an
 * opened vault to the common base. The last tests hold back chosen events to stop an opening or a
 * watch halfway and look at the state in between.
 */
#include "commands/vault_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "commands/app_config.h"
#include "commands/vault_test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::Reply;
using testing::ScopedEnv;
using testing::write_text;

// The same shape is expected as the reply to an opening and as the payload of "vault-opened".
Json info(const fs::path& path, const std::string& name, uint64_t epoch) {
  return Json{{"path", path.string()}, {"name", name}, {"epoch", epoch}};
}

// Helpers for looking at the installed vault from outside. opened_events keeps the order of the
// announcements and skips other events, such as those of the watcher.
class VaultCommands : public testing::VaultTest {
 protected:
  std::vector<Json> opened_events() {
    std::vector<Json> out;
    for (const auto& e : h_.events.events()) {
      if (e.name == "vault-opened") out.push_back(e.payload);
    }
    return out;
  }
  // A null epoch means the caller pins nothing and takes whichever vault is open.
  Reply read_pinned(Json epoch) { return h_.call("read_note", {{"path", "a.md"}, {"expectedEpoch", epoch}}); }
};

TEST_F(VaultCommands, BeforeAnyOpening) {
  EXPECT_EQ(epoch(), 0u);
  // The pin is compared before the vault is looked for: 0 matches the initial epoch and gets as
  // far as finding no vault, while 3 is already refused as a mismatch.
  EXPECT_EQ(read_pinned(nullptr).error(), "no vault is open");
  EXPECT_EQ(read_pinned(0u).error(), "no vault is open");
  EXPECT_EQ(h_.call("get_vault_config", {{"expectedEpoch", 3u}}).error(),
            "vault-mismatch: caller pinned vault epoch 3, but epoch 0 is open");
}

TEST_F(VaultCommands, EachOpeningIsANewEpochEvenForTheSameFolder) {
  write_text(vault_ / "a.md", "# A\n");
  EXPECT_EQ(open(vault_).value, info(vault_, "Vault", 1));
  EXPECT_TRUE(note_id("a.md"));  // brought up to date before it is installed
  EXPECT_EQ(open(vault_).value, info(vault_, "Vault", 2));
  EXPECT_EQ(epoch(), 2u);
  // Opening the same folder again is announced again, with the new epoch.
  EXPECT_EQ(opened_events(), (std::vector<Json>{info(vault_, "Vault", 1), info(vault_, "Vault", 2)}));
  EXPECT_EQ(read_pinned(1u).error(), "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open");
  EXPECT_EQ(read_pinned(2u).value, "# A\n");
  EXPECT_EQ(read_pinned(nullptr).value, "# A\n");

  AppConfig config = load_app_config();
  EXPECT_EQ(config.last_vault, vault_.string());
  // Two openings of one folder leave a single recent entry.
  ASSERT_EQ(config.recent_vaults.size(), 1u);
  EXPECT_EQ(config.recent_vaults[0].name, "Vault");
  EXPECT_TRUE(h_.scopes.allows(vault_ / "a.md"));
}

TEST_F(VaultCommands, FailedOpeningLeavesThePreviousVaultInPlace) {
  write_text(vault_ / "a.md", "# A\n");
  ASSERT_TRUE(open(vault_).ok);
  write_text(tmp_ / "file", "x");
  fs::path broken = tmp_ / "Broken";
  // This path is a folder and passes the first check, so the opening gets further than the other
  // two before it fails.
  write_text(broken / ".context", "a file where the index folder goes");
  const std::pair<fs::path, std::string> cases[] = {
      {tmp_ / "file", "selected path is not a folder"},
      {tmp_ / "missing", "selected path is not a folder"},
      {broken, ""},  // the index's own error
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    Reply r = h_.call("open_vault", {{"path", path.string()}});
    EXPECT_FALSE(r.ok);
    if (!error.empty()) {
      EXPECT_EQ(r.error(), error);
    }
    // Checked after each failure: the epoch has not moved and the first vault still answers under
    // its old pin.
    EXPECT_EQ(epoch(), 1u);
    EXPECT_EQ(read_pinned(1u).value, "# A\n");
  }
  EXPECT_EQ(opened_events().size(), 1u);
  EXPECT_EQ(load_app_config().last_vault, vault_.string());
}

TEST_F(VaultCommands, SettingsSaveFailureReportsButTheVaultIsInstalled) {
  write_text(vault_ / "a.md", "# A\n");
  // A folder in the place of the temporary file makes saving the settings fail, while the vault
  // itself can be opened.
  fs::create_directories(tmp_ / "config/pro.karrowind.velkor/.config.json.tmp");
  // The vault is installed before it is recorded, and recorded before it is announced. The error
  // therefore comes back with epoch 1 in force and no event sent.
  EXPECT_EQ(open(vault_).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(opened_events().empty());
  EXPECT_EQ(epoch(), 1u);
  EXPECT_EQ(read_pinned(1u).value, "# A\n");
}

TEST_F(VaultCommands, EmitFailureIsTheErrorAfterTheOpeningIsRecorded) {
  h_.events.fail_with = "window is gone";
  // Announcing is the last step, so its failure undoes neither the installation nor the recorded
  // last vault.
  EXPECT_EQ(open(vault_).error(), "window is gone");
  EXPECT_EQ(epoch(), 1u);
  EXPECT_EQ(load_app_config().last_vault, vault_.string());
}

TEST_F(VaultCommands, CreateVaultTrimsAndRefuses) {
  fs::path parent = tmp_ / "new/parent";  // need not exist
  // The no-break space is trimmed along with the ordinary ones, and the space inside the name
  // stays.
  EXPECT_EQ(h_.call("create_vault", {{"parent", parent.string()}, {"name", " \u00a0Team Notes  "}}).value,
            info(parent / "Team Notes", "Team Notes", 1));
  // The command makes just the vault folder; .context comes from the opening, so finding it shows
  // that the activation ran.
  EXPECT_TRUE(fs::is_directory(parent / "Team Notes/.context"));

  write_text(parent / "taken-file", "");
  // The target does not exist, so a check that followed links would take the name for free.
  fs::create_symlink(tmp_ / "nowhere", parent / "taken-link");
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid vault name"},
      {"   ", "invalid vault name"},
      {".", "invalid vault name"},
      {" .. ", "invalid vault name"},
      {"a/b", "invalid vault name"},
      {"a\\b", "invalid vault name"},
      {"Team Notes", "a folder with that name already exists"},
      {"taken-file", "a folder with that name already exists"},
      {"taken-link", "a folder with that name already exists"},
  };
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(h_.call("create_vault", {{"parent", parent.string()}, {"name", name}}).error(), error) << name;
  }
  // The name is fine and nothing is found at the path, so the error comes from creating a folder
  // below a file.
  EXPECT_EQ(h_.call("create_vault", {{"parent", (parent / "taken-file").string()}, {"name", "x"}}).error(),
            "Not a directory (os error 20)");
  EXPECT_EQ(epoch(), 1u);
}

TEST_F(VaultCommands, PickVault) {
  // No value stands for a dialog the user cancelled.
  h_.dialogs.paths = {std::nullopt};
  EXPECT_EQ(h_.call("pick_vault").value, Json(nullptr));
  EXPECT_EQ(epoch(), 0u);
  EXPECT_TRUE(opened_events().empty());
  fs::create_directories(vault_);
  h_.dialogs.paths = {vault_};
  EXPECT_EQ(h_.call("pick_vault").value, info(vault_, "Vault", 1));
}

// Stores a vaults root in the settings first, since open_vault_in_root leaves the link alone
// without one.
class CurrentLink : public VaultCommands {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    AppConfig c;
    c.vaults_root = root_.string();
    ASSERT_TRUE(save_app_config(c));
  }
  Reply open_in_root(const fs::path& path, bool create) {
    return h_.call("open_vault_in_root", {{"path", path.string()}, {"create", create}});
  }
  // Must be declared before link_, whose initialiser uses it.
  fs::path root_ = tmp_ / "Root";
  fs::path link_ = root_ / "current";
};

TEST_F(CurrentLink, MissingOrUncreatableFolderTouchesNoLink) {
  EXPECT_EQ(open_in_root(root_ / "Team", false).error(), "vault folder not found: " + (root_ / "Team").string());
  write_text(root_ / "file", "");
  EXPECT_EQ(open_in_root(root_ / "file/Team", true).error(), "Not a directory (os error 20)");
  // Asks about the link itself; following it would miss a link whose target does not exist.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  EXPECT_EQ(epoch(), 0u);
}

TEST_F(CurrentLink, CreatedAndPointedAtThePathAsGiven) {
  // Joining paths keeps the "." element, and paths are compared element by element, so a link to
  // the shortened path would fail the comparison below.
  fs::path as_given = root_ / "." / "Team";
  EXPECT_EQ(open_in_root(as_given, true).value["epoch"], 1);
  EXPECT_TRUE(fs::is_directory(root_ / "Team"));
  EXPECT_EQ(fs::read_symlink(link_), as_given);

  // A link to another vault is replaced, never followed.
  write_text(root_ / "Team/keep.md", "keep");
  ASSERT_TRUE(open_in_root(root_ / "Other", true).ok);
  EXPECT_EQ(fs::read_symlink(link_), root_ / "Other");
  EXPECT_EQ(read_text(root_ / "Team/keep.md"), "keep");
}

TEST_F(CurrentLink, RealFolderIsLeftAlone) {
  // Writing a file below it makes `current` a real folder.
  write_text(link_ / "inside.md", "mine");
  ::testing::internal::CaptureStderr();
  // The trouble with the link goes to stderr only, so the opening itself must still succeed.
  Reply r = open_in_root(root_ / "Team", true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.ok);
  EXPECT_NE(err.find("[vault] `current` is not a symlink; leaving it in place\n"), std::string::npos);
  EXPECT_EQ(read_text(link_ / "inside.md"), "mine");
}

TEST_F(CurrentLink, NoStoredRootNoLink) {
  // Overwrites the settings from SetUp with ones that hold no vaults root.
  ASSERT_TRUE(save_app_config(AppConfig{}));
  EXPECT_TRUE(open_in_root(root_ / "Team", true).ok);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(CurrentLink, LinkIsUpdatedEvenWhenTheOpeningFails) {
  write_text(root_ / "Broken/.context", "not a folder");
  // Broken exists and passes the folder check, so the link is moved before its .context file makes
  // the opening fail.
  EXPECT_FALSE(open_in_root(root_ / "Broken", false).ok);
  EXPECT_EQ(fs::read_symlink(link_), root_ / "Broken");
}

// Starts with the vault open at epoch 1, the value the pinned calls below rely on.
class VaultConfig : public VaultCommands {
 protected:
  void SetUp() override { open_vault_or_fail(); }
  fs::path file() { return vault_ / ".context/config.json"; }
};

TEST_F(VaultConfig, StoredByteForByteUnderTheEpoch) {
  EXPECT_EQ(h_.call("get_vault_config", {{"expectedEpoch", 1u}}).value, Json(nullptr));
  // Spacing, the line break inside, the closing CRLF and the accented letter would not all survive
  // parsing and writing out again.
  const std::string text = "{\"serverVaultId\": \"v\u00e9\",\n \"docs\": {}}\r\n";
  EXPECT_EQ(h_.call("set_vault_config", {{"content", text}, {"expectedEpoch", 1u}}).value, Json(nullptr));
  EXPECT_EQ(read_text(file()), text);
  EXPECT_EQ(h_.call("get_vault_config", {{"expectedEpoch", 1u}}).value, text);
  // Openings count from 1, so 0 is a stale pin here. The call must be refused before the file is
  // touched, which the next read confirms.
  EXPECT_EQ(h_.call("set_vault_config", {{"content", "stale"}, {"expectedEpoch", 0u}}).error(),
            "vault-mismatch: caller pinned vault epoch 0, but epoch 1 is open");
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(VaultConfig, SettingsFolderIsMadeAgain) {
  // The folder came with the opening, so the command has to create it again before it can write.
  fs::remove_all(vault_ / ".context");
  EXPECT_TRUE(h_.call("set_vault_config", {{"content", "{}"}}).ok);
  EXPECT_EQ(read_text(file()), "{}");
}

TEST_F(VaultConfig, ReadAndWriteFailures) {
  // C3 announces a two-byte character, but 28 is no continuation byte.
  write_text(file(), "\xC3\x28");
  EXPECT_EQ(h_.call("get_vault_config").error(), "stream did not contain valid UTF-8");
  fs::remove(file());
  write_text(file() / "held", "");  // a folder where the file goes
  // Only a file that is not there reads as null; other read errors are passed on.
  EXPECT_EQ(h_.call("get_vault_config").error(), "Is a directory (os error 21)");
  EXPECT_EQ(h_.call("set_vault_config", {{"content", "{}"}}).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(file() / "held"));
  // A failed replacement must not leave its temporary file behind.
  EXPECT_FALSE(fs::exists(vault_ / ".context/.config.json.tmp"));
}

// Events pass through, except the ones `hold` picks, which wait until
// release() and are recorded when they go through.
class GateEvents : public EventSink {
 public:
  // Set before the sink is handed to the application, since emit reads it from other threads. It
  // is called with the mutex held, so it must not call back into the gate.
  std::function<bool(std::string_view, const Json&)> hold;

  // Waiting gives up the mutex, so other events can pass and the test can call events() or
  // release() while one is held. A held event is recorded after those that passed meanwhile.
  Status emit(std::string_view event, const Json& payload) override {
    std::unique_lock lock(mutex_);
    if (!released_ && hold && hold(event, payload)) {
      ++held_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    }
    events_.push_back({std::string(event), payload});
    return {};
  }
  // False after ten seconds, so a missing event fails the test where it would otherwise hang.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return held_ > 0; });
  }
  // Opens the gate for good: later events pass even if hold would pick them.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<testing::EmittedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Counts up and is not lowered on release, so wait_until_held also succeeds after the event has
  // gone through.
  int held_ = 0;
  bool released_ = false;
  std::vector<testing::EmittedEvent> events_;
};

// Starts a command without waiting for its reply. The promise is shared with the callback because
// the reply may come after this function has returned, and because a promise cannot be copied.
std::future<Reply> invoke(testing::CommandHarness& h, const std::string& command, Json args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  h.dispatcher.invoke(command, std::move(args), [promise](bool ok, Json value) {
    promise->set_value(Reply{ok, std::move(value)});
  });
  return future;
}

TEST_F(VaultCommands, OpeningsRunOneAtATimeInOrder) {
  GateEvents gate;
  // Stops the first opening in its last step, where it still holds the lock that keeps openings
  // apart.
  gate.hold = [](std::string_view e, const Json& p) { return e == "vault-opened" && p["epoch"] == 1; };
  h_.app.events = &gate;
  fs::path first = tmp_ / "First", second = tmp_ / "Second";
  fs::create_directories(first);
  fs::create_directories(second);

  auto a = invoke(h_, "open_vault", {{"path", first.string()}});
  ASSERT_TRUE(gate.wait_until_held());
  auto b = invoke(h_, "open_vault", {{"path", second.string()}});
  // The second opening waits for the first to finish announcing itself.
  bool second_waited = b.wait_for(500ms) == std::future_status::timeout;
  // Released before the results are checked, so both openings can finish whichever way the wait
  // went.
  gate.release();
  EXPECT_TRUE(second_waited);
  EXPECT_EQ(a.get().value, info(first, "First", 1));
  EXPECT_EQ(b.get().value, info(second, "Second", 2));

  std::vector<Json> announced;
  for (const auto& e : gate.events()) {
    if (e.name == "vault-opened") announced.push_back(e.payload);
  }
  EXPECT_EQ(announced, (std::vector<Json>{info(first, "First", 1), info(second, "Second", 2)}));
  AppConfig config = load_app_config();
  EXPECT_EQ(config.last_vault, second.string());
  ASSERT_EQ(config.recent_vaults.size(), 2u);
  // The latest opening stands first in the recent list.
  EXPECT_EQ(config.recent_vaults[0].path, second.string());
}

TEST_F(VaultCommands, OldWatchEndsOutsideTheVaultLockBeforeTheNewVaultIsAnnounced) {
  GateEvents gate;
  // Blocks the watch of the first vault inside its own report, so ending that watch has to wait
  // for the gate.
  gate.hold = [](std::string_view e, const Json&) { return e == "files-changed"; };
  h_.app.events = &gate;
  fs::path first = tmp_ / "First", second = tmp_ / "Second";
  ASSERT_TRUE(open(first).ok);
  fs::create_directories(second);

  // The first vault's watch is in the middle of reporting a change.
  write_text(first / "new.md", "# new\n");
  ASSERT_TRUE(gate.wait_until_held());
  auto b = invoke(h_, "open_vault", {{"path", second.string()}});

  // The second vault gets installed meanwhile, and the vault lock stays free
  // while the old watch winds down ...
  auto installed = std::async(std::launch::async, [&] {
    while (epoch() != 2) std::this_thread::sleep_for(5ms);
  });
  bool lock_free = installed.wait_for(10s) == std::future_status::ready;
  // ... but it is announced only once the old watch has ended.
  std::this_thread::sleep_for(100ms);
  size_t announced_early = 0;
  // Adds one for each announcement of epoch 2 seen while the old watch is still held up.
  for (const auto& e : gate.events()) announced_early += e.name == "vault-opened" && e.payload["epoch"] == 2;
  gate.release();
  EXPECT_TRUE(lock_free);
  EXPECT_EQ(announced_early, 0u);
  EXPECT_EQ(b.get().value, info(second, "Second", 2));
  // Once the second opening has replied the epoch is 2, so the polling thread ends even if the
  // wait above ran out.
  installed.wait();

  std::vector<std::string> order;
  // Name and payload become one text, so a path of the first vault can be found wherever it stands
  // in an event.
  for (const auto& e : gate.events()) order.push_back(e.name + " " + e.payload.dump());
  auto opened_second = std::find(order.begin(), order.end(), "vault-opened " + info(second, "Second", 2).dump());
  ASSERT_NE(opened_second, order.end());
  // From the second announcement on, no event may mention the first folder or its changed note;
  // earlier ones may.
  for (auto it = opened_second; it != order.end(); ++it) {
    EXPECT_EQ(it->find(first.string()), std::string::npos) << *it;
    EXPECT_EQ(it->find("new.md"), std::string::npos) << *it;
  }
}

}  // namespace
}  // namespace corvelle
