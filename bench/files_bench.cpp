// Benchmark of the vault's files: how soon an outside write is reported, how
// a burst of new files is batched and indexed, listing a large folder, and
// the attachment list against the floor of hashing the same bytes, and
// loading a long note's collaborative document beside reading the note.
// Prints "BENCH <name> <value> <unit>" and "RATIO <name> <value>" lines.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/attachments.h"
#include "commands/note_commands.h"
#include "commands/tree.h"
#include "dispatch/dispatcher.h"
#include "dispatch/json_text.h"
#include "index/index.h"
#include "index/index_commands.h"
#include "index/yjs_store.h"
#include "util/atomic_file.h"
#include "util/sha256.h"
#include "watcher/watcher.h"

namespace fs = std::filesystem;
using namespace corvelle;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void bench(const char* name, double value, const char* unit) { std::printf("BENCH %s %.2f %s\n", name, value, unit); }
void ratio(const char* name, double value) { std::printf("RATIO %s %.3f\n", name, value); }

// Takes its samples by value, so sorting leaves the caller's vector in run order. The middle is
// v[size / 2]: of 5 samples the third smallest, of 4 also the third, with no averaging. No samples
// give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Messages go to stderr, so stdout holds nothing but figures, and exit status 1 tells the calling
// script that the run failed.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_files: %s\n", what.c_str());
  std::exit(1);
}

