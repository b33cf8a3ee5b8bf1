#include "index/link_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "index/index_test_support.h"
#include "index/link_preparation.h"
#include "index/text_keys.h"
#include "util/unicode_space.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::query_rows;
using testing::Row;
using testing::TestVault;

struct Note {
  const char* path;
  const char* text;
};

struct Case {
  const char* name;
  std::vector<Note> notes;  // indexed in this order
  const char* target;
  const char* resolves_to;  // path, or "<null>"
};

TEST(ResolveLinks, OrderOfTheLookups) {
  const Case cases[] = {
      {"first claimant of a name wins", {{"a/Note.md", "1"}, {"b/note.md", "2"}}, "note", "a/Note.md"},
      {"name compared without case", {{"a/Note.md", "1"}, {"b/note.md", "2"}}, "Note", "a/Note.md"},
      {"folders of the target are ignored by name", {{"a/Note.md", "1"}, {"b/note.md", "2"}}, "b/note", "a/Note.md"},
      {"file name before title", {{"x.md", "# Plan"}, {"Plan.md", "p"}}, "plan", "Plan.md"},
      {"extension in the target", {{"Ideas.md", "i"}}, "Ideas.md", "Ideas.md"},
      {"heading part cut", {{"Ideas.md", "i"}}, "Ideas#Part", "Ideas.md"},
      {"title when no name matches", {{"2024/wr.md", "# Weekly Review"}}, "weekly review", "2024/wr.md"},
      {"full target against titles", {{"n.md", "# x/Note"}}, "x/Note", "n.md"},
      {"title not trimmed", {{"n.md", "---\ntitle: Spaced\n---\n"}}, "Spaced", "n.md"},
      {"unicode lower-casing", {{"Été.md", "e"}}, "ÉTÉ", "Été.md"},
      {"upper-case extension not stripped from names", {{"Plan.MD", "# Other"}}, "Plan", "<null>"},
      {"upper-case extension found by its title", {{"Plan.MD", "# Plan"}}, "Plan", "Plan.MD"},
      {"own file", {{"self.md", "[[self]]"}}, "self", "self.md"},
      {"no match", {{"a.md", "# A"}}, "b", "<null>"},
      {"double extension stripped on both sides", {{"x.md.md", "x"}}, "x", "x.md.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestVault vault;
    Index index = vault.open();
    for (const Note& n : c.notes) {
      vault.write(n.path, n.text);
      ASSERT_TRUE(index_note(index, vault.root(), vault / n.path));
    }
    vault.write("zz-src.md", std::string("[[") + c.target + "]]");
    ASSERT_TRUE(index_note(index, vault.root(), vault / "zz-src.md"));
    auto targets = query_rows(index,
                              "SELECT coalesce(d.path, '<null>') FROM links l JOIN notes s ON s.id = l.src_note_id "
                              "LEFT JOIN notes d ON d.id = l.dst_note_id WHERE s.path = 'zz-src.md'");
    EXPECT_EQ(targets, (std::vector<Row>{{c.resolves_to}}));
  }
}

TEST(LinkKeys, CutTrimLowerStrip) {
  struct Case {
    const char* raw;
    const char* full;
    const char* name;
  };
  const Case cases[] = {
      {"Note", "note", "note"},
      {"  Dir/Sub/Note.md|Alias", "dir/sub/note.md", "note"},
      {"Note#Part|Alias", "note", "note"},
      {"Note|A#B", "note", "note"},
      {"\xC2\xA0\xC3\x89t\xC3\xA9\xE3\x80\x80", "\xC3\xA9t\xC3\xA9",
       "\xC3\xA9t\xC3\xA9"},  // no-break, ideographic space
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},                  // inner space kept
      {"x.MD", "x.md", "x"},  // lowered first, then stripped
      {"x.md.md", "x.md.md", "x"},
      {"dir/", "dir/", ""},
      {"#only", "", ""},
  };
  for (const Case& c : cases) {
    LinkKeys k = link_keys(c.raw);
    EXPECT_EQ(k.full, c.full) << c.raw;
    EXPECT_EQ(k.name, c.name) << c.raw;
  }
  EXPECT_EQ(note_name_key("Dir/Plan.MD"), "plan.md");  // only a lower-case .md is stripped
  EXPECT_EQ(note_name_key("Dir/ÉTÉ.md.md"), "été");
}

