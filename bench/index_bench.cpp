// Benchmark of the vault index on a generated vault: cold and warm rebuild
// against the floor of reading the files and filling a bare full-text table,
// single-note updates, searches, and the title and graph lists as the front
// end receives them; then the searches of a second vault, of long notes.
// Prints "BENCH <name> <value> <unit>" and "RATIO <name> <value>" lines.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "dispatch/json_text.h"
#include "index/index.h"
#include "index/index_commands.h"
#include "index/search.h"
#include "index/search_rank.h"
#include "index/sqlite_stmt.h"
#include "index/vault_walk.h"
#include "parse/note_parser.h"
#include "util/atomic_file.h"

namespace fs = std::filesystem;
using namespace corvelle;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void bench(const char* name, double value, const char* unit) { std::printf("BENCH %s %.2f %s\n", name, value, unit); }

// Sorts its own copy. An even count gives the upper of the two middle values, and an empty list
// gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_index: %s\n", what.c_str());
  std::exit(1);
}

// Takes the value out of a result or ends the program with the step's name and the error, so the
// measured code below needs no error paths of its own.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error());
  return std::move(r).value();
}
void must(Status s, const char* what) {
  if (!s) die(std::string(what) + ": " + s.error());
}

// ---- the generated vault ----

struct Shape {
  int notes;
  int folders;
};

// One seeded engine feeds every choice, so a seed and an order of calls fix the vault completely.
// An extra draw anywhere shifts all that follows and makes figures incomparable with earlier runs.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {
    const char* syll[] = {"ka", "lo", "mi", "ne", "ro",  "ta",  "vi",  "su",  "de",  "po",  "ri",  "an",
                          "el", "or", "us", "ix", "qua", "zen", "thi", "bra", "sto", "ple", "gri", "mon"};
    // pick covers the 24 syllables, indexes 0 to 23, and must be widened with the list. len gives
    // 1 to 3, and the loop adds one, so a word has two to four syllables.
    std::uniform_int_distribution<int> pick(0, 23), len(1, 3);
    while (words_.size() < 6000) {
      std::string w;
      for (int i = 0, n = len(rng_) + 1; i < n; ++i) w += syll[pick(rng_)];
      words_.push_back(w);
    }
    // unique only drops neighbours, hence the sort first. The shuffle then undoes the alphabetical
    // order, so that a word's rank says nothing about its spelling.
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    std::shuffle(words_.begin(), words_.end(), rng_);
    // Zipf-like frequencies, as in prose.
    double sum = 0;
    // Running totals of the weights: rank 0 ends at 1, rank 1 at about 1.48. They rise strictly,
    // as the binary search in word() requires.
    for (size_t r = 0; r < words_.size(); ++r) cumulative_.push_back(sum += 1.0 / std::pow(r + 1.0, 1.05));
  }

  const std::string& word() {
    // Draws a point on the running totals and takes the first word whose total reaches it. A draw
    // of 1.2 lies past 1 and below 1.48 and gives the word of rank 1, so low ranks, with their
    // wide steps, come up most.
    double x = std::uniform_real_distribution<double>(0, cumulative_.back())(rng_);
    return words_[std::lower_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin()];
  }
  // Rank 0 is the most frequent word and higher ranks are rarer. A rank past the end gives the
  // last word, since removing duplicates makes the list's length uncertain.
  const std::string& rare_word(size_t rank) { return words_[std::min(rank, words_.size() - 1)]; }
  // Gives 0 to n - 1. n must not be 0, so lists have to be filled before one rolls on their size.
  unsigned roll(unsigned n) { return rng_() % n; }
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

// rel_paths and names run in parallel: the same index is the same note in both.
struct Vault {
  fs::path root;
  std::vector<std::string> rel_paths;
  std::vector<std::string> names;  // file names without .md
};

// One link in ten points to a made-up name, so unresolved links occur too. The others pick from
// v.names, which must already be full. Of six shapes one has an alias, one a heading and four are
// plain.
std::string link_to(Generator& g, const Vault& v) {
  std::string target = g.roll(10) == 0 ? "missing " + g.word() + " " + std::to_string(g.roll(100000))
                                       : v.names[g.roll(static_cast<unsigned>(v.names.size()))];
  switch (g.roll(6)) {
    case 0:
      return "[[" + target + "|" + g.word() + "]]";
    case 1:
      return "[[" + target + "#" + g.word() + "]]";
    default:
      return "[[" + target + "]]";
  }
}