// A uniquely named folder that exists from construction until the object goes out of scope, when
// its whole tree is deleted.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "corvelle-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
    // Afterwards tmpl holds the name that was really created.
    if (!mkdtemp(tmpl.data())) die("mkdtemp failed");
    // Resolves symbolic links in the temp path, so paths built from path() are real ones.
    path_ = fs::canonical(tmpl);
  }
  ~ScratchDir() {
    // The error_code form of remove_all reports a failure instead of throwing it, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes straight into the file, as an outside program might. The stream closes when the function
// returns, so the text has been handed to the system before a caller starts waiting for its event.
void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Records when each "files-changed" event arrived and what it held.
class TimedEvents : public EventSink {
 public:
  struct Event {
    Clock::time_point at;
    Json payload;
  };
  // The event's name is ignored, so everything the app emits is recorded. The arrival time is
  // taken under the lock, which keeps events_ in time order, and the notify wakes a thread blocked
  // in wait_for.
  Status emit(std::string_view, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({Clock::now(), payload});
    cv_.notify_all();
    return {};
  }
  // The arrival time of the first event after `from` naming `rel`.
  std::optional<Clock::time_point> wait_for(size_t from, const std::string& rel, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    // The condition is tested once before any waiting, so an event that came in between the write
    // and this call is still found. Each wake scans again from `from`, because one batch may name
    // other files only. At the limit `found` stays empty.
    cv_.wait_for(lock, limit, [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        for (const auto& c : events_[i].payload["changes"]) {
          if (c["path"] == rel) {
            found = events_[i].at;
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }
  // Doubles as a bookmark: taken before a write, it is the index of the first event that can
  // belong to that write, and is what wait_for expects as `from`.
  size_t count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // With no event yet this is the clock's zero point, so callers that subtract it must allow for a
  // very long span.
  Clock::time_point last() {
    std::lock_guard lock(mutex_);
    return events_.empty() ? Clock::time_point{} : events_.back().at;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// The order of the members matters. They are destroyed from the bottom up, so the watcher handle
// is let go before the index, the event sink and the folder it works with.
struct WatchedVault {
  ScratchDir dir;
  TimedEvents events;
  AppHandle app;
  std::shared_ptr<SharedIndex> index;
  std::shared_ptr<WatcherHandle> watcher;

  WatchedVault() {
    // app keeps a plain pointer to the member above, so it has to be set before the watcher starts
    // and both must stay at the same address.
    app.events = &events;
    auto opened = open_index(dir.path());
    if (!opened) die(opened.error());
    index = std::make_shared<SharedIndex>(std::move(opened).value());
    Status rebuilt = rebuild(index->index, dir.path());
    if (!rebuilt) die(rebuilt.error());
    auto started = start_watcher(dir.path(), index, app);
    if (!started) die(started.error());
    watcher = std::move(started).value();
  }

  // Reads under the index's lock, since the watcher works on the same index. A failed prepare
  // leaves stmt null, stepping it does not yield a row, and the answer is -1, which can't match a
  // file count.
  long indexed_notes() {
    std::lock_guard lock(index->mutex);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(index->index.db(), "SELECT count(*) FROM notes", -1, &stmt, nullptr);
    long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
  }
};

void watch_latency(int rounds) {
  WatchedVault v;
  // The notes exist before the timing starts, so each sample is an edit of a known file and not a
  // creation.
  for (int i = 0; i < 20; ++i) write_plain(v.dir.path() / ("n" + std::to_string(i) + ".md"), "# Note\n");
  // Lets the events of these twenty creations arrive first. They then lie before the bookmark of
  // round 0 and can't be taken for its answer.
  std::this_thread::sleep_for(400ms);
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    // Must be read before the write: taken later, it could already count the event being waited
    // for, and wait_for would skip it.
    size_t before = v.events.count();
    std::string rel = "n" + std::to_string(i % 20) + ".md";
    auto start = Clock::now();
    write_plain(v.dir.path() / rel, "# Note\n\nedit " + std::to_string(i) + "\n");
    auto at = v.events.wait_for(before, rel, 5s);
    if (!at) die("no files-changed for " + rel);
    samples.push_back(ms_between(start, *at));
    // Keeps rounds apart, so that a late event of one edit is not mixed into the batch of the
    // next.
    std::this_thread::sleep_for(250ms);
  }
  bench("watch_latency_ms", median(samples), "ms");
}

void watch_burst(int files) {
  WatchedVault v;
  fs::create_directories(v.dir.path() / "burst");
  std::this_thread::sleep_for(400ms);
  size_t before = v.events.count();  // the burst folder's own event
  auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    // A tenth of the files go into folders that appear during the burst.
    fs::path folder = v.dir.path() / (i % 10 == 0 ? "burst/sub" + std::to_string(i / 100) : "burst");
    // The subfolder's number is i / 100, so notes 0, 10 to 90 share sub0 and note 100 opens sub1.
    // With 5,000 files that makes 50 folders of ten notes each. Creating one that exists already
    // does nothing.
    if (i % 10 == 0) fs::create_directories(folder);
    write_plain(folder / ("note-" + std::to_string(i) + ".md"), "# Burst " + std::to_string(i) + "\n\nbody\n");
  }
  double written_ms = ms_between(start, Clock::now());
  // Done once every note is indexed and nothing has been reported for 2 s.
  auto deadline = Clock::now() + 120s;
  // Polls instead of waiting on events, because a report may come before or after the last note is
  // indexed. Running into the deadline only ends the loop, and the count read again below decides
  // whether the run failed.
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    if (v.indexed_notes() == files && Clock::now() - v.events.last() > 2s) break;
  }
  long indexed = v.indexed_notes();
  bench("watch_burst_write_ms", written_ms, "ms");
  bench("watch_burst_batches", static_cast<double>(v.events.count() - before), "events");
  bench("watch_burst_indexed", static_cast<double>(indexed), "notes");
  // Measured to the last event and not to the end of the polling, so the two quiet seconds and the
  // 100 ms naps are left out.
  bench("watch_burst_settled_ms", ms_between(start, v.events.last()), "ms");
  // Checked after the figures are printed, so a failed run still shows how far it got.
  if (indexed != files) die("only " + std::to_string(indexed) + " of " + std::to_string(files) + " notes indexed");
}

void list_children_big(int files) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "Big");
  for (int i = 0; i < files; ++i) write_plain(dir.path() / "Big" / ("Note " + std::to_string(i) + ".md"), "x");
  // list_children writes its answer as text; beside it, the same listing
  // built as a tree and serialised, alternating.
  std::vector<double> text_ms, tree_ms;
  size_t listed = 0;
  bool same = true;
  for (int i = 0; i < 9; ++i) {
    auto start = Clock::now();
    std::vector<uint8_t> text = list_tree_folder_text(dir.path() / "Big", "Big");
    text_ms.push_back(ms_between(start, Clock::now()));
    start = Clock::now();
    Json list = list_tree_folder(dir.path() / "Big", "Big", false);
    // Compact output, with invalid UTF-8 replaced instead of thrown as an exception. The dump is
    // timed as part of the tree's cost, since the text form has already done that work.
    std::string dumped = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    tree_ms.push_back(ms_between(start, Clock::now()));
    listed = list.size();
    // The comparison is outside both timings. One differing byte in one of the nine runs makes
    // `same` false for good.
    same = same && dumped == std::string(text.begin(), text.end());
  }
  if (listed != static_cast<size_t>(files)) die("list_children listed " + std::to_string(listed));
  if (!same) die("list_children's text differs from the serialised listing");
  std::string name = "list_children_" + std::to_string(files) + "_ms";
  bench(name.c_str(), median(text_ms), "ms");
  name = "list_children_" + std::to_string(files) + "_as_tree_ms";
  bench(name.c_str(), median(tree_ms), "ms");
  // Below 1 the direct text is the faster: 2 ms against 4 ms prints 0.500.
  ratio("list_children_text_vs_tree", median(text_ms) / median(tree_ms));
}

void attachments(int files, size_t size) {
  ScratchDir dir;
  std::string bytes(size, '\0');
  std::vector<std::string> contents;
  for (int i = 0; i < files; ++i) {
    // Changes one byte in every 64, so neighbouring files differ without filling whole buffers
    // anew. File 3 gets 3 at offset 0, 4 at offset 64 and so on, wrapping at the width of a char.
    for (size_t j = 0; j < size; j += 64) bytes[j] = static_cast<char>(i + j / 64);
    fs::path p = dir.path() / "attachments" / ("d" + std::to_string(i % 20)) / ("a" + std::to_string(i) + ".png");
    fs::create_directories(p.parent_path());
    write_plain(p, bytes);
  }
  std::vector<double> listing;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    auto listed = list_vault_attachments(dir.path());
    listing.push_back(ms_between(start, Clock::now()));
    if (!listed || listed->size() != static_cast<size_t>(files)) die("list_attachments failed");
  }
  // The floor: the same bytes, already in memory, hashed one file at a time.
  auto listed = list_vault_attachments(dir.path());
  // Files are read into memory before the clock starts, so the floor holds hashing alone, while
  // the listing above also pays for walking and reading.
  for (const auto& e : *listed) contents.push_back(*read_file_bytes(dir.path() / e.rel_path));
  std::vector<double> floor;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    // Adding up the digests' lengths gives the hashes a use, so the compiler can't drop the loop
    // as dead work.
    size_t sink = 0;
    for (const auto& c : contents) sink += sha256_hex(c).size();
    floor.push_back(ms_between(start, Clock::now()));
    if (sink == 0) die("no hashes");
  }
  bench("attachments_ms", median(listing), "ms");
  bench("floor_sha256_ms", median(floor), "ms");
  ratio("attachments_vs_sha256", median(listing) / median(floor));
}