TEST(ResolveLinks, RemovalUnresolvesAndALaterNoteResolvesAgain) {
  TestVault vault;
  vault.write("src.md", "[[Topic]] [[Topic|again]]");
  vault.write("Topic.md", "t");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_EQ(vault.link_targets(index),
            (std::vector<Row>{{"src.md", "Topic", "Topic.md"}, {"src.md", "Topic", "Topic.md"}}));
  ASSERT_TRUE(remove_indexed_path(index, vault.root(), vault / "Topic.md"));
  EXPECT_EQ(vault.link_targets(index),
            (std::vector<Row>{{"src.md", "Topic", "<null>"}, {"src.md", "Topic", "<null>"}}));
  vault.write("later/topic.md", "t");
  ASSERT_TRUE(index_note(index, vault.root(), vault / "later/topic.md"));
  EXPECT_EQ(vault.link_targets(index),
            (std::vector<Row>{{"src.md", "Topic", "later/topic.md"}, {"src.md", "Topic", "later/topic.md"}}));
}

TEST(ResolveLinks, UnchangedTargetsAreNotRewritten) {
  TestVault vault;
  vault.write("a.md", "[[b]] [[nothing]]");
  vault.write("b.md", "b");
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  // Count the writes to links from here on.
  query_rows(index, "CREATE TEMP TABLE writes (n INTEGER)");
  query_rows(index,
             "CREATE TEMP TRIGGER count_writes AFTER UPDATE ON main.links BEGIN INSERT INTO writes VALUES (1); END");
  vault.write("c.md", "unrelated");
  ASSERT_TRUE(index_note(index, vault.root(), vault / "c.md"));
  Index reopened = vault.open();  // no memory of earlier passes: a full pass
  query_rows(reopened, "CREATE TEMP TABLE writes (n INTEGER)");
  query_rows(reopened,
             "CREATE TEMP TRIGGER count_writes AFTER UPDATE ON main.links BEGIN INSERT INTO writes VALUES (1); END");
  vault.write("d.md", "unrelated too");
  ASSERT_TRUE(index_note(reopened, vault.root(), vault / "d.md"));
  EXPECT_EQ(testing::query_value(index, "SELECT count(*) FROM writes"), "0");
  EXPECT_EQ(testing::query_value(reopened, "SELECT count(*) FROM writes"), "0");
}

