/*
 * Runs the index commands through a command harness, first with no vault open, then on a two-note
 * vault whose index is placed in the harness state at epoch 2. Small replies are compared with
 * literal JSON text. The edge and title lists are compared byte for byte with a Json tree built
 * from rows read from the same database. Tests that touch the database directly hold the shared
 * index's mutex, and let go of it before they wait for a command, since the command takes the same
 * mutex.
 */
#include "index/index_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <set>

#include "dispatch/json_text.h"
#include "index/edge_indices.h"
#include "index/index_test_support.h"
#include "index/lookups.h"
#include "index/sqlite_stmt.h"

namespace corvelle {
namespace {

using testing::CommandHarness;
using testing::Reply;
using testing::TestVault;

// Built on the first call and kept until the process ends, so the returned reference stays valid
// for each harness made from it.
const CommandTable& table() {
  static CommandTable t = [] {
    CommandTable t;
    add_index_commands(t);
    return t;
  }();
  return t;
}

// The arguments in the table all decode. Each command decodes its arguments before it looks for
// the vault, so a bad one would give an argument error instead of the message expected here.
TEST(IndexCommands, EveryCommandNeedsAnOpenVault) {
  CommandHarness h(table());
  struct Case {
    const char* command;
    const char* args;
  };
  for (const Case& c : {Case{"search_notes", R"({"query":""})"}, Case{"search_notes", R"({"query":"x"})"},
                        Case{"list_note_titles", R"({"expectedEpoch":null})"}, Case{"list_note_titles", "{}"},
                        Case{"resolve_wikilink", R"({"name":"x"})"}, Case{"get_note_meta", R"({"path":"x.md"})"},
                        Case{"graph_edges", "{}"}, Case{"get_backlinks", R"({"noteId":"x"})"}}) {
    Reply r = h.call(c.command, Json::parse(c.args));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "no vault is open") << c.command << " " << c.args;
  }
  // A pinned epoch is compared even with no vault open: the state then has epoch 0, so pinning 2
  // reports the mismatch and not the missing vault.
  EXPECT_EQ(h.call("list_note_titles", Json::parse(R"({"expectedEpoch":2})")).error(),
            "vault-mismatch: caller pinned vault epoch 2, but epoch 0 is open");
  // The missing key wins over the missing vault, because search_notes returns before it reaches
  // with_index.
  EXPECT_EQ(h.call("search_notes", Json::object()).error(),
            "invalid args `query` for command `search_notes`: command search_notes missing required key query");
}

class IndexCommandsOnVault : public ::testing::Test {
 protected:
  IndexCommandsOnVault() : h_(table()) {
    vault_.write("Target.md", "---\ntags: [t]\n---\n# Target Note\nA <i>body</i> with the word quokka.");
    vault_.write("src.md", "# Source\nsee [[Target|the target]]");
    Index index = vault_.open();
    EXPECT_TRUE(rebuild(index, vault_.root()));
    // The identifiers are read while this function still owns the index; the move into SharedIndex
    // below leaves `index` without a connection.
    target_id_ = vault_.id_of(index, "Target.md");
    src_id_ = vault_.id_of(index, "src.md");
    h_.state.vault.root = vault_.root();
    h_.state.vault.index = std::make_shared<SharedIndex>(std::move(index));
    h_.state.vault.epoch = 2;
  }
  // A failed command is reported but does not stop the test: its error value is returned, and the
  // caller's comparison then runs on that.
  Json ok(const std::string& command, const char* args) {
    Reply r = h_.call(command, Json::parse(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.value.dump();
    return r.value;
  }
  TestVault vault_;
  CommandHarness h_;
  std::string target_id_, src_id_;
};

// Comparing dumped text checks the order of the keys as well as their values.
TEST_F(IndexCommandsOnVault, ResultsAsTheFrontEndReadsThem) {
  // The note's own <i> tags come back escaped, while the <mark> around the match stays as markup.
  EXPECT_EQ(
      ok("search_notes", R"({"query":"quokka"})").dump(),
      R"([{"id":")" + target_id_ +
          R"(","path":"Target.md","title":"Target Note","snippet":"# Target Note\nA &lt;i&gt;body&lt;/i&gt; with the word <mark>quokka</mark>."}])");
  // A query of only blanks and a quote mark gives an empty list, not an error.
  EXPECT_EQ(ok("search_notes", R"({"query":"  \" "})"), Json::array());
  // src.md comes before Target.md, which plain byte order of the paths would reverse, as 'T' sorts
  // before 's'.
  EXPECT_EQ(ok("list_note_titles", R"({"expectedEpoch":2})").dump(),
            R"([{"id":")" + src_id_ + R"(","path":"src.md","title":"Source"},{"id":")" + target_id_ +
                R"(","path":"Target.md","title":"Target Note"}])");
  EXPECT_EQ(h_.call("list_note_titles", Json::parse(R"({"expectedEpoch":1})")).error(),
            "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open");
  // The name matches the title "Target Note" without regard to case; the file itself is called
  // Target.md.
  EXPECT_EQ(ok("resolve_wikilink", R"({"name":"target note"})").dump(),
            R"({"id":")" + target_id_ + R"(","path":"Target.md"})");
  EXPECT_EQ(ok("resolve_wikilink", R"({"name":"#only"})"), Json(nullptr));
  Json meta = ok("get_note_meta", R"({"path":"Target.md"})");
  std::vector<std::string> keys;
  for (auto& [k, v] : meta.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "title", "mtime", "sha256", "frontmatter", "tags"}));
  // The frontmatter is a string holding JSON text, not a nested object.
  EXPECT_EQ(meta["frontmatter"], R"({"tags":["t"]})");
  EXPECT_EQ(meta["tags"], Json::parse(R"(["t"])"));
  EXPECT_TRUE(meta["mtime"].is_number_integer());
  // Unlike a wikilink name, a path must match in case.
  EXPECT_EQ(ok("get_note_meta", R"({"path":"target.md"})"), Json(nullptr));
  EXPECT_EQ(ok("graph_edges", "{}").dump(), R"([{"source":")" + src_id_ + R"(","target":")" + target_id_ + R"("}])");
  EXPECT_EQ(ok("get_backlinks", (R"({"noteId":")" + target_id_ + R"("})").c_str()).dump(),
            R"([{"id":")" + src_id_ + R"(","path":"src.md","title":"Source","linkText":"Target|the target"}])");
}

