/*
 * Reads the vault and the settings back after a kill and compares them with what the child's
 * reports allow. The file checks turn what they find into a state text and hand it to judge, which
 * accepts the acknowledged state or the pending one. Documents are checked in the index database
 * as an unbroken run of updates on top of a snapshot. Results gather in one Findings, whose
 * observed states become the next trial's plan when nothing was violated.
 */
#include "observe.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include "commands/app_config.h"
#include "dispatch/json.h"
#include "util/atomic_file.h"
#include "util/sha256.h"
#include "versioned.h"

namespace corvelle::crash {
namespace fs = std::filesystem;

namespace {

// lstat looks at the entry itself, so a symbolic link does not pass as a regular file.
bool is_file(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any kind of entry counts, even a dangling link, so something odd at a known path is examined and
// not taken for absent.
bool exists_at(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Compares the state found with what the reports allow.
void judge(const std::string& object, const std::string& found, const Expectation& expect, Findings& out) {
  out.observed[object] = found;
  auto it = expect.objects.find(object);
  if (it == expect.objects.end()) {
    out.violations.push_back(object + ": unknown object");
    return;
  }
  const ObjectExpectation& e = it->second;
  if (!e.allows(found)) {
    out.violations.push_back(object + ": found \"" + found + "\", expected " + e.allowed_text());
  } else if (e.pending && *e.pending != e.acked) {
    // Counted only when the pending state differs from the acknowledged one, since otherwise the
    // file cannot tell whether the command ran. With "0:3" acknowledged and "1:3" pending, finding
    // "1:3" counts as done and "0:3" as not done.
    ++(found == *e.pending ? out.pending_done : out.pending_not);
  }
}

// The version a file holds, or a violation.
std::optional<int64_t> file_generation(const std::string& object, const fs::path& file, const std::string& rel,
                                       Findings& out) {
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    out.violations.push_back(object + ": cannot read " + rel + ": " + bytes.error());
    return std::nullopt;
  }
  Classified c = classify(*bytes);
  if (!c.version) {
    out.violations.push_back(object + ": " + rel + " is torn (" + c.problem + ", " + std::to_string(bytes->size()) +
                             " bytes)");
    return std::nullopt;
  }
  // The content names its own object, so a complete version that landed in another object's file
  // is caught too.
  if (c.version->object != object) {
    out.violations.push_back(object + ": " + rel + " holds a version of " + c.version->object);
    return std::nullopt;
  }
  return c.version->gen;
}

void check_note(const fs::path& vault, int i, const Expectation& expect, Findings& out) {
  const std::string object = note_object(i);
  bool at[2] = {exists_at(vault / note_path(i, 0)), exists_at(vault / note_path(i, 1))};
  // A rename must leave the note at one path; two copies have no state text, so nothing is judged.
  if (at[0] && at[1]) {
    out.violations.push_back(object + ": found at both " + note_path(i, 0) + " and " + note_path(i, 1));
    return;
  }
  if (!at[0] && !at[1]) {
    judge(object, "-", expect, out);
    return;
  }
  int loc = at[0] ? 0 : 1;
  const std::string rel = note_path(i, loc);
  // Noted before the content is read, so that a torn note is not reported a second time as an
  // unexpected file.
  out.notes.insert(rel);
  if (auto gen = file_generation(object, vault / rel, rel, out)) {
    // Generation 7 found at the renamed path gives "1:7".
    judge(object, std::to_string(loc) + ":" + std::to_string(*gen), expect, out);
  }
}

void check_attachment(const fs::path& vault, int i, const Expectation& expect, Findings& out) {
  const std::string object = attachment_object(i);
  const std::string rel = attachment_path(i);
  if (!exists_at(vault / rel)) {
    judge(object, "-", expect, out);
    return;
  }
  out.attachments.insert(rel);
  if (auto gen = file_generation(object, vault / rel, rel, out)) judge(object, std::to_string(*gen), expect, out);
}

void check_vault_config(const fs::path& vault, const Expectation& expect, Findings& out) {
  const fs::path file = vault / ".context/config.json";
  if (!exists_at(file)) {
    judge("vc", "-", expect, out);
    return;
  }
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    out.violations.push_back("vc: cannot read the vault settings file: " + bytes.error());
    return;
  }
  // With exceptions off, broken JSON comes back as a discarded value. The condition below tests
  // presence and type before each typed read, and the order of its terms keeps those reads from
  // throwing.
  Json j = Json::parse(*bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("gen") || !j["gen"].is_number_integer() ||
      !j.contains("checkpoint") || !j["checkpoint"].is_string() || !j.contains("sha") ||
      sha256_hex(j["checkpoint"].get<std::string>()) != j["sha"]) {
    out.violations.push_back("vc: the vault settings file is not one complete version (" +
                             std::to_string(bytes->size()) + " bytes)");
    return;
  }
  judge("vc", std::to_string(j["gen"].get<int64_t>()), expect, out);
}

// A temporary sibling: "." + name + ".tmp" beside a file the storm writes.
bool is_temporary_sibling(const fs::path& p) {
  std::string name = p.filename().string();
  // The dot and ".tmp" take five characters, so a longer name has at least one character between
  // them.
  return name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

void check_strays(const fs::path& vault, Findings& out) {
  static const std::set<std::string> kContext = {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm",
                                                 "index.sqlite-journal", "config.json"};
  std::error_code ec;
  // A failed step sets ec and ends the loop; the check after it reports that, so a walk cut short
  // does not pass as complete.
  for (auto it = fs::recursive_directory_iterator(vault, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory() || it->is_symlink()) continue;
    const std::string rel = fs::relative(it->path(), vault).generic_string();
    if (out.notes.count(rel) || out.attachments.count(rel)) continue;
    if (is_temporary_sibling(it->path())) {
      // A kill can leave a temporary behind, so it is no violation. Those outside .context are
      // listed for the driver's count; those inside are passed over.
      if (!rel.starts_with(".context/")) out.leftovers.push_back(rel);
      continue;
    }
    // Nine characters are the length of ".context/"; what remains must match a listed name
    // exactly, so files in deeper folders are unexpected.
    if (rel.starts_with(".context/") && kContext.count(rel.substr(9))) continue;
    out.violations.push_back("unexpected file " + rel);
  }
  if (ec) out.violations.push_back("cannot walk the vault: " + ec.message());
}

std::optional<int64_t> number_after(const std::string& text, const std::string& prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  size_t end = prefix.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == prefix.size()) return std::nullopt;
  return std::stoll(text.substr(prefix.size(), end - prefix.size()));
}

}  // namespace

void check_vault_files(const fs::path& vault, const Expectation& expect, Findings& out) {
  for (int i = 0; i < kNotes; ++i) check_note(vault, i, expect, out);
  for (int i = 0; i < kAttachments; ++i) check_attachment(vault, i, expect, out);
  check_vault_config(vault, expect, out);
  // Must come last: it treats each note or attachment path that the checks above did not record as
  // a stray.
  check_strays(vault, out);
}

void check_app_settings(const fs::path& file, const fs::path& roots, const Expectation& expect, Findings& out) {
  // A missing file or an unset value keeps -1, so no settings file at all reads as "-1:-1", the
  // starting state in the initial plan.
  int64_t server = -1, root = -1;
  if (exists_at(file)) {
    auto bytes = read_file_bytes(file);
    if (!bytes) {
      out.violations.push_back("st: cannot read the settings file: " + bytes.error());
      return;
    }
    std::optional<AppConfig> config = parse_app_config(*bytes);
    if (!config) {
      out.violations.push_back("st: the settings file is not valid (" + std::to_string(bytes->size()) + " bytes)");
      return;
    }
    // Writing the parsed settings out again must give the same bytes, which catches damage the
    // parser tolerates. The values are still judged afterwards.
    if (serialize_app_config(*config) != *bytes) {
      out.violations.push_back("st: the settings file is valid but not in its written form");
    }
    if (config->server_url) {
      const std::string& url = *config->server_url;
      auto gen = number_after(url, "https://s");
      size_t slash = url.find(".example.test/"), query = url.rfind("?h=");
      // The text between ".example.test/" (14 characters) and the last "?h=" must hash to what
      // follows the mark, so an address cut short or mixed from two versions fails even when its
      // generation is readable.
      if (!gen || slash == std::string::npos || query == std::string::npos ||
          sha256_hex(url.substr(slash + 14, query - slash - 14)) != url.substr(query + 3)) {
        out.violations.push_back("st: server address is not one the storm set: " + url.substr(0, 80));
        return;
      }
      server = *gen;
    }
    if (config->vaults_root) {
      auto gen = number_after(*config->vaults_root, (roots / "r").string());
      if (!gen) {
        out.violations.push_back("st: vaults root is not one the storm set: " + *config->vaults_root);
        return;
      }
      root = *gen;
    }
  }
  judge("st", std::to_string(server) + ":" + std::to_string(root), expect, out);
}

void check_index_database(const fs::path& vault, const Expectation& expect, Findings& out) {
  // Set first so that the early returns below still leave each document a state: updates
  // acknowledged up to 4 give "5" as the next number.
  for (const auto& [doc, e] : expect.docs) out.observed[doc] = std::to_string(e.acked_last + 1);
  const fs::path file = vault / ".context/index.sqlite";
  if (!is_file(file)) {
    // Only a child killed while it first opened the vault leaves none.
    bool any = std::any_of(expect.docs.begin(), expect.docs.end(), [](auto& d) { return d.second.acked_last >= 0; });
    if (any || expect.ready) out.violations.push_back("index.sqlite is missing");
    return;
  }
  sqlite3* db = nullptr;
  // SQLite needs write access to recover a journal or log left by the killed child. Without the
  // create flag it cannot make an empty database in place of a missing one.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out.violations.push_back(std::string("index.sqlite does not open: ") + sqlite3_errmsg(db));
    // A failed open can still hand back a handle, which holds the error message and has to be
    // closed.
    sqlite3_close(db);
    return;
  }
  // Runs one statement and passes each row to the callback. Column pointers last only until the
  // next step, so callbacks copy what they keep. An error becomes a violation, its message read
  // before the statement is finalized.
  auto rows = [&](const char* sql, auto&& each) -> bool {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      out.violations.push_back(std::string("index.sqlite: ") + sql + ": " + sqlite3_errmsg(db));
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) each(stmt);
    bool ok = rc == SQLITE_DONE;
    if (!ok) out.violations.push_back(std::string("index.sqlite: ") + sql + ": " + sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return ok;
  };
  auto blob = [](sqlite3_stmt* s, int col) {
    return std::string(static_cast<const char*>(sqlite3_column_blob(s, col)),
                       static_cast<size_t>(sqlite3_column_bytes(s, col)));
  };