// What every link's target must be: the rules read literally, over all
// notes (in rowid order, first claimant wins) and all links.
std::map<std::string, std::string> expected_targets(Index& index) {
  std::map<std::string, std::string> by_name, by_title;
  for (const Row& n : query_rows(index, "SELECT id, path, title FROM notes ORDER BY rowid")) {
    std::string base = n[1].substr(n[1].rfind('/') == std::string::npos ? 0 : n[1].rfind('/') + 1);
    while (base.size() >= 3 && base.compare(base.size() - 3, 3, ".md") == 0) base.resize(base.size() - 3);
    by_name.emplace(unicode_lower(base), n[0]);
    if (n[2] != "<null>") by_title.emplace(unicode_lower(n[2]), n[0]);
  }
  std::map<std::string, std::string> out;
  for (const Row& l : query_rows(index, "SELECT id, coalesce(dst_path_raw, '') FROM links")) {
    std::string raw = l[1];
    if (size_t bar = raw.find('|'); bar != std::string::npos) raw.resize(bar);
    if (size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::string full = unicode_lower(trim_white_space(raw));
    std::string name = full.substr(full.rfind('/') == std::string::npos ? 0 : full.rfind('/') + 1);
    while (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0) name.resize(name.size() - 3);
    std::string dst = "<null>";
    if (auto it = by_name.find(name); it != by_name.end()) {
      dst = it->second;
    } else if (auto t = by_title.find(full); t != by_title.end()) {
      dst = t->second;
    }
    out[l[0]] = dst;
  }
  return out;
}

std::map<std::string, std::string> stored_targets(Index& index) {
  std::map<std::string, std::string> out;
  for (const Row& l : query_rows(index, "SELECT id, dst_note_id FROM links")) out[l[0]] = l[1];
  return out;
}

// Random sequences of writes, removals, renames, rebuilds and reopenings on a
// vault whose names and titles collide often: after every step the stored
// targets equal those of a full pass.
// Random notes whose names, titles and links collide in the ways the lookup
// order decides: letter case, accents, folders, aliases, headings.
struct NoteGen {
  explicit NoteGen(unsigned seed) : rng(seed) {}
  std::mt19937 rng;
  const std::vector<std::string> names = {"Note", "note", "NOTE", "Plan", "plan", "Ideas", "été", "Été", "a_b", "x"};
  const std::vector<std::string> folders = {"", "a/", "b/", "A/", "a/deep/"};
  const std::vector<std::string> decorations = {"", "|alias", "#Part", ".md", "  ", "x/", "A/"};

  const std::string& pick(const std::vector<std::string>& list) { return list[rng() % list.size()]; }
  std::string text(unsigned max_links = 4) {
    std::string text;
    switch (rng() % 3) {
      case 0:
        text = "---\ntitle: " + pick(names) + "\n---\n";
        break;
      case 1:
        text = "# " + pick(names) + (rng() % 2 ? " x" : "") + "\n";
        break;
      default:
        break;
    }
    for (unsigned i = 0, n = rng() % max_links; i < n; ++i) {
      std::string d = pick(decorations);
      std::string target = d == "x/" || d == "A/" ? d + pick(names)
                           : d == "  "            ? " " + pick(names) + " "
                                                  : pick(names) + d;
      text += "see [[" + target + "]]\n";
    }
    return text;
  }
  std::string path() { return pick(folders) + pick(names) + (rng() % 5 == 0 ? ".MD" : ".md"); }
};

TEST(ResolveLinks, IncrementalResultAlwaysEqualsTheFullPass) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NoteGen gen(seed);
    std::mt19937& rng = gen.rng;
    TestVault vault;
    auto index = std::make_unique<Index>(vault.open());
    std::set<std::string> files;
    auto random_text = [&] { return gen.text(); };
    auto random_path = [&] { return gen.path(); };
    for (int step = 0; step < 150; ++step) {
      unsigned op = rng() % 12;
      if (op < 5 || files.empty()) {
        std::string rel = random_path();
        vault.write(rel, random_text());
        files.insert(rel);
        ASSERT_TRUE(index_note(*index, vault.root(), vault / rel));
      } else if (op < 7) {
        std::string rel = *std::next(files.begin(), static_cast<long>(rng() % files.size()));
        fs::remove(vault / rel);
        files.erase(rel);
        ASSERT_TRUE(remove_indexed_path(*index, vault.root(), vault / rel));
      } else if (op < 9) {
        std::string from = *std::next(files.begin(), static_cast<long>(rng() % files.size()));
        std::string to = random_path();
        if (files.count(to)) continue;
        fs::create_directories((vault / to).parent_path());
        fs::rename(vault / from, vault / to);
        files.erase(from);
        files.insert(to);
        ASSERT_TRUE(rename_indexed_path(*index, vault.root(), vault / from, vault / to));
      } else if (op == 9) {
        // Move folder a to c (or back): every note keeps its name key.
        std::string from = fs::exists(vault / "a") ? "a" : "c", to = from == "a" ? "c" : "a";
        if (!fs::exists(vault / from) || fs::exists(vault / to)) continue;
        fs::rename(vault / from, vault / to);
        std::set<std::string> moved;
        for (const std::string& f : files) moved.insert(f.rfind(from + "/", 0) == 0 ? to + f.substr(from.size()) : f);
        files = moved;
        ASSERT_TRUE(rename_indexed_path(*index, vault.root(), vault / from, vault / to));
      } else if (op == 10) {
        ASSERT_TRUE(rebuild(*index, vault.root()));
      } else {
        // Reopened, with no memory of earlier passes; half of the time
        // rebuilt at once too, as an opening does, which has the mirror read
        // beside it and taken in by the next write.
        index = std::make_unique<Index>(vault.open());
        if (rng() % 2) {
          ASSERT_TRUE(rebuild(*index, vault.root()));
        }
      }
      ASSERT_EQ(stored_targets(*index), expected_targets(*index)) << "after step " << step << " (op " << op << ")";
    }
  }
}

