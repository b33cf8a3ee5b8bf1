/*
 * Tests the commands that store Yjs documents: a log of updates, a snapshot that replaces the log,
 * and a state vector per document. The fixture opens a real index in a temporary vault and sends
 * commands through the dispatcher with JSON arguments, then checks the replies and, by SQL, the
 * stored rows. Covered are the document life cycle, the exact reply text, all-or-nothing batches,
 * epoch and argument errors, independence from index rebuilds, and execution in arrival order.
 * Tests that touch the index directly take its mutex first, as commands may run on another thread.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <random>

#include "dispatch/encode.h"
#include "dispatch/json_text.h"
#include "index/index_commands.h"
#include "index/index_test_support.h"
#include "index/sqlite_stmt.h"

namespace corvelle {
namespace {

using testing::CommandHarness;
using testing::Reply;
using testing::TestVault;

// Numbers as the JSON reader gives them: unsigned.
Json bytes(std::initializer_list<int> b) {
  Json out = Json::array();
  for (int x : b) out.push_back(static_cast<unsigned>(x));
  return out;
}

// The `entries` argument: [[docId, bytes], ...].
Json entries(std::initializer_list<std::pair<const char*, std::initializer_list<int>>> list) {
  Json out = Json::array();
  for (const auto& [doc, b] : list) out.push_back(Json::array({doc, bytes(b)}));
  return out;
}

// Each test gets its own vault and index, opened at epoch 4; tests that pin an epoch pass 4 for a
// match and 3 for a stale one.
class YjsCommands : public ::testing::Test {
 protected:
  YjsCommands() : harness_(table()) {
    harness_.state.vault.root = vault_.root();
    harness_.state.vault.index = std::make_shared<SharedIndex>(vault_.open());
    harness_.state.vault.epoch = 4;
  }
  static const CommandTable& table() {
    // Built on first use and then shared by all tests of the fixture.
    static CommandTable t = [] {
      CommandTable t;
      add_index_commands(t);
      return t;
    }();
    return t;
  }
  // The check does not stop the test: after a failed command the caller still receives the reply's
  // value, usually an error, and its own comparison fails too.
  Json ok(const std::string& command, Json args) {
    Reply r = harness_.call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value.dump();
    return r.value;
  }
  std::string error(const std::string& command, Json args) {
    Reply r = harness_.call(command, std::move(args));
    EXPECT_FALSE(r.ok) << command << " succeeded";
    return r.error();
  }
  std::string sql(const std::string& q) {
    // Held for the whole query because the dispatcher may be using the same connection.
    std::lock_guard lock(harness_.state.vault.index->mutex);
    return testing::query_value(harness_.state.vault.index->index, q);
  }
  // The reply's text exactly as the page receives it.
  std::string sent(const std::string& command, Json args) {
    std::promise<std::string> text;
    harness_.dispatcher.invoke(command, std::move(args), [&](bool ok, Json value) {
      EXPECT_TRUE(ok) << command;
      text.set_value(reply_text(value));
    });
    // Waiting here also keeps the promise alive, since the callback holds it by reference.
    return text.get_future().get();
  }
  TestVault vault_;
  // Declared after vault_, so it is destroyed first, while the vault it works on still exists.
  CommandHarness harness_;
};

TEST_F(YjsCommands, DocumentLifecycle) {
  const Json doc = "doc-1";
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}), Json::parse(R"({"snapshot":null,"updates":[],"updateCount":0})"));
  // The line before compares values; this one pins the text, including the order of the fields.
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}).dump(), R"({"snapshot":null,"updates":[],"updateCount":0})");

  // A state vector saved first makes a row without a snapshot, seq 0.
  EXPECT_EQ(ok("save_yjs_state_vectors", {{"entries", entries({{"doc-1", {9}}})}, {"expectedEpoch", 4u}}),
            Json(nullptr));
  EXPECT_EQ(sql("SELECT seq FROM yjs_snapshot WHERE doc_id = 'doc-1'"), "0");
  // A null epoch and, in the next append, an absent one both mean that the caller pins no vault.
  EXPECT_EQ(ok("append_yjs_update", {{"docId", doc}, {"update", bytes({1, 2})}, {"expectedEpoch", nullptr}}),
            Json(nullptr));
  EXPECT_EQ(ok("append_yjs_update", {{"docId", doc}, {"update", bytes({})}}), Json(nullptr));
  // The empty update is stored and counted like any other, so it returns as [] in its place.
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}).dump(), R"({"snapshot":null,"updates":[[1,2],[]],"updateCount":2})");

  // A snapshot replaces the log; later appends come back in order.
  EXPECT_EQ(ok("save_yjs_snapshot", {{"docId", doc}, {"snapshot", bytes({7, 7})}, {"stateVector", bytes({8})}}),
            Json(nullptr));
  // The snapshot took over the row that the state vector had made and raised its seq from 0 to 1.
  EXPECT_EQ(sql("SELECT seq FROM yjs_snapshot WHERE doc_id = 'doc-1'"), "1");
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}).dump(), R"({"snapshot":[7,7],"updates":[],"updateCount":0})");
  ok("append_yjs_update", {{"docId", doc}, {"update", bytes({3})}});
  ok("append_yjs_update", {{"docId", doc}, {"update", bytes({4})}});
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}).dump(), R"({"snapshot":[7,7],"updates":[[3],[4]],"updateCount":2})");
  EXPECT_NE(sql("SELECT min(created_at) FROM yjs_updates"), "0");

  ok("save_yjs_snapshot", {{"docId", doc}, {"snapshot", bytes({5})}, {"stateVector", bytes({6})}});
  ok("save_yjs_snapshot", {{"docId", doc}, {"snapshot", bytes({5, 5})}, {"stateVector", bytes({6, 6})}});
  // The two snapshots above took seq from 1 to 3, one step each, and the appends in between did
  // not change it.
  EXPECT_EQ(sql("SELECT seq FROM yjs_snapshot WHERE doc_id = 'doc-1'"), "3");

  // A batch over a snapshot changes only the state vector; the same document
  // twice in one batch keeps the later one.
  ok("save_yjs_state_vectors", {{"entries", entries({{"doc-1", {1}}, {"doc-2", {2}}, {"doc-1", {3}}})}});
  EXPECT_EQ(ok("load_yjs_state", {{"docId", doc}}).dump(), R"({"snapshot":[5,5],"updates":[],"updateCount":0})");
  EXPECT_EQ(sql("SELECT seq FROM yjs_snapshot WHERE doc_id = 'doc-1'"), "3");
  // The later [3] won for doc-1, and doc-2 is listed although it has never had a snapshot.
  EXPECT_EQ(ok("list_yjs_state_vectors", Json::object()),
            Json::parse(R"([{"docId":"doc-1","stateVector":[3]},{"docId":"doc-2","stateVector":[2]}])"));
}

// The load writes its answer as text; it must be the text the YjsState
// record serialises to, for every byte value and for empty parts.
TEST_F(YjsCommands, LoadAnswersTheSerialisedRecord) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  auto random_bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  Bytes every_value;
  for (int round = 0; round < 2; ++round) {
    // Two passes from 255 down to 0 give 512 bytes, so numbers of three, two and one digits all
    // occur and each change of width is crossed.
    for (int b = 255; b >= 0; --b) every_value.push_back(static_cast<uint8_t>(b));
  }
  std::vector<Bytes> typing;  // keystroke-sized updates and an empty one
  // Lengths run from 0 to 40 and start over, so updates 0 and 41 are the empty ones.
  for (int k = 0; k < 70; ++k) typing.push_back(random_bytes(k % 41));
  struct Case {
    const char* doc;
    std::optional<Bytes> snapshot;  // none: a row with only a state vector
    std::vector<Bytes> updates;
  };
  const Case cases[] = {
      {"only-updates", std::nullopt, {{0}, {}, {255, 10, 100, 9, 99}}},
      {"only-snapshot", every_value, {}},
      {"empty-snapshot", Bytes{}, {{}}},
      {"typing", every_value, typing},
      {"long-note", random_bytes(300000), {random_bytes(1), random_bytes(4000)}},
  };
  {
    auto& shared = *harness_.state.vault.index;
    // The rows are written by calling the index functions directly, so the lock must be taken
    // here. It is released at the end of this block, before the load commands need the index.
    std::lock_guard lock(shared.mutex);
    for (const Case& c : cases) {
      if (c.snapshot) {
        ASSERT_TRUE(save_yjs_snapshot(shared.index, c.doc, *c.snapshot, {1}));
      } else {
        // A state vector alone creates a row whose snapshot is NULL, which is not the same case as
        // the empty snapshot below it: one must load as null, the other as [].
        ASSERT_TRUE(save_yjs_state_vectors(shared.index, {{c.doc, {1}}}));
      }
      for (const Bytes& u : c.updates) ASSERT_TRUE(append_yjs_update(shared.index, c.doc, u, 1));
    }
  }
  for (const Case& c : cases) {
    Json record;
    // The expected record is built from the original bytes, not from anything read back, so a
    // storage error would show as well.
    record["snapshot"] = c.snapshot ? byte_array(*c.snapshot) : Json(nullptr);
    record["updates"] = Json::array();
    for (const Bytes& u : c.updates) record["updates"].push_back(byte_array(u));
    record["updateCount"] = c.updates.size();
    EXPECT_EQ(sent("load_yjs_state", {{"docId", c.doc}}), record.dump()) << c.doc;
  }
  // These literals do not depend on byte_array or dump, and so would catch a mistake shared by
  // both sides of the comparison above.
  EXPECT_EQ(sent("load_yjs_state", {{"docId", "only-updates"}}),
            R"({"snapshot":null,"updates":[[0],[],[255,10,100,9,99]],"updateCount":3})");
  EXPECT_EQ(sent("load_yjs_state", {{"docId", "empty-snapshot"}}), R"({"snapshot":[],"updates":[[]],"updateCount":1})");
  EXPECT_EQ(sent("load_yjs_state", {{"docId", "never-stored"}}), R"({"snapshot":null,"updates":[],"updateCount":0})");
}

TEST_F(YjsCommands, StateVectorListSkipsRowsWithout) {
  EXPECT_EQ(ok("list_yjs_state_vectors", Json::object()), Json::array());
  // Written by SQL to get a row that has a snapshot but a NULL state vector.
  sql("INSERT INTO yjs_snapshot (doc_id, snapshot, state_vector, seq) VALUES ('x', x'01', NULL, 1)");
  EXPECT_EQ(ok("list_yjs_state_vectors", {{"expectedEpoch", 4u}}), Json::array());
}

TEST_F(YjsCommands, FailingBatchEntryKeepsNoneOfTheBatch) {
  ok("save_yjs_state_vectors", {{"entries", entries({{"a", {1}}})}});
  // Makes the insert of one document fail with a known message. It watches yjs_snapshot alone, so
  // appending an update for "bad" still works further down.
  sql("CREATE TEMP TRIGGER no_bad BEFORE INSERT ON main.yjs_snapshot WHEN NEW.doc_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The failing entry stands in the middle: "a" was already given [2] when "bad" is refused.
  // Finding [1] afterwards shows that the earlier write was rolled back, and the absence of "c"
  // that nothing after it was kept.
  EXPECT_EQ(error("save_yjs_state_vectors", {{"entries", entries({{"a", {2}}, {"bad", {1}}, {"c", {3}}})}}), "refused");
  EXPECT_EQ(ok("list_yjs_state_vectors", Json::object()), Json::parse(R"([{"docId":"a","stateVector":[1]}])"));
  // A failing snapshot keeps the log.
  ok("append_yjs_update", {{"docId", "bad"}, {"update", bytes({1})}});
  EXPECT_EQ(error("save_yjs_snapshot", {{"docId", "bad"}, {"snapshot", bytes({1})}, {"stateVector", bytes({1})}}),
            "refused");
  // Saving a snapshot also clears the log; the count of 1 shows that the refused save left the
  // update in place.
  EXPECT_EQ(ok("load_yjs_state", {{"docId", "bad"}})["updateCount"], 1);
}

TEST_F(YjsCommands, EpochAndVaultChecks) {
  const std::string stale = "vault-mismatch: caller pinned vault epoch 3, but epoch 4 is open";
  // Even a batch with nothing to write must have its epoch checked.
  EXPECT_EQ(error("save_yjs_state_vectors", {{"entries", Json::array()}, {"expectedEpoch", 3u}}), stale);
  EXPECT_EQ(ok("save_yjs_state_vectors", {{"entries", Json::array()}, {"expectedEpoch", 4u}}), Json(nullptr));
  EXPECT_EQ(sql("SELECT count(*) FROM yjs_snapshot"), "0");
  EXPECT_EQ(error("load_yjs_state", {{"docId", "d"}, {"expectedEpoch", 3u}}), stale);
  EXPECT_EQ(error("append_yjs_update", {{"docId", "d"}, {"update", bytes({1})}, {"expectedEpoch", 3u}}), stale);
  // Shows that the stale append was refused before it stored anything, not merely reported as an
  // error.
  EXPECT_EQ(sql("SELECT count(*) FROM yjs_updates"), "0");

  // A default session stands for the state in which no vault has been opened. The null epoch used
  // below makes sure the answer is about the vault and not about a mismatch.
  harness_.state.vault = VaultSession{};
  for (const char* command : {"load_yjs_state", "list_yjs_state_vectors"}) {
    EXPECT_EQ(error(command, {{"docId", "d"}, {"expectedEpoch", nullptr}}), "no vault is open");
  }
}

TEST_F(YjsCommands, MalformedArgumentsFailBeforeTheGuard) {
  harness_.state.vault = VaultSession{};  // the guard would fail too; the argument error comes first
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The messages separate two kinds of mistake: 256 and -1 are integers outside the range of a
  // byte and give "invalid value", while 1.5 or a string is the wrong kind of data and gives
  // "invalid type". Tuples of one and three elements check both sides of the required length.
  const Case cases[] = {
      {"append_yjs_update", R"({"docId":"d","update":[256]})",
       "invalid args `update` for command `append_yjs_update`: invalid value: integer `256`, expected u8"},
      {"append_yjs_update", R"({"docId":"d","update":[-1]})",
       "invalid args `update` for command `append_yjs_update`: invalid value: integer `-1`, expected u8"},
      {"append_yjs_update", R"({"docId":"d","update":[1.5]})",
       "invalid args `update` for command `append_yjs_update`: invalid type: floating point `1.5`, expected u8"},
      {"append_yjs_update", R"({"docId":"d","update":"x"})",
       "invalid args `update` for command `append_yjs_update`: invalid type: string \"x\", expected a sequence"},
      {"append_yjs_update", R"({"update":[1]})",
       "invalid args `docId` for command `append_yjs_update`: command append_yjs_update missing required key docId"},
      {"save_yjs_snapshot", R"({"docId":"d","snapshot":[1]})",
       "invalid args `stateVector` for command `save_yjs_snapshot`: command save_yjs_snapshot missing required key "
       "stateVector"},
      {"save_yjs_state_vectors", R"({"entries":[["d"]]})",
       "invalid args `entries` for command `save_yjs_state_vectors`: invalid length 1, expected a tuple of size 2"},
      {"save_yjs_state_vectors", R"({"entries":[["d",[1],[2]]]})",
       "invalid args `entries` for command `save_yjs_state_vectors`: invalid length 3, expected a tuple of size 2"},
      {"save_yjs_state_vectors", R"({"entries":[{"docId":"d","stateVector":[1]}]})",
       "invalid args `entries` for command `save_yjs_state_vectors`: invalid type: map, expected a tuple of size 2"},
      {"save_yjs_state_vectors", R"({"entries":[[1,[1]]]})",
       "invalid args `entries` for command `save_yjs_state_vectors`: invalid type: integer `1`, expected a string"},
      {"load_yjs_state", R"({"docId":"d","expectedEpoch":-1})",
       "invalid args `expectedEpoch` for command `load_yjs_state`: invalid value: integer `-1`, expected u64"},
  };
  // Compares the whole message, so any change of wording in the argument reader fails here.
  for (const Case& c : cases) EXPECT_EQ(error(c.command, Json::parse(c.args)), c.error) << c.args;
}

TEST_F(YjsCommands, IndexRebuildLeavesDocumentsAlone) {
  ok("append_yjs_update", {{"docId", "d"}, {"update", bytes({1})}});
  ok("save_yjs_state_vectors", {{"entries", entries({{"e", {2}}})}});
  // A note to index, so that the rebuild and the removal below have real work to do.
  vault_.write("n.md", "x");
  {
    auto& shared = *harness_.state.vault.index;
    std::lock_guard lock(shared.mutex);
    ASSERT_TRUE(rebuild(shared.index, vault_.root()));
    // Taking a path out of the index is tested along with the rebuild, since either could delete
    // too much.
    ASSERT_TRUE(remove_indexed_path(shared.index, vault_.root(), vault_ / "n.md"));
  }
  // The one update and the one state vector row stored at the start are both still there.
  EXPECT_EQ(sql("SELECT count(*) FROM yjs_updates"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM yjs_snapshot"), "1");
}

// Appends are not awaited by the front end, so appends and snapshots arrive
// interleaved. With the index busy while they arrive, each must still run in
// arrival order: a snapshot drops exactly the updates that arrived before it.
TEST_F(YjsCommands, AppendsAndSnapshotsRunInArrivalOrder) {
  std::mt19937 rng(7);
  std::vector<int> expected_updates;  // what a load must return at the end
  // -1 means that no snapshot has been sent yet, in which case the load must answer null.
  int expected_snapshot = -1;
  std::mutex m;
  std::condition_variable cv;
  int answered = 0, failed = 0;
  auto count = [&](bool ok, Json) {
    // Replies may arrive on another thread while this one waits, so both counters are guarded by
    // m.
    std::lock_guard lock(m);
    ++answered;
    if (!ok) ++failed;
    cv.notify_all();
  };
  int sent = 0;
  {
    // While this is held, no command can get at the index, so they queue up behind it. The loop
    // can finish only because invoke returns without waiting for the command; the end of the block
    // lets them run.
    std::unique_lock busy(harness_.state.vault.index->mutex);  // as a long watcher batch would
    for (int i = 0; i < 300; ++i, ++sent) {
      if (rng() % 5 == 0) {
        harness_.dispatcher.invoke(
            "save_yjs_snapshot", {{"docId", "doc"}, {"snapshot", bytes({i % 256})}, {"stateVector", bytes({})}}, count);
        // Follows what the store should do: appends 0 and 1, a snapshot 2 and an append 3 must
        // leave snapshot [2] and updates [[3]]. A command run out of order would lose an update or
        // keep one too many.
        expected_snapshot = i % 256;
        expected_updates.clear();
      } else {
        // The value is the command's position modulo 256, to fit a byte, so a misplaced update can
        // be recognised by its number.
        harness_.dispatcher.invoke("append_yjs_update", {{"docId", "doc"}, {"update", bytes({i % 256})}}, count);
        expected_updates.push_back(i % 256);
      }
    }
  }
  {
    std::unique_lock lock(m);
    // The time limit turns a lost reply into a failure instead of a test that never ends. All
    // replies must be in before the load, or it could be compared too early.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered == sent; }));
    EXPECT_EQ(failed, 0);
  }
  Json state = ok("load_yjs_state", {{"docId", "doc"}});
  Json want_updates = Json::array();
  // Each update was a single byte, so each expected entry is an array of one number.
  for (int u : expected_updates) want_updates.push_back(bytes({u}));
  EXPECT_EQ(state["snapshot"], expected_snapshot < 0 ? Json(nullptr) : bytes({expected_snapshot}));
  EXPECT_EQ(state["updates"], want_updates);
}

}  // namespace
}  // namespace corvelle
