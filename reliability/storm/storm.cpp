// The watcher storm: an opened vault (index and watcher running, as the
// program has them) takes bursts of raw file-system changes from "another
// program" on one thread while the main thread changes notes and folders
// through the commands. Once the watcher is quiet, the live index must equal
// what a fresh rebuild of a copy of the folder gives, and every note that
// the other program never moved, replaced or deleted must keep the
// identifier it had when a command wrote it.
//
//   storm [--events N] [--seed S] [--keep]
//
// N counts the other program's operations (default 1000). Prints
// "RELY storm_divergence N" on stdout and the details on stderr; exits 1 when
// N > 0 and 2 when the storm could not run.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/note_commands.h"
#include "commands/vault_commands.h"
#include "dispatch/dispatcher.h"
#include "dispatch/json_text.h"
#include "index/index.h"
#include "index_snapshot.h"
#include "state/app_state.h"

namespace corvelle::storm {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Rng = std::mt19937_64;

// Every operation and watcher batch in order, written beside the vault when
// the storm diverges.
class Trace {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    lines_.push_back(std::to_string(ms) + " " + std::move(line));
  }
  void write(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    std::ofstream out(file);
    for (const auto& l : lines_) out << l << "\n";
  }

 private:
  std::mutex mutex_;
  Clock::time_point start_ = Clock::now();
  std::vector<std::string> lines_;
};

Trace g_trace;
std::string g_tmp;  // left out of traced paths

std::string shown(const std::filesystem::path& p) {
  std::string s = p.string();
  return s.compare(0, g_tmp.size(), g_tmp) == 0 ? s.substr(g_tmp.size()) : s;
}

// Counts "files-changed" events and remembers when the last one came.
class QuietEvents : public EventSink {
 public:
  Status emit(std::string_view event, const Json& payload) override {
    if (event != "files-changed") return {};
    std::string line = "watcher:";
    for (const auto& c : payload["changes"]) {
      line += " " + c["kind"].get<std::string>() + ":" + c["path"].get<std::string>();
    }
    for (const auto& m : payload["moves"]) line += " move:" + m["from"].get<std::string>() + "->" + m["to"].get<std::string>();
    g_trace.add(std::move(line));
    last_.store(Clock::now().time_since_epoch().count());
    count_.fetch_add(1);
    return {};
  }
  Clock::time_point last() const { return Clock::time_point(Clock::duration(last_.load())); }
  size_t count() const { return count_.load(); }

 private:
  std::atomic<Clock::rep> last_{0};
  std::atomic<size_t> count_{0};
};