// A rebuild into an empty index resolves its links in one go, in batches,
// while another thread fills the mirror: the rows must equal the full pass,
// and the mirror must carry on the incremental updates after it.
TEST(ResolveLinks, RebuildIntoAnEmptyIndexEqualsTheFullPass) {
  NoteGen gen(7);
  TestVault vault;
  std::vector<std::string> files;
  for (int i = 0; i < 80; ++i) {
    std::string rel = gen.path();
    rel.insert(rel.size() - 3, std::to_string(i));  // distinct files, shared titles and link targets
    vault.write(rel, gen.text(8) + "[[" + gen.pick(gen.names) + "]]\n#t" + std::to_string(i % 5) + " #u" +
                         std::to_string(i % 3) + " #shared #shared\n");
    files.push_back(rel);
  }
  vault.write("bad.md", std::string("[[Note]] \xff"));  // skipped: not UTF-8
  Index index = vault.open();
  ASSERT_TRUE(rebuild(index, vault.root()));
  EXPECT_GT(query_rows(index, "SELECT count(*) FROM links")[0][0].size(), 1u);  // three digits: several batches
  EXPECT_EQ(stored_targets(index), expected_targets(index));
  EXPECT_EQ(query_rows(index, "PRAGMA journal_mode"), (std::vector<Row>{{"wal"}}));
  // The tags go in together too: three per note, the repeated one once.
  EXPECT_EQ(query_rows(index, "SELECT count(*) FROM note_tags"), (std::vector<Row>{{"240"}}));
  EXPECT_EQ(
      query_rows(index,
                 "SELECT t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id JOIN notes n ON n.id = nt.note_id "
                 "WHERE n.path = '" +
                     files[7] + "' ORDER BY t.name"),
      (std::vector<Row>{{"shared"}, {"t2"}, {"u1"}}));
  for (int step = 0; step < 20; ++step) {
    const std::string& rel = files[gen.rng() % files.size()];
    vault.write(rel, gen.text(6));
    ASSERT_TRUE(index_note(index, vault.root(), vault / rel));
    ASSERT_EQ(stored_targets(index), expected_targets(index)) << "after step " << step;
  }
}

// A vault whose names, titles and links collide often, indexed and closed.
std::vector<std::string> colliding_vault(TestVault& vault, NoteGen& gen, int notes) {
  std::vector<std::string> files;
  for (int i = 0; i < notes; ++i) {
    std::string rel = gen.path();
    rel.insert(rel.size() - 3, std::to_string(i));
    vault.write(rel, gen.text(6) + "[[" + gen.pick(gen.names) + "]]\n");
    files.push_back(rel);
  }
  Index index = vault.open();
  EXPECT_TRUE(rebuild(index, vault.root()));
  return files;
}

// A mirror read that stops once its view is fixed, until released.
struct HeldMirrorRead {
  explicit HeldMirrorRead(Index& index) {
    std::shared_future<void> released = gate.get_future().share();
    started = static_cast<bool>(prepare_link_mirror(index, [this, released] {
      holding = true;
      released.wait();
    }));
    while (started && !holding) std::this_thread::yield();
  }
  void release() { gate.set_value(); }
  std::promise<void> gate;
  std::atomic<bool> holding{false};
  bool started = false;
};