  std::vector<std::string> integrity;
  rows("PRAGMA integrity_check",
       [&](sqlite3_stmt* s) { integrity.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
  // A sound database answers with the single row "ok". Other rows describe damage, and an empty
  // list, left by a failed statement, counts as a failure too.
  if (integrity != std::vector<std::string>{"ok"}) {
    std::string all;
    for (auto& l : integrity) all += l + "; ";
    out.violations.push_back("index.sqlite fails the integrity check: " + all);
  }

  // A child killed while it first opened the vault may leave the schema
  // unfinished (the next opening completes it); one that got as far as its
  // storm may not.
  int tables = 0;
  rows("SELECT count(*) FROM sqlite_master WHERE name IN ('yjs_updates', 'yjs_snapshot')",
       [&](sqlite3_stmt* s) { tables = sqlite3_column_int(s, 0); });
  if (tables != 2 && expect.ready) out.violations.push_back("index.sqlite lacks the document tables");

  // Per document: the snapshot's coverage, then the log after it.
  std::map<std::string, int64_t> snapshot_upto, last;
  std::map<std::string, std::string> problem;
  // Without both tables the queries would fail and report an opening that was merely cut short.
  // The maps then stay empty, so updates acknowledged earlier still show up as lost below.
  if (tables == 2) {
    // Snapshots are read before the log because the first update expected depends on where the
    // snapshot ends.
    rows("SELECT doc_id, snapshot FROM yjs_snapshot WHERE snapshot IS NOT NULL", [&](sqlite3_stmt* s) {
      std::string doc = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      Classified c = classify(blob(s, 1));
      // For "doc-2" the snapshot must name "sy2" and each update "y2", so data stored under the
      // wrong document is found.
      if (!c.version || c.version->object != "sy" + doc.substr(4)) {
        problem[doc] = "snapshot is torn or foreign";
        return;
      }
      snapshot_upto[doc] = c.version->gen;
    });
    rows("SELECT doc_id, \"update\" FROM yjs_updates ORDER BY id", [&](sqlite3_stmt* s) {
      std::string doc = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      // The first problem of a document is the one kept; later rows would only repeat its effects.
      if (problem.count(doc)) return;
      Classified c = classify(blob(s, 1));
      if (!c.version || c.version->object != "y" + doc.substr(4)) {
        problem[doc] = "an update is torn or foreign";
        return;
      }
      // After a snapshot over 0..6 the log must start at 7 and go on with 8; without a snapshot it
      // starts at 0. A gap, a duplicate or an update the snapshot already covers breaks the run.
      int64_t expected = last.count(doc) ? last[doc] + 1 : (snapshot_upto.count(doc) ? snapshot_upto[doc] + 1 : 0);
      if (c.version->gen != expected) {
        problem[doc] =
            "update " + std::to_string(c.version->gen) + " where " + std::to_string(expected) + " comes next";
        return;
      }
      last[doc] = c.version->gen;
    });
  }
  sqlite3_close(db);

  for (const auto& [object, e] : expect.docs) {
    const std::string doc = "doc-" + object.substr(1);
    if (problem.count(doc)) {
      out.violations.push_back(object + ": " + problem[doc]);
      continue;
    }
    int64_t snap = snapshot_upto.count(doc) ? snapshot_upto[doc] : -1;
    // With no updates in the log the snapshot alone says how far the document reaches.
    int64_t present = last.count(doc) ? last[doc] : snap;
    // Holding more than was acknowledged is fine: an append may have been stored just before the
    // kill, its report never sent.
    if (present < e.acked_last) {
      out.violations.push_back(object + ": acknowledged updates up to " + std::to_string(e.acked_last) +
                               ", the store holds up to " + std::to_string(present));
    }
    if (snap < e.acked_snapshot) {
      out.violations.push_back(object + ": acknowledged snapshot over " + std::to_string(e.acked_snapshot) +
                               ", the store holds one over " + std::to_string(snap));
    }
    // The next child continues after whatever is stored: 4 acknowledged but 5 present gives "6",
    // so number 5 is not used twice.
    out.observed[object] = std::to_string(std::max(present, e.acked_last) + 1);
  }
}

}  // namespace corvelle::crash