bool under(const std::string& path, const std::string& prefix) {
  return path == prefix ||
         (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

// Drops `rel` and everything below it from a set or map keyed by path.
template <class C>
void erase_under(C& c, const std::string& rel) {
  for (auto it = c.lower_bound(rel); it != c.end() && it->first.compare(0, rel.size(), rel) == 0;) {
    it = under(it->first, rel) ? c.erase(it) : std::next(it);
  }
}

// Renames `from` and everything below it to `to`.
template <class C>
void move_under(C& c, const std::string& from, const std::string& to) {
  std::vector<typename C::value_type> moved;
  for (auto it = c.lower_bound(from); it != c.end() && it->first.compare(0, from.size(), from) == 0;) {
    if (under(it->first, from)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = c.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& m : moved) c.insert_or_assign(m.first, m.second);
}

// What exists as far as the two actors know: vault-relative note and folder
// paths. Stale entries are harmless: an operation on one simply fails.
class Registry {
 public:
  void add_note(const std::string& rel) { add(notes_, rel); }
  void add_folder(const std::string& rel) { add(folders_, rel); }
  void remove(const std::string& rel) {
    std::lock_guard lock(mutex_);
    erase_under(notes_, rel);
    erase_under(folders_, rel);
  }
  void move(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    move_under(notes_, from, to);
    move_under(folders_, from, to);
  }
  std::string pick_note(Rng& rng) { return pick(notes_, rng); }
  std::string pick_folder(Rng& rng) { return pick(folders_, rng); }
  size_t notes() {
    std::lock_guard lock(mutex_);
    return notes_.size();
  }
  std::vector<std::string> all_notes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& n : notes_) out.push_back(n.first);
    return out;
  }

 private:
  using Paths = std::map<std::string, bool>;  // a map, so the helpers above apply
  void add(Paths& p, const std::string& rel) {
    std::lock_guard lock(mutex_);
    p[rel] = true;
  }
  std::string pick(Paths& p, Rng& rng) {
    std::lock_guard lock(mutex_);
    if (p.empty()) return {};
    auto it = p.begin();
    std::advance(it, static_cast<long>(rng() % p.size()));
    return it->first;
  }
  std::mutex mutex_;
  Paths notes_, folders_;
};

// The identifiers of the notes that commands wrote, by path, for as long as
// the other program has not moved, replaced or deleted them. Each actor
// holds `mutex` across an operation that can move a note and the update that
// follows it, so an entry always names where its note is.
// `followed` holds the identifiers of such notes that the other program then
// moved (a note or its folder renamed) and nobody touched since: the index
// should follow those moves, but a move that races an edit in the same batch
// rightly ends as a new note, so they give a figure. What such a note must
// never get is the identifier of another note (`known` holds every one
// either map ever held).
struct Identities {
  std::mutex mutex;
  std::map<std::string, std::string> ids;
  std::map<std::string, std::string> followed;
  std::set<std::string> known;
};

// ---- what the notes look like

constexpr const char* kWords[] = {"alpha", "beta", "gamma", "delta", "omega", "Kappa", "lambda", "sigma", "Zeta"};
constexpr const char* kFolders[] = {"A", "B", "C", "Deep/er", "Inbox", "Projects/x", "A/sub", "attachments"};

template <class T, size_t N>
const T& one_of(const T (&items)[N], Rng& rng) {
  return items[rng() % N];
}

bool chance(Rng& rng, int percent) { return static_cast<int>(rng() % 100) < percent; }

std::string note_name(Rng& rng) {
  std::string name = one_of(kWords, rng);
  if (chance(rng, 60)) name += std::to_string(rng() % 6);
  return name + (chance(rng, 5) ? ".MD" : ".md");
}

std::string folder_name(Rng& rng) {
  if (chance(rng, 50)) return one_of(kFolders, rng);
  return std::string(one_of(kFolders, rng)) + "/" + one_of(kWords, rng);
}

std::string note_path(Registry& reg, Rng& rng) {
  if (chance(rng, 25)) return note_name(rng);
  std::string folder = chance(rng, 50) ? reg.pick_folder(rng) : folder_name(rng);
  return folder.empty() ? note_name(rng) : folder + "/" + note_name(rng);
}

std::string note_text(Rng& rng) {
  std::string text;
  if (chance(rng, 30)) {
    text += "---\n";
    if (chance(rng, 50)) text += std::string("title: ") + one_of(kWords, rng) + " " + one_of(kWords, rng) + "\n";
    text += std::string("tags: [") + one_of(kWords, rng) + ", t" + std::to_string(rng() % 5) + "]\n---\n";
  }
  if (chance(rng, 70))
    text += std::string("# ") + one_of(kWords, rng) + " heading " + std::to_string(rng() % 100) + "\n\n";
  int parts = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < parts; ++i) {
    switch (rng() % 5) {
      case 0:
        text += std::string("[[") + one_of(kWords, rng) + std::to_string(rng() % 6) + "]] ";
        break;
      case 1:
        text += std::string("[[") + one_of(kFolders, rng) + "/" + one_of(kWords, rng) + "|shown]] ";
        break;
      case 2:
        text += std::string("#") + one_of(kWords, rng) + " ";
        break;
      case 3:
        text += std::string("[[") + one_of(kWords, rng) + "#part]] ";
        break;
      default:
        text += std::string(one_of(kWords, rng)) + " words " + std::to_string(rng() % 1000) + "\n";
    }
  }
  return text + "\n";
}