// The editor's 5,000-line benchmark note (ui/bench/keystrokeBench.mjs): 100
// sections, each with an image, 40 tables, 40 HTML blocks and 500 wikilinks.
std::string long_note() {
  static const std::string pixel =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5E"
      "rkJggg==";
  std::vector<std::string> lines;
  int links = 0;
  // The link counter runs on across the sections and stops at 460. The 40 tables add one wikilink
  // each, which makes the 500.
  auto paragraph = [&](int i) {
    bool with_link = links < 460 && i % 2 == 0;
    if (with_link) ++links;
    std::string n = std::to_string(i), l = std::to_string(links);
    return with_link ? "Paragraph " + n + " talks about **things** and links to [[Note " + l + "|note " + l +
                           "]] with *emphasis*."
                     : "Paragraph " + n +
                           " is plain prose about the project, with a `code span` and a "
                           "[site](https://example.org/" +
                           n + ").";
  };
  for (int s = 0; s < 100; ++s) {
    std::string sn = std::to_string(s);
    lines.insert(lines.end(), {"## Section " + sn, "", "![figure " + sn + "](" + pixel + ")", ""});
    // Of every five sections two get a table, two an HTML block and one neither, so a hundred
    // sections hold 40 of each.
    if (s % 5 < 2) {
      std::string k = std::to_string(lines.size());
      lines.insert(lines.end(),
                   {"| Name | Value | Note |", "| --- | --- | --- |", "| a" + k + " | " + sn + " | x \\| y |",
                    "| b" + k + " | " + std::to_string(s + 1) + " | [[Table " + sn + "]] |", ""});
    } else if (s % 5 < 4) {
      lines.insert(lines.end(), {"<div class=\"callout\"><b>Block " + sn +
                                     "</b> with <i>markup</i> and <a href=\"https://example.org\">a link</a></div>",
                                 ""});
    }
    size_t target = static_cast<size_t>(s + 1) * 50;
    // Fills the section up to its multiple of 50 lines. In section 0 the heading and image take 4
    // lines and the table 5, then 20 paragraphs of two lines reach 49 and one blank line makes 50.
    // Stopping at target - 1 keeps a two-line paragraph from overshooting.
    for (int i = 0; lines.size() < target - 1; ++i) lines.insert(lines.end(), {paragraph(s * 100 + i), ""});
    while (lines.size() < target) lines.emplace_back();
  }
  lines.resize(5000);
  std::string doc;
  for (size_t i = 0; i < lines.size(); ++i) doc += (i ? "\n" : "") + lines[i];
  return doc;
}

// Answers one request through the dispatcher as the desktop shell does: the
// reply's text is what the page receives.
std::string answer(Dispatcher& dispatcher, const std::string& command, const std::string& args) {
  std::promise<std::string> done;
  // The callback may run on another thread. Its captures by reference stay valid because this
  // function blocks on the future until the value is set.
  dispatcher.invoke(command, Json::parse(args), [&](bool ok, Json value) {
    std::string text = reply_text(value);
    if (!ok) die(command + " failed: " + text);
    done.set_value(std::move(text));
  });
  return done.get_future().get();
}

