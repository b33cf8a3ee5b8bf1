#include "index/index_commands.h"

#include <malloc.h>
#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include "dispatch/encode.h"
#include "dispatch/json_text.h"
#include "index/edge_indices.h"
#include "index/lookups.h"
#include "index/search.h"
#include "index/serial_queue.h"
#include "state/vault_guard.h"
#include "util/clock.h"

namespace corvelle {

Result<StateVectorEntry> Decoder<StateVectorEntry>::decode(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a tuple of size 2"));
  if (v.size() != 2) return fail("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
  auto id = decode_string(v[0]);
  if (!id) return std::move(id).take_error();
  auto bytes = decode_bytes(v[1]);
  if (!bytes) return std::move(bytes).take_error();
  return StateVectorEntry{std::move(*id), std::move(*bytes)};
}

Result<std::vector<StateVectorEntry>> Decoder<std::vector<StateVectorEntry>>::decode(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<StateVectorEntry> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto entry = Decoder<StateVectorEntry>::decode(e);
    if (!entry) return std::move(entry).take_error();
    out.push_back(std::move(*entry));
  }
  return out;
}

namespace {

// Runs `query` on the open vault's index under its lock. A pinned epoch only
// where given.
template <class Query>
Result<Json> with_index(CommandContext& ctx, std::optional<uint64_t> epoch, Query query) {
  auto handles = vault_epoch_guard(ctx.state, epoch);
  if (!handles) return std::move(handles).take_error();
  std::lock_guard lock(handles->index->mutex);
  return query(handles->index->index);
}

Result<Json> search_notes(const Args& args, CommandContext& ctx) {
  auto query = args.required<std::string>("query");
  if (!query) return std::move(query).take_error();
  return with_index(ctx, std::nullopt, [&](Index& index) -> Result<Json> {
    auto hits = full_text_search(index, *query);
    if (!hits) return std::move(hits).take_error();
    Json out = Json::array();
    for (SearchHit& h : *hits) {
      Json j;
      j["id"] = std::move(h.id);
      j["path"] = std::move(h.path);
      j["title"] = std::move(h.title);
      j["snippet"] = std::move(h.snippet);
      out.push_back(std::move(j));
    }
    return out;
  });
}

// Written out as JSON text (json_text.h), the same text the serialised list
// would be: a big vault's tree of title records took several times the
// memory of its text.
Result<Json> list_note_titles(const Args& args, CommandContext& ctx) {
  auto epoch = args.expected_epoch();
  if (!epoch) return std::move(epoch).take_error();
  return with_index(ctx, *epoch, [](Index& index) -> Result<Json> {
    auto titles = list_titles(index);
    if (!titles) return std::move(titles).take_error();
    size_t size = 2;
    for (const NoteTitle& t : *titles) size += 32 + t.id.size() + t.path.size() + t.title.size();
    std::vector<uint8_t> out;
    out.reserve(size);
    out.push_back('[');
    for (const NoteTitle& t : *titles) {
      if (out.size() > 1) out.push_back(',');
      append_json_raw(out, R"({"id":)");
      append_json_string(out, t.id);
      append_json_raw(out, R"(,"path":)");
      append_json_string(out, t.path);
      append_json_raw(out, R"(,"title":)");
      append_json_string(out, t.title);
      out.push_back('}');
    }
    out.push_back(']');
    return json_text_result(std::move(out));
  });
}

Result<Json> resolve_wikilink(const Args& args, CommandContext& ctx) {
  auto name = args.required<std::string>("name");
  if (!name) return std::move(name).take_error();
  return with_index(ctx, std::nullopt, [&](Index& index) -> Result<Json> {
    auto note = resolve_note_name(index, *name);
    if (!note) return std::move(note).take_error();
    if (!*note) return Json(nullptr);
    Json j;
    j["id"] = (*note)->id;
    j["path"] = (*note)->path;
    return j;
  });
}

Result<Json> get_note_meta(const Args& args, CommandContext& ctx) {
  auto path = args.required<std::string>("path");
  if (!path) return std::move(path).take_error();
  return with_index(ctx, std::nullopt, [&](Index& index) -> Result<Json> {
    auto meta = note_meta_by_path(index, *path);
    if (!meta) return std::move(meta).take_error();
    if (!*meta) return Json(nullptr);
    NoteMeta& m = **meta;
    Json j;
    j["id"] = m.id;
    j["path"] = m.path;
    j["title"] = m.title;
    j["mtime"] = m.mtime;
    j["sha256"] = m.sha256;
    j["frontmatter"] = optional_text(m.frontmatter);
    j["tags"] = Json(m.tags);
    return j;
  });
}

// Appends one edge as the serialised GraphEdge object.
void append_edge(std::vector<uint8_t>& out, std::string_view source, std::string_view target) {
  if (plain_json_text(source) && plain_json_text(target)) {
    // The usual case, identifiers of hex digits and hyphens, in one piece.
    static constexpr std::string_view a = R"({"source":")", b = R"(","target":")", c = R"("})";
    size_t at = out.size();
    out.resize(at + a.size() + source.size() + b.size() + target.size() + c.size());
    uint8_t* p = out.data() + at;
    for (std::string_view piece : {a, source, b, target, c}) {
      std::memcpy(p, piece.data(), piece.size());
      p += piece.size();
    }
    return;
  }
  append_json_raw(out, R"({"source":)");
  append_json_string(out, source);
  append_json_raw(out, R"(,"target":)");
  append_json_string(out, target);
  out.push_back('}');
}

// A vault's edges run to hundreds of thousands: read in parts at once and
// written out as JSON text here (json_text.h), the same text the
// serialised list would be. With "compact" true the graph view gets the
// same pairs as numbers into one list of identifiers (edge_indices.h).
Result<Json> graph_edges(const Args& args, CommandContext& ctx) {
  auto compact = args.optional<bool>("compact");
  if (!compact) return std::move(compact).take_error();
  return with_index(ctx, std::nullopt, [&](Index& index) -> Result<Json> {
    size_t parts = edge_read_parts(index);
    if (compact->value_or(false)) {
      auto text = edge_indices_text(index, parts);
      if (!text) return std::move(text).take_error();
      sqlite3_db_release_memory(index.db());
      malloc_trim(0);
      return json_text_result(std::move(*text));
    }
    std::vector<std::vector<uint8_t>> texts(parts);
    Status s = for_each_resolved_edge_in_parts(index, parts,
                                               [&](size_t part, std::string_view source, std::string_view target) {
                                                 std::vector<uint8_t>& out = texts[part];
                                                 if (out.empty()) out.reserve(1 << 20);
                                                 if (!out.empty()) out.push_back(',');
                                                 append_edge(out, source, target);
                                               });
    if (!s) return std::move(s).take_error();
    size_t total = 2 + parts;
    for (const auto& t : texts) total += t.size();
    std::vector<uint8_t> out;
    out.reserve(total);
    out.push_back('[');
    for (const auto& t : texts) {
      if (t.empty()) continue;
      if (out.size() > 1) out.push_back(',');
      out.insert(out.end(), t.begin(), t.end());
    }
    out.push_back(']');
    // The read filled the connection's page cache with link pages that
    // little else reads, and the parts' buffers left freed heap behind:
    // both go back to the system rather than stay with the process.
    texts.clear();
    texts.shrink_to_fit();
    sqlite3_db_release_memory(index.db());
    malloc_trim(0);
    return json_text_result(std::move(out));
  });
}

Result<Json> get_backlinks(const Args& args, CommandContext& ctx) {
  auto id = args.required<std::string>("noteId");
  if (!id) return std::move(id).take_error();
  return with_index(ctx, std::nullopt, [&](Index& index) -> Result<Json> {
    auto links = backlinks_of(index, *id);
    if (!links) return std::move(links).take_error();
    Json out = Json::array();
    for (Backlink& b : *links) {
      Json j;
      j["id"] = std::move(b.id);
      j["path"] = std::move(b.path);
      j["title"] = std::move(b.title);
      j["linkText"] = std::move(b.link_text);
      out.push_back(std::move(j));
    }
    return out;
  });
}

// The collaborative-document commands of one vault run one at a time in the
// order they arrived: the front end does not wait for its appends, and a
// snapshot drops the log it was encoded over, so an append that arrived after
// a snapshot must not run before it (it would be dropped without being in
// the snapshot), nor one that arrived before it after it.
using YjsWork = std::function<Result<Json>(Index&)>;

void queue_yjs(CommandContext& ctx, std::optional<uint64_t> epoch, CommandReply reply, YjsWork work) {
  auto handles = vault_epoch_guard(ctx.state, epoch);
  if (!handles) {
    reply(std::move(handles).take_error());
    return;
  }
  SharedIndex* shared = handles->index.get();
  // The queue belongs to the SharedIndex and runs what it holds before the
  // index closes, so the job needs no share of its own.
  shared->yjs_queue().push([shared, reply = std::move(reply), work = std::move(work)] {
    Result<Json> result = [&] {
      std::lock_guard lock(shared->mutex);
      return work(shared->index);
    }();
    reply(std::move(result));
  });
}

// Decodes `key` or answers with the argument error; true when decoded.
template <class T>
bool take(const Args& args, const char* key, T& out, const CommandReply& reply) {
  auto r = args.required<T>(key);
  if (!r) {
    reply(std::move(r).take_error());
    return false;
  }
  out = std::move(*r);
  return true;
}

bool take_epoch(const Args& args, std::optional<uint64_t>& out, const CommandReply& reply) {
  auto r = args.expected_epoch();
  if (!r) {
    reply(std::move(r).take_error());
    return false;
  }
  out = *r;
  return true;
}

// A document's state holds the whole note's text, one array entry per byte:
// written out as JSON text here (json_text.h), the same text the serialised
// YjsState record would be, {"snapshot":…,"updates":[…],"updateCount":n}.
Json yjs_state_text(const YjsState& state) {
  size_t room = 64;
  if (state.snapshot) room += 2 + 4 * state.snapshot->size();
  for (const Bytes& u : state.updates) room += 3 + 4 * u.size();
  std::vector<uint8_t> out;
  out.reserve(room);
  append_json_raw(out, R"({"snapshot":)");
  if (state.snapshot) {
    append_json_byte_array(out, *state.snapshot);
  } else {
    append_json_raw(out, "null");
  }
  append_json_raw(out, R"(,"updates":[)");
  for (size_t i = 0; i < state.updates.size(); ++i) {
    if (i) out.push_back(',');
    append_json_byte_array(out, state.updates[i]);
  }
  append_json_raw(out, R"(],"updateCount":)");
  append_json_raw(out, std::to_string(state.updates.size()));
  out.push_back('}');
  return json_text_result(std::move(out));
}

void load_yjs_state_command(const Args& args, CommandContext& ctx, CommandReply reply) {
  std::string doc;
  std::optional<uint64_t> epoch;
  if (!take(args, "docId", doc, reply) || !take_epoch(args, epoch, reply)) return;
  queue_yjs(ctx, epoch, std::move(reply), [doc](Index& index) -> Result<Json> {
    auto state = load_yjs_state(index, doc);
    if (!state) return std::move(state).take_error();
    return yjs_state_text(*state);
  });
}

void append_yjs_update_command(const Args& args, CommandContext& ctx, CommandReply reply) {
  std::string doc;
  Bytes update;
  std::optional<uint64_t> epoch;
  if (!take(args, "docId", doc, reply) || !take(args, "update", update, reply) || !take_epoch(args, epoch, reply)) {
    return;
  }
  queue_yjs(ctx, epoch, std::move(reply), [doc, update = std::move(update)](Index& index) -> Result<Json> {
    return null_result(append_yjs_update(index, doc, update, unix_millis_now()));
  });
}

void save_yjs_snapshot_command(const Args& args, CommandContext& ctx, CommandReply reply) {
  std::string doc;
  Bytes snapshot, state_vector;
  std::optional<uint64_t> epoch;
  if (!take(args, "docId", doc, reply) || !take(args, "snapshot", snapshot, reply) ||
      !take(args, "stateVector", state_vector, reply) || !take_epoch(args, epoch, reply)) {
    return;
  }
  queue_yjs(ctx, epoch, std::move(reply),
            [doc, snapshot = std::move(snapshot), state_vector = std::move(state_vector)](Index& index) {
              return null_result(save_yjs_snapshot(index, doc, snapshot, state_vector));
            });
}

void list_yjs_state_vectors_command(const Args& args, CommandContext& ctx, CommandReply reply) {
  std::optional<uint64_t> epoch;
  if (!take_epoch(args, epoch, reply)) return;
  queue_yjs(ctx, epoch, std::move(reply), [](Index& index) -> Result<Json> {
    auto entries = list_yjs_state_vectors(index);
    if (!entries) return std::move(entries).take_error();
    Json out = Json::array();
    for (const StateVectorEntry& e : *entries) {
      Json j;
      j["docId"] = e.doc_id;
      j["stateVector"] = byte_array(e.state_vector);
      out.push_back(std::move(j));
    }
    return out;
  });
}

void save_yjs_state_vectors_command(const Args& args, CommandContext& ctx, CommandReply reply) {
  std::vector<StateVectorEntry> entries;
  std::optional<uint64_t> epoch;
  if (!take(args, "entries", entries, reply) || !take_epoch(args, epoch, reply)) return;
  queue_yjs(ctx, epoch, std::move(reply), [entries = std::move(entries)](Index& index) {
    return null_result(save_yjs_state_vectors(index, entries));
  });
}

}  // namespace

void add_index_commands(CommandTable& table) {
  table.add("search_notes", CommandKind::Async, search_notes);
  table.add("list_note_titles", CommandKind::Async, list_note_titles);
  table.add("resolve_wikilink", CommandKind::Async, resolve_wikilink);
  table.add("get_note_meta", CommandKind::Async, get_note_meta);
  table.add("graph_edges", CommandKind::Async, graph_edges);
  table.add("get_backlinks", CommandKind::Async, get_backlinks);
  table.add_queued("load_yjs_state", load_yjs_state_command);
  table.add_queued("append_yjs_update", append_yjs_update_command);
  table.add_queued("save_yjs_snapshot", save_yjs_snapshot_command);
  table.add_queued("list_yjs_state_vectors", list_yjs_state_vectors_command);
  table.add_queued("save_yjs_state_vectors", save_yjs_state_vectors_command);
}

}  // namespace corvelle
