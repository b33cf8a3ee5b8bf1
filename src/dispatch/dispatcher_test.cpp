/*
 * Drives the dispatcher with tables of small probe commands and compares the answers with exact
 * results and error texts. The first test sends a list of requests through CommandHarness. The
 * following ones build a Dispatcher over their own state, app and runtime to check when and where
 * an answer comes: on which thread, in which order, or not at all. The last test calls
 * decode_bytes directly to compare the bytes themselves.
 */
#include "dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "dispatch/decode.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

using testing::CommandHarness;

// A table of probes: each echoes what it decoded, so the test sees exactly
// what the dispatcher handed the body.
CommandTable probe_table(std::atomic<int>* body_runs) {
  // Only "pinned" and "write" count their runs, and they do so after decoding, so a rejected
  // argument leaves the counter alone. The pointer may be null as long as neither body gets that
  // far.
  CommandTable t;
  t.add("pinned", CommandKind::Async, [body_runs](const Args& a, CommandContext&) -> Result<Json> {
    auto epoch = a.expected_epoch();
    if (!epoch) return std::move(epoch).take_error();
    ++*body_runs;
    return *epoch ? Json(**epoch) : Json("unpinned");
  });
  t.add("write", CommandKind::Async, [body_runs](const Args& a, CommandContext&) -> Result<Json> {
    auto path = a.required<std::string>("path");
    if (!path) return std::move(path).take_error();
    auto content = a.required<std::string>("content");
    if (!content) return std::move(content).take_error();
    ++*body_runs;
    return Json(*path + ":" + *content);
  });
  t.add("bytes", CommandKind::Sync, [](const Args& a, CommandContext&) -> Result<Json> {
    auto b = a.required<std::vector<uint8_t>>("bytes");
    if (!b) return std::move(b).take_error();
    // Answers with the length alone, so the requests below check how many bytes were decoded but
    // not their values.
    return Json(b->size());
  });
  t.add("flag", CommandKind::Sync, [](const Args& a, CommandContext&) -> Result<Json> {
    auto b = a.required<bool>("create");
    if (!b) return std::move(b).take_error();
    return Json(*b);
  });
  t.add("boom", CommandKind::Sync, [](const Args&, CommandContext&) -> Result<Json> { return fail("it broke"); });
  return t;
}

// One request and its expected answer; `ok` decides whether `answer` is parsed as JSON or compared
// as plain error text.
struct Case {
  const char* command;
  const char* args;
  bool ok;
  const char* answer;  // the result as JSON text, or the exact error text
};