// ---- the other program

bool write_raw(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  bool ok = static_cast<bool>(out);
  g_trace.add("other: write " + shown(file) + (ok ? "" : " FAILED"));
  return ok;
}

bool rename_raw(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  g_trace.add("other: rename " + shown(from) + " -> " + shown(to) + (ec ? " FAILED" : ""));
  return !ec;
}

bool remove_raw(const fs::path& p, bool all) {
  std::error_code ec;
  bool ok = all ? fs::remove_all(p, ec) > 0 : fs::remove(p, ec);
  g_trace.add(std::string("other: ") + (all ? "remove_all " : "remove ") + shown(p) + (ok ? "" : " FAILED"));
  return ok;
}

struct OtherProgram {
  fs::path vault;
  fs::path outside;  // a folder beside the vault, for moves in and out
  Registry& reg;
  Identities& idents;
  Rng rng;
  // The identifier the live index holds at a path, if any: a note this
  // program wrote long enough ago has been indexed, and is followed too.
  std::function<std::optional<std::string>(const std::string&)> indexed_id{};
  std::map<std::string, Clock::time_point> written{};  // this program's last write of each note
  std::atomic<size_t> ops{0};  // read by the main thread

  // Forgets the identities at `rels` (and below), then runs `op`, with the
  // identities locked across both.
  template <class F>
  bool moving(std::initializer_list<std::string> rels, F&& op) {
    std::lock_guard lock(idents.mutex);
    for (const auto& rel : rels) {
      erase_under(idents.ids, rel);
      erase_under(idents.followed, rel);
    }
    return op();
  }

  // A rename of `from` (a note or a folder) onto `to`: the known identities
  // below `from` become the ones the index should follow to `to`.
  template <class F>
  bool renaming(const std::string& from, const std::string& to, F&& op) {
    std::lock_guard lock(idents.mutex);
    auto settled = [&](const std::string& rel) {
      auto w = written.find(rel);
      return w == written.end() || Clock::now() - w->second > 2s;
    };
    std::map<std::string, std::string> carried;
    if (indexed_id && settled(from)) {
      if (auto id = indexed_id(from)) carried[to] = *id;
    }
    for (auto* known : {&idents.ids, &idents.followed}) {
      for (auto it = known->lower_bound(from); it != known->end() && it->first.compare(0, from.size(), from) == 0; ++it) {
        if (under(it->first, from) && settled(it->first)) carried[to + it->first.substr(from.size())] = it->second;
      }
      erase_under(*known, from);
      erase_under(*known, to);
    }
    if (!op()) return false;
    for (auto& [rel, id] : carried) {
      idents.followed[rel] = id;
      idents.known.insert(id);
    }
    move_under(written, from, to);
    return true;
  }

  // An edit in place: a followed note edited before its move was indexed
  // rightly becomes a new note.
  void edited(const std::string& rel) {
    std::lock_guard lock(idents.mutex);
    idents.followed.erase(rel);
    written[rel] = Clock::now();
  }