// The edges as the front end receives them, byte for byte, against what the
// list built as a tree and serialised gives, over identifiers that need
// escapes, are not ASCII or not UTF-8, and pairs carried by several links,
// some of them in a long run from one note.
TEST_F(IndexCommandsOnVault, GraphEdgesTextIsTheSerialisedList) {
  // The rows go straight into the links table, which has no foreign keys, so these identifiers
  // need no row in notes.
  auto& shared = *h_.state.vault.index;
  // The loop over i and j below relies on exactly ten entries here. The length given for the NUL
  // entry keeps the "x" after the zero byte.
  std::vector<std::string> ids = {
      "plain",        "quo\"te", "back\\slash",   "tab\tnew\nline\r", std::string("nul\0x", 5),
      "\x01\x1f\x7f", "été ✓ 😀", "bad \xff\xc3(", "</script>",        "z"};
  // Forty entries with 37 different names: run-target-0, 1 and 2 come up twice.
  for (int i = 0; i < 40; ++i) ids.push_back("run-target-" + std::to_string(i % 37));
  // Sources on both sides of every bound the parts are read between.
  const std::vector<std::string> spread = {"0a", "3f", "4", "40", "7z", "8", "9-", "b", "c0", "f", "ff", "g", "~"};
  {
    std::lock_guard lock(shared.mutex);
    auto insert =
        one_off_stmt(shared.index.db(), "INSERT INTO links (src_note_id, dst_note_id, link_text) VALUES (?1, ?2, 'x')");
    ASSERT_TRUE(insert);
    auto add = [&](const std::string& src, const std::optional<std::string>& dst) {
      insert->bind(1, src).bind(2, dst);
      ASSERT_TRUE(insert->run());
      // SQLite refuses to bind new values to a statement that has been stepped and not reset.
      insert->reset();
    };
    for (size_t i = 0; i < 10; ++i) {
      // The target's index is 2i ahead of the source's, modulo 10, so i and i + 5 give the same
      // ten pairs: 100 rows, 50 distinct pairs, with i = 0 linking each identifier to itself.
      for (size_t j = 0; j < 10; ++j) add(ids[(i + j) % 10], ids[(i * 3 + j) % 10]);  // each pair more than once
      // A link without a target must not show up as an edge.
      add(ids[i], std::nullopt);
    }
    for (size_t i = 10; i < ids.size(); ++i) add("long run", ids[i]);  // past the scanned run length, with repeats
    add("long run", std::string("run-target-3"));
    for (const std::string& src : spread) {
      for (const std::string& dst : spread) add(src, dst);
      add(src, spread[0]);
    }
  }
  std::string sent;
  std::promise<void> done;
  h_.dispatcher.invoke("graph_edges", Json::object(), [&](bool ok, Json value) {
    EXPECT_TRUE(ok);
    sent = reply_text(value);
    done.set_value();
  });
  // The reply may come from another thread and writes to locals of this test, so nothing reads
  // `sent` before the promise is set.
  done.get_future().wait();

  Json tree = Json::array();
  {
    // The expected list takes its order from this query, so the command must match it in order as
    // well as in content.
    std::lock_guard lock(shared.mutex);
    auto old = one_off_stmt(shared.index.db(),
                            "SELECT DISTINCT src_note_id, dst_note_id FROM links WHERE dst_note_id IS NOT NULL");
    ASSERT_TRUE(old);
    while (*old->step()) {
      Json j;
      j["source"] = old->text_at(0);
      j["target"] = old->text_at(1);
      tree.push_back(std::move(j));
    }
  }
  // 50 pairs from the ten identifiers, 37 from the long run, 13 × 13 = 169 from the spread and the
  // fixture's own link make 257.
  EXPECT_GT(tree.size(), 200u);
  // By default dump throws on text that is not UTF-8; with `replace` it writes U+FFFD for the bad
  // bytes.
  const std::string expected = tree.dump(-1, ' ', false, Json::error_handler_t::replace);
  EXPECT_EQ(sent, expected);
  // A large vault's edges are read in parts at once: their concatenation is
  // the same list.
  for (size_t parts : {1, 2, 3, 4, 7}) {
    // Each part fills a list of its own, as parts may be read at the same time; joining the lists
    // by part number must restore the order.
    std::vector<Json> lists(parts, Json::array());
    std::lock_guard lock(shared.mutex);
    ASSERT_TRUE(
        for_each_resolved_edge_in_parts(shared.index, parts, [&](size_t part, std::string_view s, std::string_view d) {
          Json j;
          j["source"] = std::string(s);
          j["target"] = std::string(d);
          lists[part].push_back(std::move(j));
        }));
    Json all = Json::array();
    for (Json& l : lists) {
      for (Json& e : l) all.push_back(std::move(e));
    }
    EXPECT_EQ(all.dump(-1, ' ', false, Json::error_handler_t::replace), expected) << parts << " parts";
  }

  // The graph view's compact form: the same pairs in the same order, each
  // identifier listed once, read whole through the command and in parts.
  auto decoded = [](const std::string& text) {
    // `ends` is flat, two numbers to an edge: ids ["a","b"] with ends [0,1] decodes to the one
    // edge from a to b.
    Json compact = Json::parse(text);
    const Json& ids = compact.at("ids");
    const Json& ends = compact.at("ends");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "an identifier listed twice";
    Json list = Json::array();
    for (size_t k = 0; k + 1 < ends.size(); k += 2) {
      Json j;
      j["source"] = ids.at(ends[k].get<size_t>());
      j["target"] = ids.at(ends[k + 1].get<size_t>());
      list.push_back(std::move(j));
    }
    EXPECT_EQ(ends.size() % 2, 0u);
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // A failed command hands over empty text, which Json::parse rejects, so the failure still shows.
  std::promise<std::string> whole;
  h_.dispatcher.invoke("graph_edges", Json::parse(R"({"compact":true})"),
                       [&](bool ok, Json value) { whole.set_value(ok ? reply_text(value) : ""); });
  EXPECT_EQ(decoded(whole.get_future().get()), expected);
  // The command takes its part count from edge_read_parts, so fixed counts are tried on
  // edge_indices_text directly.
  for (size_t parts : {1, 2, 3, 4, 7}) {
    std::lock_guard lock(shared.mutex);
    auto text = edge_indices_text(shared.index, parts);
    ASSERT_TRUE(text);
    EXPECT_EQ(decoded(std::string(text->begin(), text->end())), expected) << parts << " parts";
  }
}

// The titles as the front end receives them, byte for byte, against the
// list built as a tree and serialised, over texts that need escapes or are
// not UTF-8, and a note without a title.
TEST_F(IndexCommandsOnVault, NoteTitlesTextIsTheSerialisedList) {
  auto& shared = *h_.state.vault.index;
  const std::vector<std::optional<std::string>> titles = {"quo\"te \\ back", "tab\tnew\nline", std::string("nul\0x", 5),
                                                          "\x01\x1f\x7f",    "été ✓ 😀",        "bad \xff\xc3(",
                                                          "</script>",       std::nullopt};
  {
    std::lock_guard lock(shared.mutex);
    auto insert = one_off_stmt(shared.index.db(), "INSERT INTO notes (id, path, title) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert);
    for (size_t i = 0; i < titles.size(); ++i) {
      insert->bind(1, "id\"" + std::to_string(i)).bind(2, "dir/é\xfe" + std::to_string(i) + ".md").bind(3, titles[i]);
      ASSERT_TRUE(insert->run());
      insert->reset();
    }
  }
  std::promise<std::string> sent;
  // Not waited for yet: the inserts are finished, and both this command and the block below only
  // read, so either may get the mutex first.
  h_.dispatcher.invoke("list_note_titles", Json::parse(R"({"expectedEpoch":null})"),
                       [&](bool ok, Json value) { sent.set_value(ok ? reply_text(value) : ""); });
  Json tree = Json::array();
  {
    std::lock_guard lock(shared.mutex);
    // Both sides start from list_titles, so this test checks how the list is written out, not
    // which rows are chosen.
    auto rows = list_titles(shared.index);
    ASSERT_TRUE(rows);
    for (NoteTitle& t : *rows) {
      Json j;
      j["id"] = t.id;
      j["path"] = t.path;
      j["title"] = t.title;
      tree.push_back(std::move(j));
    }
  }
  // Eight rows inserted above and the fixture's two notes.
  EXPECT_EQ(tree.size(), titles.size() + 2);
  EXPECT_EQ(sent.get_future().get(), tree.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// False gives the same list as leaving `compact` out, and a string in its place is an argument
// error.
TEST_F(IndexCommandsOnVault, GraphEdgesCompactArgument) {
  EXPECT_EQ(ok("graph_edges", R"({"compact":false})").dump(),
            R"([{"source":")" + src_id_ + R"(","target":")" + target_id_ + R"("}])");
  EXPECT_EQ(ok("graph_edges", R"({"compact":true})").dump(),
            R"({"ids":[")" + src_id_ + R"(",")" + target_id_ + R"("],"ends":[0,1]})");
  EXPECT_FALSE(h_.call("graph_edges", Json::parse(R"({"compact":"yes"})")).ok);
}

}  // namespace
}  // namespace corvelle