TEST(Dispatcher, DecodesArgumentsStrictly) {
  std::atomic<int> runs = 0;
  CommandTable table = probe_table(&runs);
  CommandHarness h(table);
  // The rows cover absent, null, mistyped and out-of-range arguments, keys that no body reads,
  // both forms of bytes, and names that differ from a registered one by case or a trailing space.
  const Case cases[] = {
      {"pinned", R"({})", true, R"("unpinned")"},
      {"pinned", R"({"expectedEpoch": null})", true, R"("unpinned")"},
      {"pinned", R"({"expectedEpoch": 3})", true, "3"},
      {"pinned", R"({"expectedEpoch": 18446744073709551615})", true, "18446744073709551615"},
      {"pinned", R"({"expectedEpoch": -1})", false,
       "invalid args `expectedEpoch` for command `pinned`: invalid value: integer `-1`, expected u64"},
      {"pinned", R"({"expectedEpoch": 1.5})", false,
       "invalid args `expectedEpoch` for command `pinned`: invalid type: floating point `1.5`, expected u64"},
      {"pinned", R"({"expectedEpoch": "3"})", false,
       "invalid args `expectedEpoch` for command `pinned`: invalid type: string \"3\", expected u64"},
      {"write", R"({"path": "a.md"})", false,
       "invalid args `content` for command `write`: command write missing required key content"},
      {"write", R"({"path": null, "content": "x"})", false,
       "invalid args `path` for command `write`: invalid type: null, expected a string"},
      {"write", R"({"path": 5, "content": "x"})", false,
       "invalid args `path` for command `write`: invalid type: integer `5`, expected a string"},
      {"write", R"({"path": "a.md", "content": "x", "expectedEpoch": 9, "extra": [1]})", true, R"("a.md:x")"},
      {"write", R"(null)", false, "invalid args `path` for command `write`: command write missing required key path"},
      {"bytes", R"({"bytes": [0, 255, 7]})", true, "3"},
      {"bytes", R"({"bytes": [0, 256]})", false,
       "invalid args `bytes` for command `bytes`: invalid value: integer `256`, expected u8"},
      {"bytes", R"({"bytes": [-1]})", false,
       "invalid args `bytes` for command `bytes`: invalid value: integer `-1`, expected u8"},
      {"bytes", R"({"bytes": [1.0]})", false,
       "invalid args `bytes` for command `bytes`: invalid type: floating point `1.0`, expected u8"},
      {"bytes", R"({"bytes": {"base64": "AP8H"}})", true, "3"},
      {"bytes", R"({"bytes": {"base64": "AAE="}})", true, "2"},
      {"bytes", R"({"bytes": {"base64": "AA=="}})", true, "1"},
      {"bytes", R"({"bytes": {"base64": ""}})", true, "0"},
      {"bytes", R"({"bytes": {"base64": "AAE"}})", false,
       "invalid args `bytes` for command `bytes`: invalid value: base64 text with a character outside the alphabet or a wrong length"},
      {"bytes", R"({"bytes": {"base64": "AA-B"}})", false,
       "invalid args `bytes` for command `bytes`: invalid value: base64 text with a character outside the alphabet or a wrong length"},
      {"bytes", R"({"bytes": {"base64": 5}})", false,
       "invalid args `bytes` for command `bytes`: invalid type: integer `5`, expected base64 text"},
      {"bytes", R"({"bytes": {"base64": "AA==", "more": 1}})", false,
       "invalid args `bytes` for command `bytes`: invalid type: map, expected a sequence"},
      {"bytes", R"({"bytes": "AAEC"})", false,
       "invalid args `bytes` for command `bytes`: invalid type: string \"AAEC\", expected a sequence"},
      {"flag", R"({"create": 1})", false,
       "invalid args `create` for command `flag`: invalid type: integer `1`, expected a boolean"},
      {"boom", R"({})", false, "it broke"},
      {"Pinned", R"({})", false, "Command Pinned not found"},
      {"pinned ", R"({})", false, "Command pinned  not found"},
      {"", R"({})", false, "Command  not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto reply = h.call(c.command, Json::parse(c.args));
    EXPECT_EQ(reply.ok, c.ok);
    if (c.ok) {
      // Compared as parsed JSON, so the rows need not match the spacing of a dump; errors are
      // compared letter by letter.
      EXPECT_EQ(reply.value, Json::parse(c.answer));
    } else {
      EXPECT_EQ(reply.error(), c.answer);
    }
  }
  // Numbers built in code carry a signed type; a non-negative one is still a u64.
  EXPECT_EQ(h.call("pinned", Json{{"expectedEpoch", 4}}).value, Json(4));
  // Array elements built from int literals are stored as signed, which takes the signed branch of
  // decode_bytes; parsed non-negative numbers never reach it.
  EXPECT_EQ(h.call("bytes", Json{{"bytes", Json::array({1, 2})}}).value, Json(2));
  EXPECT_EQ(h.call("bytes", Json{{"bytes", Json::array({-3})}}).error(),
            "invalid args `bytes` for command `bytes`: invalid value: integer `-3`, expected u8");
  // Only the calls that decoded reached a body.
  EXPECT_EQ(runs, 6);
}

TEST(Dispatcher, UnknownNameIsNotHandledAndResolverUntouched) {
  // A null counter is enough because the name looked up is not in the table and no body runs.
  CommandTable table = probe_table(nullptr);
  AppState state;
  AppHandle app;
  Runtime runtime(1);
  Dispatcher d(table, state, app, runtime);
  bool answered = false;
  EXPECT_FALSE(d.dispatch("open_vault", Json::object(), [&](bool, Json) { answered = true; }));
  EXPECT_FALSE(answered);
}

TEST(Dispatcher, AsyncArgumentErrorIsAnsweredFromItsTask) {
  std::atomic<int> runs = 0;
  CommandTable table = probe_table(&runs);
  AppState state;
  AppHandle app;
  Runtime runtime(1);
  Dispatcher d(table, state, app, runtime);
  std::promise<std::thread::id> answered_on;
  // The command is known, so dispatch returns true although the argument is wrong: the body finds
  // the mismatch only once its task runs.
  bool handled = d.dispatch("pinned", Json{{"expectedEpoch", "x"}}, [&](bool ok, Json) {
    EXPECT_FALSE(ok);
    answered_on.set_value(std::this_thread::get_id());
  });
  EXPECT_TRUE(handled);
  // get() blocks until the resolver has run and then yields the thread it ran on, which must not
  // be the test's own.
  EXPECT_NE(answered_on.get_future().get(), std::this_thread::get_id());
}

TEST(Dispatcher, AsyncCommandsMayBeAnsweredInEitherOrder) {
  // The first command waits until the second has been answered.
  std::promise<void> second_done;
  // A shared_future because the body is stored in a std::function, which needs a copyable lambda;
  // a plain future can only be moved.
  std::shared_future<void> gate = second_done.get_future().share();
  CommandTable table;
  table.add("slow", CommandKind::Async, [gate](const Args&, CommandContext&) -> Result<Json> {
    // This holds the task until "fast" has been answered, so the runtime must be able to run two
    // tasks at once or the test would never finish.
    gate.wait();
    return Json("slow");
  });
  table.add("fast", CommandKind::Async, [](const Args&, CommandContext&) -> Result<Json> { return Json("fast"); });
  AppState state;
  AppHandle app;
  Runtime runtime(2);
  Dispatcher d(table, state, app, runtime);
  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> both;
  auto record = [&](bool, Json v) {
    // The two answers may come from different threads, so the list is guarded; whichever answer is
    // second releases the waiting test.
    std::lock_guard lock(m);
    order.push_back(v.get<std::string>());
    if (order.size() == 2) both.set_value();
  };
  d.invoke("slow", Json::object(), record);
  d.invoke("fast", Json::object(), [&](bool ok, Json v) {
    // Recording must come before opening the gate. The other way round, "slow" could get into the
    // list first and the expected order would no longer be certain.
    record(ok, v);
    second_done.set_value();
  });
  // Once this returns both entries are in, and the promise orders those writes before the read
  // below, so `order` is read without the mutex.
  both.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(Dispatcher, QueuedBodiesStartInArrivalOrderAndMayAnswerLater) {
  // Each body only records its argument and keeps its reply; the test
  // answers them afterwards, from another thread.
  std::vector<int> started;
  std::vector<CommandReply> replies;
  CommandTable table;
  // Keeping the reply instead of calling it stands for work that finishes later; the argument is
  // read at once, because Args does not outlive the call.
  table.add_queued("queued", [&](const Args& a, CommandContext&, CommandReply reply) {
    auto n = a.required<int64_t>("n");
    if (!n) return reply(std::move(n).take_error());
    started.push_back(static_cast<int>(*n));
    replies.push_back(std::move(reply));
  });
  AppState state;
  AppHandle app;
  Runtime runtime(2);
  Dispatcher d(table, state, app, runtime);
  std::vector<std::string> answers;
  for (int i = 0; i < 5; ++i) {
    d.invoke("queued", Json{{"n", i}}, [&](bool ok, Json v) { answers.push_back((ok ? "ok " : "err ") + v.dump()); });
  }
  // The sixth request fails to decode, so its body replies with the error before invoke returns
  // and neither list grows.
  d.invoke("queued", Json{{"n", "x"}}, [&](bool ok, Json v) { answers.push_back((ok ? "ok " : "err ") + v.dump()); });
  // No waiting or locking is needed here, since queued bodies run inside invoke on the test's own
  // thread.
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(answers.size(), 1u);  // the argument error, answered at once
  EXPECT_EQ(answers[0], R"(err "invalid args `n` for command `queued`: invalid type: string \"x\", expected i64")");
  // The join makes all five kept replies finish before `answers` is read again, so the list needs
  // no lock: the threads never touch it at the same time.
  std::thread([&] {
    for (auto& reply : replies) reply(Json("done"));
  }).join();
  // One early error plus five late answers; the error stays first and the last entry is a "done".
  EXPECT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers.back(), R"(ok "done")");
}

TEST(DecodeBytes, Base64GivesTheBytesItEncodes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // The texts cover no group at all, a last group with two, one and no "=", the digits "+" and
  // "/", and a text of several groups. "+/8=" has the digits 62, 63 and 60, which join to
  // 0xFBFF00, and the padding drops the final zero byte.
  const Case cases[] = {
      {"", {}},
      {"AA==", {0}},
      {"AP8=", {0, 255}},
      {"AP8H", {0, 255, 7}},
      {"+/8=", {0xfb, 0xff}},
      {"aGVsbG8gd29ybGQ=", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode_bytes(Json{{"base64", c.text}});
    // Stops the test on a failed decode, because the next line reads the result's value.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.bytes);
  }
}

}  // namespace
}  // namespace corvelle