  void one() {
    ++ops;
    int roll = static_cast<int>(rng() % 100);
    if (roll < 25 || static_cast<int>(reg.notes()) < static_cast<int>(rng() % 80)) {  // create or overwrite in place
      std::string rel = chance(rng, 50) ? reg.pick_note(rng) : note_path(reg, rng);
      if (rel.empty()) rel = note_path(reg, rng);
      edited(rel);
      if (write_raw(vault / rel, note_text(rng))) reg.add_note(rel);
    } else if (roll < 35) {  // an editor's save: a hidden sibling renamed over the note
      std::string rel = reg.pick_note(rng);
      if (rel.empty()) return;
      fs::path file = vault / rel;
      fs::path temp = file.parent_path() / ("." + file.filename().native() + ".swp");
      edited(rel);
      if (write_raw(temp, note_text(rng))) (void)rename_raw(temp, file);
    } else if (roll < 50) {  // rename a note, replacing whatever is at the target
      std::string from = reg.pick_note(rng);
      std::string to = note_path(reg, rng);
      if (from.empty() || from == to) return;
      if (renaming(from, to, [&] { return rename_raw(vault / from, vault / to); })) {
        reg.remove(from);
        reg.add_note(to);
      }
    } else if (roll < 60) {  // delete a note
      std::string rel = reg.pick_note(rng);
      if (rel.empty()) return;
      if (moving({rel}, [&] { return remove_raw(vault / rel, false); })) reg.remove(rel);
    } else if (roll < 67) {  // make a folder
      std::string rel = folder_name(rng);
      std::error_code ec;
      fs::create_directories(vault / rel, ec);
      g_trace.add("other: mkdir " + rel + (ec ? " FAILED" : ""));
      if (!ec) reg.add_folder(rel);
    } else if (roll < 77) {  // rename a folder
      std::string from = reg.pick_folder(rng);
      std::string to = folder_name(rng);
      if (from.empty() || under(to, from) || under(from, to)) return;
      if (renaming(from, to, [&] { return rename_raw(vault / from, vault / to); })) {
        reg.remove(to);
        reg.move(from, to);
      }
    } else if (roll < 81) {  // delete a folder with what is in it
      std::string rel = reg.pick_folder(rng);
      if (rel.empty()) return;
      if (moving({rel}, [&] { return remove_raw(vault / rel, true); })) reg.remove(rel);
    } else if (roll < 86) {  // a folder of notes moved in from outside
      fs::path staged = outside / ("in" + std::to_string(ops));
      std::string rel = folder_name(rng);
      int n = 1 + static_cast<int>(rng() % 4);
      std::vector<std::string> names;
      for (int i = 0; i < n; ++i) names.push_back(note_name(rng));
      for (const auto& name : names) (void)write_raw(staged / name, note_text(rng));
      if (moving({rel}, [&] { return rename_raw(staged, vault / rel); })) {
        reg.add_folder(rel);
        for (const auto& name : names) reg.add_note(rel + "/" + name);
      } else {
        std::error_code ec;
        fs::remove_all(staged, ec);
      }
    } else if (roll < 90) {  // a folder moved out of the vault
      std::string rel = reg.pick_folder(rng);
      if (rel.empty()) return;
      if (moving({rel}, [&] { return rename_raw(vault / rel, outside / ("out" + std::to_string(ops))); })) {
        reg.remove(rel);
      }
    } else if (roll < 95) {  // a file that is not a note
      std::string folder = reg.pick_folder(rng);
      std::string rel = (folder.empty() ? "" : folder + "/") + one_of(kWords, rng) + ".png";
      (void)write_raw(vault / rel, "png");
    } else {  // a note renamed to something else and back
      std::string rel = reg.pick_note(rng);
      if (rel.empty()) return;
      std::string aside = rel + ".txt";
      if (moving({rel}, [&] { return rename_raw(vault / rel, vault / aside); })) {
        reg.remove(rel);
        if (chance(rng, 50) && rename_raw(vault / aside, vault / rel)) reg.add_note(rel);
      }
    }
  }

  void run(size_t events, const std::atomic<bool>& stop) {
    while (ops < events && !stop) {
      size_t burst = 1 + rng() % 40;
      for (size_t i = 0; i < burst && ops < events; ++i) one();
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 250));
    }
  }
};

// ---- the application

struct Reply {
  bool ok;
  Json value;
};

