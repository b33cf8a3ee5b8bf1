/*
 * Runs the updater end to end against a local HTTPS server: a manifest and package are published,
 * checked for, downloaded and installed, and the program behind the `current` link is then run.
 * Each test builds its own Channel, so no installation or served file passes from one test to
 * another. Publishing has to come before check(), which reads the manifest from the server, and
 * the `rid` in its answer is what install and close take. Where the installed version matters, it
 * is judged by the text the program writes when run.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "updater/install_layout.h"
#include "updater/update_fixtures.h"

namespace corvelle::updater {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::TempDir;
using namespace corvelle::updater::testing;

// A per-user installation of 1.0.0, a release key, and an HTTPS server
// that serves the manifest and the packages.
struct Channel {
  // Members are built in this order and destroyed in reverse: the key and the server both live
  // inside `dir`, so it has to be declared before them.
  TempDir dir;
  SigningKey key = make_signing_key(dir / "keys", "release");
  HttpsFileServer server{dir / "server"};
  fs::path installed;

  Channel() {
    write_text(dir / "app/versions/1.0.0/desktop", "#!/bin/sh\necho \"v1 $*\" > \"$UPDATE_MARKER\"\n", true);
    // The link text is relative, so it resolves from the link's own folder and leads to
    // app/versions/1.0.0.
    fs::create_directory_symlink("versions/1.0.0", dir / "app/current");
    installed = dir / "app/versions/1.0.0/desktop";
  }

  // Publishes `version` with a package signed by `signer`, optionally altered after signing.
  void publish(const std::string& version, const SigningKey& signer, bool tamper = false,
               const std::string& scheme = "https") {
    // The text "v" + version is what the packaged program reports once installed, which tells it
    // apart from the initial "v1".
    std::string package = make_package(dir.path(), "desktop", "v" + version);
    write_text(server.www() / ("app-" + version + ".tar.gz"), package);
    // The signature is made over the served file as it stands here, so any alteration has to
    // follow this line.
    std::string signature = sign_file(signer, server.www() / ("app-" + version + ".tar.gz"));
    // The signature keeps covering the shorter bytes, so the download succeeds but verification
    // cannot.
    if (tamper) write_text(server.www() / ("app-" + version + ".tar.gz"), package + "appended");
    std::string url = server.url("app-" + version + ".tar.gz");
    // "https" is five characters, so this swaps the scheme and keeps host, port and path. The
    // manifest itself is still served over HTTPS.
    if (scheme != "https") url.replace(0, 5, scheme);
    Json manifest = {{"version", version},
                     {"notes", "What changed"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"signature", base64(signature)}, {"url", url}}}}}};
    // The manifest has one fixed name, so a later publish() replaces the earlier offer.
    write_text(server.www() / "latest.json", manifest.dump());
  }

  // Every call gives a fresh Updater that holds no update from an earlier check. The CA file is
  // what lets it accept the test server's certificate.
  Updater updater(const std::string& current = "1.0.0") {
    UpdaterSettings s;
    s.endpoint = server.url("latest.json");
    s.public_key = base64(key.public_file_text);
    s.ca_file = server.ca_file().string();
    s.current_version = current;
    s.running_program = installed;
    return Updater(s);
  }

  std::string run_current() {
    fs::path marker = dir / "marker";
    // Without this, a program that failed to start would appear to have run, through the marker of
    // an earlier run.
    fs::remove(marker);
    // The path goes through the `current` link, so this starts whichever version the link leads to
    // now.
    run_shell("UPDATE_MARKER='" + marker.string() + "' '" + (dir / "app/current/desktop").string() + "'");
    return read_text(marker);
  }
};

TEST(Updater, ANewerSignedPackageInstallsWithProgressAndStartsNext) {
  Channel channel;
  channel.publish("1.1.0", channel.key);
  Updater updater = channel.updater();
  Result<Json> update = updater.check();
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->is_object()) << *update;
  EXPECT_EQ((*update)["version"], "1.1.0");
  EXPECT_EQ((*update)["currentVersion"], "1.0.0");
  EXPECT_EQ((*update)["body"], "What changed");
  EXPECT_EQ((*update)["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ((*update)["rawJson"]["version"], "1.1.0");

  std::vector<Json> events;
  Status s = updater.download_and_install((*update)["rid"].get<uint32_t>(), [&](const Json& e) { events.push_back(e); });
  ASSERT_TRUE(s) << s.error();
  // Three is the least a full run can give: Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.back()["event"], "Finished");
  uint64_t total = 0;
  for (const Json& e : events) {
    if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<uint64_t>();
  }
  // Chunk lengths are increments, not running totals, so their sum has to equal the size of the
  // served package.
  EXPECT_EQ(total, fs::file_size(channel.server.www() / "app-1.1.0.tar.gz"));
  EXPECT_EQ(channel.run_current(), "v1.1.0 \n");
}

TEST(Updater, NothingNewerAnswersNothing) {
  Channel channel;
  // None of these is above 1.0.0: "v1.0" is the same version with a prefix and no patch number,
  // and a release candidate sorts before its release.
  for (const char* offered : {"1.0.0", "v1.0", "0.9.9", "1.0.0-rc.1"}) {
    channel.publish(offered, channel.key);
    Result<Json> update = channel.updater().check();
    ASSERT_TRUE(update) << offered << ": " << update.error();
    // Having nothing to offer is a success holding null, which callers can tell from a failed
    // check.
    EXPECT_TRUE(update->is_null()) << offered;
  }
}

TEST(Updater, RefusedPackagesLeaveTheInstallationUntouched) {
  Channel channel;
  // A valid key pair that the updater is not configured with, so the signature is sound but made
  // by the wrong signer.
  SigningKey stranger = make_signing_key(channel.dir / "keys", "stranger");
  struct Case {
    const char* name;
    bool by_stranger;
    bool tamper;
    const char* scheme;
    const char* error;  // of the check, or else of the install
    bool at_check;
  } cases[] = {
      {"tampered package", false, true, "https", "does not match the package", false},
      {"another key", true, false, "https", "signed with another key", false},
      {"plain http package", false, false, "http", "not https", true},
  };
  for (const Case& c : cases) {
    // Each round offers 1.1.0 again, which still counts as newer because the updater is told that
    // 1.0.0 is current.
    channel.publish("1.1.0", c.by_stranger ? stranger : channel.key, c.tamper, c.scheme);
    Updater updater = channel.updater();
    Result<Json> update = updater.check();
    // The package address is already in the manifest, so a plain http one is refused before an
    // update is held. The two signature cases pass the check and fail in the install.
    if (c.at_check) {
      ASSERT_FALSE(update) << c.name;
      EXPECT_NE(update.error().find(c.error), std::string::npos) << c.name << ": " << update.error();
    } else {
      ASSERT_TRUE(update && update->is_object()) << c.name;
      std::vector<std::string> kinds;
      Status s = updater.download_and_install((*update)["rid"].get<uint32_t>(),
                                              [&](const Json& e) { kinds.push_back(e["event"]); });
      ASSERT_FALSE(s) << c.name;
      EXPECT_NE(s.error().find(c.error), std::string::npos) << c.name << ": " << s.error();
      // Progress may have been reported before the refusal, or nothing at all. The empty test also
      // keeps back() from being called on an empty vector.
      EXPECT_TRUE(kinds.empty() || kinds.back() != "Finished") << c.name;
    }
    // Still the initial program: a refused package must not have moved the `current` link.
    EXPECT_EQ(channel.run_current(), "v1 \n") << c.name;
  }
}

TEST(Updater, ChannelsAndHeldUpdatesThatCannotServe) {
  Channel channel;
  channel.publish("1.1.0", channel.key);

  UpdaterSettings none;
  none.current_version = "1.0.0";
  Result<Json> no_channel = Updater(none).check();
  ASSERT_FALSE(no_channel);
  EXPECT_NE(no_channel.error().find("no update channel"), std::string::npos);
  EXPECT_FALSE(Updater(none).has_channel());
  // A key without an endpoint is not enough to make a channel.
  UpdaterSettings key_only = none;
  key_only.public_key = base64(channel.key.public_file_text);
  EXPECT_FALSE(Updater(key_only).has_channel());

  UpdaterSettings plain;
  plain.endpoint = "http://127.0.0.1:1/latest.json";
  plain.public_key = base64(channel.key.public_file_text);
  plain.current_version = "1.0.0";
  // An http endpoint counts as a configured channel; it is check() that refuses it. The expected
  // "only https" text shows that the scheme was the reason, not a failed connection.
  EXPECT_TRUE(Updater(plain).has_channel());
  Result<Json> http = Updater(plain).check();
  ASSERT_FALSE(http);
  EXPECT_NE(http.error().find("only https"), std::string::npos) << http.error();

  // The system's store does not know the test CA.
  UpdaterSettings untrusted;
  // The same endpoint and key that work elsewhere in this test, but with no CA file set.
  untrusted.endpoint = channel.server.url("latest.json");
  untrusted.public_key = plain.public_key;
  untrusted.current_version = "1.0.0";
  EXPECT_FALSE(Updater(untrusted).check());

  Updater updater = channel.updater();
  Result<Json> update = updater.check();
  ASSERT_TRUE(update && update->is_object());
  uint32_t rid = (*update)["rid"].get<uint32_t>();
  EXPECT_FALSE(updater.install(rid));  // not downloaded yet
  // The failed install above leaves the update held, so the first close finds it and the second
  // does not.
  EXPECT_TRUE(updater.close(rid));
  EXPECT_FALSE(updater.close(rid));
  // A closed id stays unusable even though the server still offers the version.
  Status gone = updater.download_and_install(rid, nullptr);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("no update is held"), std::string::npos);

  // A build tree is not an installation: the download verifies, the install refuses.
  UpdaterSettings tree = untrusted;
  // With the CA file set the check succeeds, so the refusal below comes from where the program
  // runs.
  tree.ca_file = channel.server.ca_file().string();
  write_text(channel.dir / "build/desktop", "#!/bin/sh\n", true);
  tree.running_program = channel.dir / "build/desktop";
  Updater from_tree(tree);
  Result<Json> offered = from_tree.check();
  ASSERT_TRUE(offered && offered->is_object());
  Status refused = from_tree.download_and_install((*offered)["rid"].get<uint32_t>(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a per-user installation"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace corvelle::updater