// The caller passes the first word of the title, so an update can give note i a new title while
// its number i still decides between front matter and heading.
std::string note_text(Generator& g, const Vault& v, size_t i, const std::string& title_word) {
  std::string text;
  std::vector<std::string> tags;
  for (int t = 0; t < 3; ++t) tags.push_back("tag" + std::to_string(g.roll(300)));
  bool front = i % 3 == 0;
  if (front) {
    // 1 + i % 9 stays within 1 to 9, so the day always has one digit after the fixed zero: i = 9
    // gives 01, i = 15 gives 07.
    text += "---\ntitle: " + title_word + " " + g.word() + " " + std::to_string(i) + "\ntags: [" + tags[0] + ", " +
            tags[1] + ", " + tags[2] + "]\ncreated: 2024-01-0" + std::to_string(1 + i % 9) + "\n---\n";
  } else {
    text += "# " + title_word + " " + g.word() + " " + std::to_string(i) + "\n\n";
  }
  // About 2 KB of prose with 10 links spread through it.
  int links_left = 10;
  // Both conditions must be met, so a note with unlucky rolls grows past 1,900 bytes until its
  // tenth link is placed.
  while (text.size() < 1900 || links_left > 0) {
    int sentence = 8 + static_cast<int>(g.roll(10));
    for (int w = 0; w < sentence; ++w) {
      std::string word = g.word();
      if (w == 0) word[0] = static_cast<char>(std::toupper(word[0]));
      text += word;
      text += ' ';
      if (links_left > 0 && g.roll(18) == 0) {
        text += link_to(g, v) + ' ';
        --links_left;
      }
    }
    // Every word and link leaves a space behind it, and the last one becomes the full stop.
    text.back() = '.';
    text += g.roll(5) == 0 ? "\n\n" : " ";
  }
  // Notes without front matter carry their tags in the text, so both ways of tagging are indexed.
  if (!front) text += "\n#" + tags[0] + " #" + tags[1] + " #" + tags[2] + "\n";
  return text;
}

Vault make_vault(const fs::path& root, Shape shape, Generator& g) {
  Vault v;
  v.root = root;
  std::vector<std::string> folders;
  // An area and its nine topics make ten folders, so 2,000 folders come from 200 areas. Both loops
  // also stop at the wanted number, for counts below ten.
  int top = std::max(1, shape.folders / 10);
  for (int t = 0; t < top && static_cast<int>(folders.size()) < shape.folders; ++t) {
    std::string dir = "area-" + std::to_string(t) + "-" + g.word();
    folders.push_back(dir);
    for (int s = 0; s < 9 && static_cast<int>(folders.size()) < shape.folders; ++s) {
      folders.push_back(dir + "/topic-" + std::to_string(s) + "-" + g.word());
    }
  }
  for (const auto& f : folders) fs::create_directories(root / f);
  // All names are settled before the first text is written, because a note may link to one that
  // comes later. The number at the end keeps names unique even when both words repeat.
  for (int i = 0; i < shape.notes; ++i) {
    std::string name = g.word() + " " + g.word() + " " + std::to_string(i);
    v.names.push_back(name);
    // Deals the notes out in turn, so 20,000 notes in 2,000 folders give ten to each.
    v.rel_paths.push_back(folders[static_cast<size_t>(i) % folders.size()] + "/" + name + ".md");
  }
  for (size_t i = 0; i < v.rel_paths.size(); ++i) {
    std::ofstream(root / v.rel_paths[i], std::ios::binary) << note_text(g, v, i, g.word());
  }
  return v;
}

// ---- floors ----