Reply call(Dispatcher& d, const std::string& command, Json args) {
  std::promise<Reply> promise;
  auto reply = promise.get_future();
  std::string line = "cmd: " + command + " " + args.dump();
  d.invoke(command, std::move(args), [&promise](bool ok, Json value) { promise.set_value({ok, reply_tree(std::move(value))}); });
  Reply r = reply.get();
  g_trace.add(line + (r.ok ? " ok" : " -> " + r.value.dump()));
  return r;
}

std::shared_ptr<SharedIndex> open_index_of(AppState& state) {
  std::lock_guard lock(state.vault_mutex);
  return state.vault.index;
}

std::optional<std::string> id_at(SharedIndex& index, const std::string& rel) {
  std::lock_guard lock(index.mutex);
  auto id = note_id_by_path(index.index, rel);
  return id ? *id : std::nullopt;
}

struct Commands {
  Dispatcher& d;
  AppState& state;
  Registry& reg;
  Identities& idents;
  Rng rng;
  size_t calls = 0, failed = 0;

  // Records the identifier of a note a command just wrote, unless it is
  // already known (a write in place keeps it).
  void note_written(const std::string& rel) {
    reg.add_note(rel);
    idents.followed.erase(rel);  // the app's write there may come before the move is seen
    if (idents.ids.count(rel)) return;
    if (auto id = id_at(*open_index_of(state), rel)) {
      idents.ids[rel] = *id;
      idents.known.insert(*id);
    }
  }

  bool ok(const Reply& r) {
    ++calls;
    if (!r.ok) ++failed;
    return r.ok;
  }

  void one() {
    std::lock_guard lock(idents.mutex);
    int roll = static_cast<int>(rng() % 100);
    if (roll < 40 || static_cast<int>(reg.notes()) < static_cast<int>(rng() % 80)) {
      std::string rel = chance(rng, 50) ? reg.pick_note(rng) : note_path(reg, rng);
      if (rel.empty()) rel = note_path(reg, rng);
      if (ok(call(d, "write_note", {{"path", rel}, {"content", note_text(rng)}}))) note_written(rel);
    } else if (roll < 50) {
      std::string parent = chance(rng, 30) ? "" : reg.pick_folder(rng);
      Reply r = call(d, "create_note", {{"parent", parent}, {"name", one_of(kWords, rng) + std::to_string(rng() % 9)}});
      if (ok(r)) note_written(r.value.get<std::string>());
    } else if (roll < 65) {
      std::string from = reg.pick_note(rng);
      std::string to = note_path(reg, rng);
      if (from.empty()) return;
      if (ok(call(d, "rename_path", {{"from", from}, {"to", to}}))) {
        reg.move(from, to);
        move_under(idents.ids, from, to);
        move_under(idents.followed, from, to);
      }
    } else if (roll < 73) {
      std::string from = reg.pick_folder(rng);
      std::string to = folder_name(rng);
      if (from.empty() || under(to, from) || under(from, to)) return;
      if (ok(call(d, "rename_path", {{"from", from}, {"to", to}}))) {
        reg.move(from, to);
        move_under(idents.ids, from, to);
        move_under(idents.followed, from, to);
      }
    } else if (roll < 83) {
      std::string rel = reg.pick_note(rng);
      if (rel.empty()) return;
      if (ok(call(d, "delete_path", {{"path", rel}}))) {
        reg.remove(rel);
        erase_under(idents.ids, rel);
        erase_under(idents.followed, rel);
      }
    } else if (roll < 87) {
      std::string rel = reg.pick_folder(rng);
      if (rel.empty()) return;
      if (ok(call(d, "delete_path", {{"path", rel}}))) {
        reg.remove(rel);
        erase_under(idents.ids, rel);
        erase_under(idents.followed, rel);
      }
    } else if (roll < 93) {
      std::string rel = reg.pick_note(rng);
      if (rel.empty()) return;
      if (ok(call(d, "trash_note", {{"path", rel}, {"stamp", "s" + std::to_string(calls)}}))) {
        reg.remove(rel);
        erase_under(idents.ids, rel);
        erase_under(idents.followed, rel);
      }
    } else {
      std::string rel = folder_name(rng);
      auto slash = rel.rfind('/');
      std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
      std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
      if (ok(call(d, "create_folder", {{"parent", parent}, {"name", name}}))) reg.add_folder(rel);
    }
  }
};