// The mirror read while the vault opens is held back after it has fixed its
// view of the index; meanwhile notes change on disk and a writer indexes
// them (waiting for the mirror), as the watcher and a save would. The rows
// must end as a full pass leaves them, and the mirror must go on from there.
TEST(LinkPreparation, WritesWhileItReadsWaitForItAndEqualTheFullPass) {
  for (unsigned seed : {11u, 12u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NoteGen gen(seed);
    TestVault vault;
    std::vector<std::string> files = colliding_vault(vault, gen, 60);
    Index index = vault.open();
    HeldMirrorRead held(index);
    ASSERT_TRUE(held.started);
    // Changed on disk after the mirror's view was fixed: rewritten (new
    // titles and links), one removed, one new whose name others link to.
    for (int i = 0; i < 10; ++i) vault.write(files[static_cast<size_t>(i) * 5], gen.text(6));
    fs::remove(vault / files[1]);
    vault.write("c/" + gen.pick(gen.names) + ".md", gen.text(3));
    std::atomic<bool> written{false};
    std::thread writer([&] {
      // What an opening does first: the rebuild takes in what changed.
      EXPECT_TRUE(rebuild(index, vault.root()));
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written) << "the rebuild wrote notes without the mirror";
    held.release();
    writer.join();
    ASSERT_EQ(stored_targets(index), expected_targets(index));
    for (int step = 0; step < 20; ++step) {
      const std::string& rel = files[2 + gen.rng() % (files.size() - 2)];
      vault.write(rel, gen.text(6));
      ASSERT_TRUE(index_note(index, vault.root(), vault / rel));
      ASSERT_EQ(stored_targets(index), expected_targets(index)) << "after step " << step;
    }
  }
}

// Another connection that commits while the mirror is read makes what it
// read stale: it is not taken in, and the next write reads the tables.
TEST(LinkPreparation, ACommitOfAnotherConnectionMeanwhileDropsIt) {
  TestVault vault;
  vault.write("src.md", "[[Topic]] [[Other]]");
  vault.write("Other.md", "o");
  {
    Index first = vault.open();
    ASSERT_TRUE(rebuild(first, vault.root()));
  }
  Index index = vault.open();
  HeldMirrorRead held(index);
  ASSERT_TRUE(held.started);
  {
    Index other = vault.open();
    vault.write("Topic.md", "t");
    ASSERT_TRUE(index_note(other, vault.root(), vault / "Topic.md"));
  }
  held.release();
  // Only a mirror that knows Topic.md resolves a new link to it.
  vault.write("new.md", "[[Topic]]");
  ASSERT_TRUE(index_note(index, vault.root(), vault / "new.md"));
  EXPECT_EQ(vault.link_targets(index),
            (std::vector<Row>{
                {"new.md", "Topic", "Topic.md"}, {"src.md", "Topic", "Topic.md"}, {"src.md", "Other", "Other.md"}}));
}

// Everything a mirror holds, by text rather than by slot or key number, with
// the links listed by the ids the table holds.
std::vector<std::string> mirror_dump(Index& index, LinkState& s) {
  auto key = [&](KeyId k) { return k < 0 ? std::string("-") : std::string(s.key_ids.text(k)); };
  auto note = [&](NoteSlot slot) {
    if (slot == kNoNote) return std::string("null");
    if (slot == kStaleNote) return std::string("stale");
    return s.notes[static_cast<size_t>(slot)].id;
  };
  auto ids = [](std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    std::string out;
    for (int64_t id : v) out += " " + std::to_string(id);
    return out;
  };
  auto claimants = [&](const std::vector<std::pair<int64_t, NoteSlot>>& claims) {
    std::string out;
    for (const auto& [rowid, slot] : claims) out += " " + std::to_string(rowid) + ":" + note(slot);
    return out;
  };
  std::vector<std::string> out;
  for (const NoteEntry& n : s.notes) {
    out.push_back("note " + n.id + " " + std::to_string(n.rowid) + " " + key(n.name_key) + " " + key(n.title_key) +
                  (n.live ? "" : " gone") + " links" + ids(n.links));
  }
  size_t links = 0;
  for (const Row& r : testing::query_rows(index, "SELECT id FROM links ORDER BY id")) {
    int64_t id = std::stoll(r[0]);
    LinkEntry* link = s.links.find(id);
    ++links;
    out.push_back(link ? "link " + r[0] + " " + note(link->src) + " " + key(link->name_key) + " " +
                             key(link->full_key) + " " + note(link->dst)
                       : "link " + r[0] + " missing");
  }
  EXPECT_EQ(s.links.size(), links);
  std::set<std::string> keys;
  for (size_t k = 0; k < s.keys.size(); ++k) {
    const KeyEntry& e = s.keys[k];
    keys.insert("key " + key(static_cast<KeyId>(k)) + " names" + claimants(e.name_claims) + " titles" +
                claimants(e.title_claims) + " by_name" + ids(e.links_by_name) + " by_full" + ids(e.links_by_full) +
                (e.name_dirty ? " name_dirty" : "") + (e.title_dirty ? " title_dirty" : ""));
  }
  out.insert(out.end(), keys.begin(), keys.end());
  out.push_back("next " + std::to_string(s.next_link_id));
  return out;
}

// The mirror read beside an opening, its links in id ranges on whichever
// threads take them, holds what the mirror a write reads for itself holds:
// for any number and spread of link ids, with all helpers hurried in from
// the start or only the first one.
TEST(LinkPreparation, ReadInRangesItHoldsWhatAWriteReadsItself) {
  struct Layout {
    const char* name;
    std::vector<std::string> sql;  // run on the filled index
  };
  const std::vector<Layout> layouts = {
      {"no links", {"DELETE FROM links"}},
      {"fewer links than ranges", {"DELETE FROM links WHERE id > 3"}},
      {"ids with gaps and targets stored wrong",
       {"DELETE FROM links WHERE id % 3 = 0", "UPDATE links SET dst_note_id = 'gone' WHERE id % 7 = 1"}},
      {"ids of both signs, far apart", {"UPDATE links SET id = (id - 40) * (4000000000000000000 / (SELECT max(id) FROM links))"}},
  };
  for (const Layout& layout : layouts) {
    for (bool hurried : {true, false}) {
      SCOPED_TRACE(std::string(layout.name) + (hurried ? ", all helpers" : ", one helper"));
      NoteGen gen(21);
      TestVault vault;
      std::vector<std::string> files = colliding_vault(vault, gen, 50);
      for (size_t i = 0; i < files.size(); ++i) vault.write("more/" + std::to_string(i) + ".md", gen.text(8));
      {
        Index first = vault.open();
        ASSERT_TRUE(rebuild(first, vault.root()));
        ASSERT_GT(std::stoi(testing::query_value(first, "SELECT count(*) FROM links")), 100);
        for (const std::string& sql : layout.sql) testing::query_rows(first, sql);
      }
      Index index = vault.open();
      HeldMirrorRead held(index);
      ASSERT_TRUE(held.started);
      if (hurried) hurry_link_mirror(index);
      held.release();
      if (!hurried) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      LinkState* prepared = link_mirror(index);
      ASSERT_NE(prepared, nullptr);
      auto own = load_mirror(index.db(), nullptr);
      ASSERT_TRUE(own) << own.error();
      EXPECT_EQ(mirror_dump(index, *prepared), mirror_dump(index, **own));
    }
  }
}

// An index closed while helpers read its mirror waits for them and stops.
TEST(LinkPreparation, ClosedWhileHelpersReadItStops) {
  NoteGen gen(5);
  TestVault vault;
  colliding_vault(vault, gen, 80);
  std::optional<Index> index(vault.open());
  HeldMirrorRead held(*index);
  ASSERT_TRUE(held.started);
  hurry_link_mirror(*index);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.release();
  });
  index.reset();
  release.join();
}