double floor_read(const fs::path& root, std::vector<std::pair<std::string, std::string>>* titles_bodies) {
  auto start = Clock::now();
  std::vector<std::string> texts;
  std::vector<fs::path> names;
  WalkVisitor visitor;
  visitor.entry = [&](const WalkEntry& e) {
    // Skips dot names, among them the .context folder that cold_rebuild deletes.
    if (e.name[0] == '.') return false;
    if (e.kind == WalkEntry::Kind::File && e.name.size() > 3 && e.name.compare(e.name.size() - 3, 3, ".md") == 0) {
      texts.push_back(must(read_file_bytes(e.path), "read"));
      names.push_back(e.path.filename().stem());
    }
    return e.kind == WalkEntry::Kind::Folder;
  };
  walk_vault(root, visitor);
  // The clock stops here. Parsing only prepares the rows for floor_fts and must not count as
  // reading.
  double ms = ms_since(start);
  // Rows are appended to the caller's list, so a caller that repeats the read has to clear it
  // first.
  for (size_t i = 0; i < texts.size(); ++i) {
    ParsedNote p = parse_note(texts[i], names[i].native());
    titles_bodies->emplace_back(std::move(p.title), std::move(p.body));
  }
  return ms;
}

double floor_fts(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& rows) {
  // Starts from nothing each time. A write-ahead log left beside a new database would belong to
  // the old one.
  fs::remove(file);
  fs::remove(file.native() + "-wal");
  auto start = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("floor open");
  // cached_stmt works on an Index, so the bare database is wrapped in one.
  Index index(db);
  must(exec_sql(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"), "floor pragmas");
  must(exec_sql(db, "CREATE VIRTUAL TABLE f USING fts5(title, body, tokenize='unicode61 remove_diacritics 2')"),
       "floor table");
  // One transaction around all rows. Without it each insert would commit by itself, and the floor
  // would measure commits instead of filling the table.
  must(exec_sql(db, "BEGIN"), "floor begin");
  auto stmt = must(cached_stmt(index, "INSERT INTO f (title, body) VALUES (?1, ?2)"), "floor insert");
  for (const auto& [title, body] : rows) {
    stmt.bind(1, title).bind(2, body);
    must(stmt.run(), "floor row");
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt.reset();
  }
  must(exec_sql(db, "COMMIT"), "floor commit");
  return ms_since(start);
}

// ---- the cold rebuild in a fresh process, for its own peak memory ----

int child_cold_rebuild(const fs::path& root) {
  auto start = Clock::now();
  Index index = must(open_index(root), "open_index");
  must(rebuild(index, root), "rebuild");
  // The parent turns the child's whole stdout into this number, so nothing else may be printed
  // there in this mode.
  std::printf("%.3f\n", ms_since(start));
  return 0;
}

// Returns the child's time in milliseconds and its peak memory in megabytes. The child times
// itself, so starting the process is not part of the figure.
std::pair<double, double> cold_rebuild(const fs::path& root) {
  // Without the stored index the rebuild has to start from the notes alone, which is what makes it
  // cold.
  fs::remove_all(root / ".context");
  int out[2];
  if (pipe(out) != 0) die("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl("/proc/self/exe", "bench_index", "--cold-rebuild", root.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves the copied stdio buffers unwritten, so lines the
    // parent has still to flush don't come out twice.
    _exit(127);
  }
  // The parent has to give up its own writing end, or the read loop below would never see the end
  // of the pipe.
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 reports the resource usage of this one child, not of all children together.
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("cold rebuild child failed");
  // Linux gives ru_maxrss in kilobytes: 204,800 becomes 200 MB.
  return {std::stod(text), usage.ru_maxrss / 1024.0};
}

// ---- commands as the front end calls them ----

struct Commands {
  CommandTable table;
  AppState state;
  AppHandle app;
  Runtime runtime{2};
  // Initialised from the four members above, so it has to stay declared after them.
  Dispatcher dispatcher{table, state, app, runtime};

  // The reply serialised, as the shell sends it.
  std::string call(const std::string& name, Json args) {
    // Makes the asynchronous call blocking: the promise lives here until the callback has filled
    // it. Serialising happens inside the callback and is therefore part of what callers time.
    std::promise<std::string> done;
    dispatcher.invoke(name, std::move(args), [&](bool ok, Json v) {
      if (!ok) die(name + ": " + v.dump());
      done.set_value(reply_text(v));
    });
    return done.get_future().get();
  }
};

// ---- searches: the command against its single-statement form ----

// Search as one statement that ranks every match and builds the snippet of
// each before the limit drops all but 100, mapped as the command maps it.
size_t statement_search(Index& index, const std::string& query) {
  std::string expr = build_fts_query(query);
  if (expr.empty()) return 0;
  auto stmt = must(cached_stmt(index,
                               "SELECT n.id, n.path, n.title, "
                               "snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snip "
                               "FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                               "WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts) LIMIT 100"),
                   "statement");
  stmt.bind(1, expr);
  size_t bytes = 0;
  while (must(stmt.step(), "statement row")) {
    // The snippet marks its hits with the control characters 1 and 2 so that the text can be
    // escaped first. With real tags in the query, escaping would turn them into visible text.
    std::string snip = escape_html(stmt.text_at(3));
    std::string html;
    for (char ch : snip) html += ch == '\x01' ? "<mark>" : ch == '\x02' ? "</mark>" : std::string(1, ch);
    // Adding up the lengths makes sure that every column of each row is really fetched.
    bytes += stmt.text_at(0).size() + stmt.text_at(1).size() + stmt.text_at(2).size() + html.size();
  }
  return bytes;
}

// The matching and ranking alone: the same query without snippets.
size_t rank_only(Index& index, const std::string& query) {
  std::string expr = build_fts_query(query);
  auto stmt = must(cached_stmt(index,
                               "SELECT n.id, n.path, n.title FROM notes_fts JOIN notes n ON n.rowid = notes_fts.rowid "
                               "WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts) LIMIT 100"),
                   "rank");
  // bm25 gives better matches lower values, so the plain ascending order puts the best 100 first.
  stmt.bind(1, expr);
  size_t rows = 0;
  while (must(stmt.step(), "rank row")) ++rows;
  return rows;
}

// The match alone, the floor of any ranking of it: the matching rows, unscored.
size_t match_only(Index& index, const std::string& query) {
  auto stmt = must(cached_stmt(index, "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1"), "match");
  stmt.bind(1, build_fts_query(query));
  size_t rows = 0;
  while (must(stmt.step(), "match row")) ++rows;
  return rows;
}

// The command's own ranking alone: its pass over the match, without notes or
// snippets.
size_t own_rank_only(Index& index, const std::string& query) {
  // Declared before the statement, so it outlives the pointer bound to it below.
  RankCollector rank(100);
  auto stmt = must(cached_stmt(index,
                               "SELECT notes_fts.rowid, search_rank(notes_fts, 1, ?2) FROM notes_fts "
                               "WHERE notes_fts MATCH ?1"),
                   "own rank");
  stmt.bind(1, build_fts_query(query));
  // Hands search_rank the collector itself as its third argument. SQLite shows such a pointer only
  // to a function that asks with the same type string. The null destructor leaves ownership with
  // this stack frame.
  sqlite3_bind_pointer(stmt.raw(), 2, &rank, kRankCollectorType, nullptr);
  // The rows themselves are not used. Running through them lets the collector gather its best 100.
  must(stmt.run(), "own rank rows");
  return rank.best().size();
}

// The clock starts once the lock is held, so waiting for other work on the index is not measured.
template <class F>
double time_locked(SharedIndex& shared, F&& f) {
  std::lock_guard lock(shared.mutex);
  auto start = Clock::now();
  f(shared.index);
  return ms_since(start);
}

// The 20,000-note vault's searches, the command's search against the single
// statement, in turns: below 1 the command is the faster.
void bench_search_vs_statement(SharedIndex& shared, Generator& g) {
  const char* prefixes[] = {"ka", "lo", "mi", "ne", "ro", "ta", "vi", "su", "de", "po", "ri"};
  auto compare = [&](const char* name, int runs, auto make_query) {
    std::vector<double> now, before;
    for (int i = 0; i < runs; ++i) {
      std::string q = make_query(i);
      // Calls the search directly and not through the dispatcher, so both sides run under the same
      // lock and neither pays for queueing or serialising.
      now.push_back(time_locked(shared, [&](Index& index) { must(full_text_search(index, q), "search"); }));
      before.push_back(time_locked(shared, [&](Index& index) { statement_search(index, q); }));
    }
    std::printf("RATIO %s %.2f\n", name, median(now) / median(before));
  };
  // Eleven runs ask for ranks 800, 837 and so on up to 1,170: a different word each time, so no
  // result can be reused.
  compare("search_word_vs_statement", 11, [&](int i) { return g.rare_word(800 + 37 * i); });
  compare("search_prefix2_vs_statement", 11, [&](int i) { return std::string(prefixes[i % 11]); });
  compare("search_and3_vs_statement", 11,
          [&](int i) { return g.rare_word(20 + i) + " " + g.rare_word(60 + i) + " " + g.rare_word(200 + i); });
}

// ---- long notes: a second vault ----

struct LongShape {
  int notes;
  int big_every;  // every so many notes one is big_bytes long
  size_t big_bytes;
  size_t max_bytes;  // the others: evenly from 2 KB to this
};

// Prose in paragraphs with a heading now and then, as in meeting logs and
// pasted articles.
std::string long_note_text(Generator& g, size_t bytes, size_t i) {
  std::string text = "# " + g.word() + " " + g.word() + " " + std::to_string(i) + "\n\n";
  text.reserve(bytes + 256);
  // Stops after a whole sentence, so a note ends a little over the wanted size. The 256 bytes
  // reserved above leave room for that.
  while (text.size() < bytes) {
    if (g.roll(40) == 0) text += "\n## " + g.word() + " " + g.word() + "\n\n";
    int sentence = 6 + static_cast<int>(g.roll(16));
    for (int w = 0; w < sentence; ++w) {
      std::string word = g.word();
      if (w == 0) word[0] = static_cast<char>(std::toupper(word[0]));
      text += word;
      text += g.roll(12) == 0 ? ", " : " ";
    }
    text.back() = '.';
    text += g.roll(6) == 0 ? "\n\n" : " ";
  }
  return text;
}

void make_long_vault(const fs::path& root, LongShape shape, Generator& g) {
  for (int i = 0; i < shape.notes; ++i) {
    fs::path dir = root / ("shelf-" + std::to_string(i % 20));
    fs::create_directories(dir);
    // With big_every at 50, notes 25, 75, 125 and so on are the big ones: 40 of 2,000, or 3 of
    // 150. Taking the middle of each group keeps note 0 an ordinary one. max_bytes must be above
    // 2,048, or the roll has no range.
    size_t bytes = i % shape.big_every == shape.big_every / 2
                       ? shape.big_bytes
                       : 2048 + static_cast<size_t>(g.roll(static_cast<unsigned>(shape.max_bytes - 2048)));
    std::ofstream(dir / (g.word() + " " + std::to_string(i) + ".md"), std::ios::binary)
        << long_note_text(g, bytes, static_cast<size_t>(i));
  }
}

// Searches of a vault of long notes: each query through the command and, in
// turns with it, its matching and ranking alone.
void bench_long_notes(const fs::path& base, bool quick) {
  const LongShape shape =
      quick ? LongShape{150, 50, 500 * 1024, 59 * 1024} : LongShape{2000, 50, 500 * 1024, 59 * 1024};
  fs::path root = base / "long-vault";
  // A generator of its own, so this vault doesn't depend on how many draws the first one used.
  Generator g(20261216);
  auto start = Clock::now();
  make_long_vault(root, shape, g);
  auto shared = std::make_shared<SharedIndex>(must(open_index(root), "open_index"));
  {
    // The block frees the lock before the searches, since time_locked takes it again for every
    // run.
    std::lock_guard lock(shared->mutex);
    must(rebuild(shared->index, root), "rebuild");
    auto stmt = must(one_off_stmt(shared->index.db(), "SELECT count(*), avg(length(body)) FROM notes_fts"), "size");
    must(stmt.step(), "size");
    std::fprintf(stderr, "[bench] long vault: %lld notes of %.0f bytes on average (%.0f ms)\n",
                 static_cast<long long>(stmt.int_at(0)), sqlite3_column_double(stmt.raw(), 1), ms_since(start));
  }
  Commands c;
  add_index_commands(c.table);
  c.state.vault.root = root;
  c.state.vault.index = shared;
  c.state.vault.epoch = 1;

  const char* prefixes[] = {"ka", "lo", "mi", "ne", "ro", "ta", "vi", "su", "de", "po", "ri"};
  const int runs = quick ? 5 : 11;
  std::vector<double> all_command, all_rank;
  auto measure = [&](const char* name, auto make_query) {
    std::vector<double> command, own, match;
    for (int i = 0; i < runs; ++i) {
      std::string q = make_query(i);
      auto t = Clock::now();
      // Timed from outside, so the figure includes the dispatcher and the serialised reply. The
      // three variants after it leave those out.
      c.call("search_notes", Json{{"query", q}});
      command.push_back(ms_since(t));
      all_command.push_back(command.back());
      all_rank.push_back(time_locked(*shared, [&](Index& index) { rank_only(index, q); }));
      own.push_back(time_locked(*shared, [&](Index& index) { own_rank_only(index, q); }));
      match.push_back(time_locked(*shared, [&](Index& index) { match_only(index, q); }));
    }
    bench(name, median(command), "ms");
    // all_rank keeps growing over the three kinds of query, and the last `runs` entries are those
    // of this one. With 11 runs the second call finds 22 entries and takes numbers 11 to 21.
    std::vector<double> r(all_rank.end() - runs, all_rank.end());
    std::fprintf(stderr,
                 "[bench] %s: matching and ranking alone %.2f ms, the command %.2f times that; "
                 "the command's own ranking alone %.2f ms, the match alone %.2f ms\n",
                 name, median(r), median(command) / median(r), median(own), median(match));
  };
  measure("search_long_word_ms", [&](int i) { return g.rare_word(800 + 37 * i); });
  measure("search_long_prefix2_ms", [&](int i) { return std::string(prefixes[i % 11]); });
  // Cycles through the four most frequent words, the costliest to rank because they match the most
  // notes.
  measure("search_long_common_ms", [&](int i) { return g.rare_word(static_cast<size_t>(i % 4)); });
  // Over the runs of all three kinds of query.
  std::printf("RATIO search_long_vs_rank %.2f\n", median(all_command) / median(all_rank));

  c.state.vault = VaultSession{};
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before everything else: the child may only rebuild the given vault, not generate
  // one.
  if (argc == 3 && std::strcmp(argv[1], "--cold-rebuild") == 0) return child_cold_rebuild(argv[2]);
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  Shape shape = quick ? Shape{2000, 200} : Shape{20000, 2000};
  const int updates = quick ? 50 : 200;

  // The process number keeps two runs at the same time out of each other's folder.
  fs::path base = fs::temp_directory_path() / ("corvelle-bench-" + std::to_string(getpid()));
  fs::create_directories(base);
  fs::path root = base / "vault";
  Generator g(20240601);
  auto gen_start = Clock::now();
  Vault vault = make_vault(root, shape, g);
  std::fprintf(stderr, "[bench] generated %d notes in %d folders (%.0f ms)\n", shape.notes, shape.folders,
               ms_since(gen_start));

  // Each figure is the best of a few runs, and the runs of the floor and of
  // the rebuild take turns: this machine's speed drifts over seconds, and a
  // slow spell then meets both. The first read only warms the page cache.
  const int runs = quick ? 3 : 5;
  std::vector<std::pair<std::string, std::string>> rows;
  // The times start above any real one, so the first run replaces them. Peak memory starts at 0
  // and keeps its largest value instead.
  double read_ms = 1e300, fts_ms = 1e300, cold_ms = 1e300, peak_mb = 0;
  floor_read(root, &rows);
  for (int r = 0; r < runs; ++r) {
    rows.clear();
    read_ms = std::min(read_ms, floor_read(root, &rows));
    fts_ms = std::min(fts_ms, floor_fts(base / "floor.sqlite", rows));
    auto [ms, mb] = cold_rebuild(root);
    cold_ms = std::min(cold_ms, ms);
    peak_mb = std::max(peak_mb, mb);
  }
  rows.clear();
  // clear alone keeps the capacity, and shrink_to_fit asks for the memory of all note texts back
  // before the later measurements.
  rows.shrink_to_fit();
  bench("notes", shape.notes, "count");
  bench("rebuild_cold_ms", cold_ms, "ms");
  bench("floor_read_ms", read_ms, "ms");
  bench("floor_fts_ms", fts_ms, "ms");
  std::printf("RATIO rebuild_vs_floor %.2f\n", cold_ms / (read_ms + fts_ms));
  bench("peak_rss_mb", peak_mb, "MB");

  // The index on disk is the one the last cold rebuild left. Each run opens it anew and rebuilds
  // over unchanged notes, so this is the cost of opening a vault that is already indexed.
  std::vector<double> warm;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    Index index = must(open_index(root), "open_index");
    must(rebuild(index, root), "warm rebuild");
    warm.push_back(ms_since(start));
  }
  bench("rebuild_warm_ms", median(warm), "ms");

  Commands c;
  add_index_commands(c.table);
  auto shared = std::make_shared<SharedIndex>(must(open_index(root), "open_index"));
  {
    std::lock_guard lock(shared->mutex);
    must(rebuild(shared->index, root), "rebuild");
    // Stays "0" if the query gives no row, so that stod still has a number to read.
    std::string links = "0";
    auto stmt = must(one_off_stmt(shared->index.db(), "SELECT count(*) FROM links"), "count");
    if (*stmt.step()) links = stmt.text_at(0);
    bench("links", std::stod(links), "count");
  }
  c.state.vault.root = root;
  c.state.vault.index = shared;
  c.state.vault.epoch = 1;

  // Single-note updates: a new title and new links each time, as after an edit.
  std::vector<double> update_ms;
  // One run more than asked for, because the first is reported by itself and kept out of the
  // median.
  for (int i = 0; i < updates + 1; ++i) {
    size_t n = g.roll(static_cast<unsigned>(vault.rel_paths.size()));
    std::string text = note_text(g, vault, n, "Updated" + std::to_string(i));
    fs::path path = root / vault.rel_paths[n];
    must(write_file_atomic(path, text), "write");
    // The file is already written and the lock taken when the clock starts, so the sample covers
    // index_note alone.
    std::lock_guard lock(shared->mutex);
    auto start = Clock::now();
    must(index_note(shared->index, root, path), "index_note");
    double ms = ms_since(start);
    if (i == 0) {
      // Right after the opening: takes in the link mirror read beside the rebuild.
      bench("note_update_first_ms", ms, "ms");
    } else {
      update_ms.push_back(ms);
    }
  }
  bench("note_update_ms", median(update_ms), "ms");

  auto timed = [&](const std::string& name, auto make_args, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      // Arguments are built before the clock starts, so making a query never counts as searching.
      Json args = make_args(i);
      auto start = Clock::now();
      c.call(name, std::move(args));
      t.push_back(ms_since(start));
    }
    return median(t);
  };
  // A word of middling frequency, two-letter prefixes, three common words.
  bench("search_word_ms",
        timed(
            "search_notes",
            [&](int i) {
              return Json{{"query", g.rare_word(800 + 37 * i)}};
            },
            21),
        "ms");
  const char* prefixes[] = {"ka", "lo", "mi", "ne", "ro", "ta", "vi", "su", "de", "po", "ri"};
  bench("search_prefix2_ms",
        timed(
            "search_notes",
            [&](int i) {
              return Json{{"query", prefixes[i % 11]}};
            },
            11),
        "ms");
  bench("search_and3_ms",
        timed(
            "search_notes",
            [&](int i) {
              return Json{{"query", g.rare_word(20 + i) + " " + g.rare_word(60 + i) + " " + g.rare_word(200 + i)}};
            },
            21),
        "ms");
  bench("titles_ms",
        timed(
            "list_note_titles",
            [](int) {
              return Json{{"expectedEpoch", 1u}};
            },
            5),
        "ms");
  bench("graph_edges_ms",
        timed(
            "graph_edges", [](int) { return Json::object(); }, 5),
        "ms");

  // Needs the first vault's index, so it has to run before the session and `shared` are let go
  // below.
  bench_search_vs_statement(*shared, g);

  // The session and `shared` both refer to the first index. Dropping the two here keeps this
  // function from holding it during the long-note run.
  c.state.vault = VaultSession{};
  shared.reset();
  bench_long_notes(base, quick);
  // Set BENCH_KEEP to any value to leave both vaults on disk for a closer look.
  if (!std::getenv("BENCH_KEEP")) fs::remove_all(base);
  return 0;
}