// ---- checking

// Copies the vault's files, leaving out its index folder.
void copy_vault(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = it->path().lexically_relative(from);
    if (rel == ".context") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      fs::create_directories(to / rel);
    } else if (it->is_regular_file()) {
      fs::copy_file(it->path(), to / rel);
    }
  }
}

std::string make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "corvelle-storm-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {};
  return fs::canonical(tmpl).string();
}

struct Options {
  size_t events = 1000;
  uint64_t seed = 0;
  bool keep = false;
};

int run(const Options& opt) {
  const fs::path tmp = make_temp_dir();
  if (tmp.empty()) {
    std::fprintf(stderr, "storm: cannot make a temporary folder\n");
    return 2;
  }
  g_tmp = tmp.string() + "/";
  setenv("HOME", (tmp / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  const fs::path vault = tmp / "Vault";
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);

  Registry reg;
  Identities idents;
  Rng setup(opt.seed);
  for (int i = 0; i < 40; ++i) {
    std::string rel = note_path(reg, setup);
    if (write_raw(vault / rel, note_text(setup))) reg.add_note(rel);
  }

  std::vector<std::string> divergence;
  size_t id_checked = 0;
  auto started = Clock::now();
  size_t commands = 0, commands_failed = 0, batches = 0, raw_ops = 0;
  {
    CommandTable table;
    add_vault_commands(table);
    add_note_commands(table);
    add_folder_commands(table);
    AppState state;
    QuietEvents events;
    ScopeRegistry scopes;
    AppHandle app;
    app.events = &events;
    app.scopes = &scopes;
    Runtime runtime(2);
    Dispatcher dispatcher(table, state, app, runtime);

    Reply opened = call(dispatcher, "open_vault", {{"path", vault.string()}});
    if (!opened.ok) {
      std::fprintf(stderr, "storm: open_vault failed: %s\n", opened.value.dump().c_str());
      return 2;
    }
    {
      // The notes that were there before the opening keep their identifiers
      // as long as nobody moves them.
      auto index = open_index_of(state);
      std::lock_guard lock(index->mutex);
      for (const std::string& rel : reg.all_notes()) {
        auto id = note_id_by_path(index->index, rel);
        if (id && *id) {
          idents.ids[rel] = **id;
          idents.known.insert(**id);
        }
      }
    }

    std::atomic<bool> stop{false};
    OtherProgram other{vault, outside, reg, idents, Rng(opt.seed + 1)};
    other.indexed_id = [&state](const std::string& rel) { return id_at(*open_index_of(state), rel); };
    std::thread other_thread([&] { other.run(opt.events, stop); });
    Commands cmds{dispatcher, state, reg, idents, Rng(opt.seed + 2)};
    while (other.ops < opt.events) {
      cmds.one();
      // Now and then a pause longer than the watcher's quiet time.
      auto pause = chance(cmds.rng, 3) ? 150 + cmds.rng() % 250 : cmds.rng() % 4;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    other_thread.join();
    raw_ops = other.ops;
    commands = cmds.calls;
    commands_failed = cmds.failed;

    // Quiet: well past the watcher's gathering window since the last event.
    const auto quiet = 1500ms;
    auto all_done = Clock::now();
    while (Clock::now() - all_done < quiet || Clock::now() - events.last() < quiet) std::this_thread::sleep_for(50ms);
    batches = events.count();

    IndexSnapshot live;
    {
      auto index = open_index_of(state);
      std::lock_guard lock(index->mutex);
      auto snap = read_snapshot(index->index.db());
      if (!snap) {
        std::fprintf(stderr, "storm: cannot read the live index: %s\n", snap.error().c_str());
        return 2;
      }
      live = std::move(snap).value();
    }

    const fs::path copy = tmp / "Fresh";
    copy_vault(vault, copy);
    auto fresh_index = open_index(copy);
    if (!fresh_index) {
      std::fprintf(stderr, "storm: cannot open the fresh index: %s\n", fresh_index.error().c_str());
      return 2;
    }
    if (Status built = rebuild(*fresh_index, copy); !built) {
      std::fprintf(stderr, "storm: fresh rebuild failed: %s\n", built.error().c_str());
      return 2;
    }
    auto fresh = read_snapshot(fresh_index->db());
    if (!fresh) {
      std::fprintf(stderr, "storm: cannot read the fresh index: %s\n", fresh.error().c_str());
      return 2;
    }
    divergence = compare_snapshots(live, *fresh);
    for (auto* snap : {&live, &*fresh}) {
      auto wrong = check_link_targets(*snap, snap == &live ? "live" : "fresh");
      divergence.insert(divergence.end(), wrong.begin(), wrong.end());
    }
    for (const auto& [rel, id] : idents.ids) {
      auto n = live.notes.find(rel);
      if (n == live.notes.end()) {
        if (fs::exists(vault / rel)) divergence.push_back("identity: " + rel + " is on disk but not indexed");
        continue;
      }
      ++id_checked;
      if (n->second.id != id) divergence.push_back("identity of " + rel + ": was " + id + ", now " + n->second.id);
    }
    std::fprintf(stderr, "storm: %zu notes indexed, %zu identifiers checked\n", live.notes.size(), id_checked);
    size_t moved = 0, kept = 0;
    for (const auto& [rel, id] : idents.followed) {
      auto n = live.notes.find(rel);
      if (n == live.notes.end()) continue;
      ++moved;
      if (n->second.id == id) {
        ++kept;
      } else if (idents.known.count(n->second.id)) {
        divergence.push_back("identity of " + rel + ", moved by the other program: " + id + " or a new one, not " +
                             n->second.id + ", another note's");
      } else if (opt.keep) {
        std::fprintf(stderr, "storm: not followed: %s (was %s)\n", rel.c_str(), id.c_str());
      }
    }
    std::fprintf(stderr, "storm: %zu of %zu notes moved by the other program kept their identifier\n", kept, moved);
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  std::fprintf(stderr, "storm: %zu raw operations, %zu commands (%zu refused), %zu watcher batches, %lld ms\n", raw_ops,
               commands, commands_failed, batches, static_cast<long long>(elapsed));
  size_t shown = 0;
  for (const auto& line : divergence) {
    if (++shown > 60) {
      std::fprintf(stderr, "storm: ... and %zu more\n", divergence.size() - 60);
      break;
    }
    std::fprintf(stderr, "storm: divergence: %s\n", line.c_str());
  }
  if (opt.keep || !divergence.empty()) {
    g_trace.write(tmp / "trace.log");
    std::fprintf(stderr, "storm: left in %s (trace.log)\n", tmp.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }
  std::printf("RELY storm_divergence %zu\n", divergence.size());
  return divergence.empty() ? 0 : 1;
}

}  // namespace
}  // namespace corvelle::storm

int main(int argc, char** argv) {
  corvelle::storm::Options opt;
  opt.seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--events" && i + 1 < argc) {
      opt.events = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--seed" && i + 1 < argc) {
      opt.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--keep") {
      opt.keep = true;
    } else {
      std::fprintf(stderr, "usage: storm [--events N] [--seed S] [--keep]\n");
      return 2;
    }
  }
  std::fprintf(stderr, "storm: seed %llu, %zu events\n", static_cast<unsigned long long>(opt.seed), opt.events);
  return corvelle::storm::run(opt);
}