// Targets stored wrong (by an older program, by hand) are put right by the
// first write after an opening, as a full pass would, and nothing else is
// written.
TEST(LinkPreparation, StoredTargetsThatDisagreeAreWrittenByTheFirstWrite) {
  for (bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "mirror read beside the rebuild" : "mirror read by the write");
    TestVault vault;
    vault.write("a.md", "[[b]] [[c]] [[nothing]] [[b|again]]");
    vault.write("b.md", "b");
    vault.write("c.md", "c");
    {
      Index first = vault.open();
      ASSERT_TRUE(rebuild(first, vault.root()));
      std::string c = vault.id_of(first, "c.md");
      query_rows(first, "UPDATE links SET dst_note_id = '" + c + "' WHERE link_text = 'b'");
      query_rows(first, "UPDATE links SET dst_note_id = 'gone' WHERE link_text = 'c'");
      query_rows(first, "UPDATE links SET dst_note_id = '" + c + "' WHERE link_text = 'nothing'");
    }
    Index index = vault.open();
    if (prepared) {
      ASSERT_TRUE(rebuild(index, vault.root()));  // finds nothing to do
    }
    ASSERT_NE(stored_targets(index), expected_targets(index));
    query_rows(index, "CREATE TEMP TABLE writes (n INTEGER)");
    query_rows(index,
               "CREATE TEMP TRIGGER count_writes AFTER UPDATE ON main.links BEGIN INSERT INTO writes VALUES (1); END");
    vault.write("d.md", "unrelated");
    ASSERT_TRUE(index_note(index, vault.root(), vault / "d.md"));
    EXPECT_EQ(stored_targets(index), expected_targets(index));
    EXPECT_EQ(testing::query_value(index, "SELECT count(*) FROM writes"), "3");
  }
}

}  // namespace
}  // namespace corvelle