// Reopening the long note: its collaborative document as the editor stores
// it (the whole text in one update, then a typing session of 64 keystroke
// updates, the most a load sees before the log is compacted) beside reading
// the note's file, both through the dispatcher to the reply's text.
void note_state_vs_read(int rounds) {
  ScratchDir dir;
  const std::string note = long_note();
  write_plain(dir.path() / "big.md", note);
  auto opened = open_index(dir.path());
  if (!opened) die(opened.error());
  auto index = std::make_shared<SharedIndex>(std::move(opened).value());
  const std::string doc = "0b6f5c1e-8d3a-4f2b-9c7e-1a2b3c4d5e6f";
  {
    // Held only while the updates are stored. The block ends before the first request, so the
    // commands find the lock free.
    std::lock_guard lock(index->mutex);
    // A Yjs update's framing around the inserted text, then the text.
    Bytes seed = {1, 1, 0xd5, 0xb3, 0xa7, 0x9e, 0x0c, 0, 4, 1, 4, 't', 'e', 'x', 't'};
    seed.push_back(0x88);
    seed.push_back(0x8e);
    seed.push_back(0x0f);
    seed.insert(seed.end(), note.begin(), note.end());
    seed.push_back(0);
    if (Status s = append_yjs_update(index->index, doc, seed, 1); !s) die(s.error());
    // A small shift-and-xor generator with a fixed start, so each run stores the same filler
    // bytes.
    uint32_t x = 2463534242u;
    for (int k = 0; k < 64; ++k) {
      // Lengths cycle from 22 to 30 bytes: k = 0 gives 22, k = 8 gives 30, k = 9 gives 22 again.
      Bytes key(22 + k % 9);
      for (auto& b : key) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
      }
      if (Status s = append_yjs_update(index->index, doc, key, 2 + k); !s) die(s.error());
    }
  }
  CommandTable table;
  add_note_commands(table);
  add_index_commands(table);
  AppState state;
  state.vault.root = dir.path();
  state.vault.index = index;
  // Both requests below carry expectedEpoch 1, so the two numbers have to be changed together.
  state.vault.epoch = 1;
  AppHandle app;
  Runtime runtime(2);
  Dispatcher dispatcher(table, state, app, runtime);

  const std::string read_args = R"({"path":"big.md","expectedEpoch":1})";
  const std::string load_args = R"({"docId":")" + doc + R"(","expectedEpoch":1})";
  std::vector<double> read_ms, load_ms;
  size_t read_size = 0, load_size = 0;
  // The read and the load take turns, so a slow spell of the machine falls on both sides of the
  // ratio.
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    read_size = answer(dispatcher, "read_note", read_args).size();
    read_ms.push_back(ms_between(start, Clock::now()));
    start = Clock::now();
    std::string state_text = answer(dispatcher, "load_yjs_state", load_args);
    load_ms.push_back(ms_between(start, Clock::now()));
    load_size = state_text.size();
    // One seeded update and 64 keystrokes make 65. Parsing the large reply is done once and
    // outside the timing.
    if (i == 0 && Json::parse(state_text)["updateCount"] != 65) die("load_yjs_state did not answer the 65 updates");
  }
  bench("note_state_note_bytes", static_cast<double>(note.size()), "bytes");
  bench("read_note_ms", median(read_ms), "ms");
  bench("load_yjs_state_ms", median(load_ms), "ms");
  ratio("load_yjs_state_vs_read_note", median(load_ms) / median(read_ms));
  bench("read_note_answer_bytes", static_cast<double>(read_size), "bytes");
  bench("load_yjs_state_answer_bytes", static_cast<double>(load_size), "bytes");
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, note_state_only = false;
  for (int i = 1; i < argc; ++i) {
    quick = quick || std::strcmp(argv[i], "--quick") == 0;
    // --note-state: the collaborative document's load beside the read alone
    note_state_only = note_state_only || std::strcmp(argv[i], "--note-state") == 0;
  }
  // Line buffering makes each figure appear as soon as it is printed, even when stdout is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (note_state_only) {
    note_state_vs_read(quick ? 5 : 21);
    return 0;
  }
  watch_latency(quick ? 5 : 15);
  watch_burst(quick ? 500 : 5000);
  list_children_big(quick ? 500 : 5000);
  attachments(quick ? 200 : 2000, quick ? 50 * 1024 : 100 * 1024);
  note_state_vs_read(quick ? 5 : 21);
  return 0;
}
