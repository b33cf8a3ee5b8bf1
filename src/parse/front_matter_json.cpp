/*
 * Converts one YAML document to compact JSON and picks out its title and tags. Parser events are
 * turned into nodes: open collections wait on a stack of frames, and a finished node is handed to
 * the frame around it or becomes the root. Aliases reuse the id of an existing node, so the result
 * is a graph whose written size can be far larger than its input. Size and nesting height are
 * therefore computed as the nodes are built, and the size is checked against the limit before any
 * JSON is written.
 */
#include "parse/front_matter_json.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "parse/yaml_core_schema.h"
#include "util/utf8.h"

namespace corvelle {

namespace {

// Bounds the recursion of the JSON writer and of any later reader of the text.
constexpr size_t kMaxDepth = 256;

using NodeId = uint32_t;

// The document is built as a graph in which an alias is a second reference to
// its anchor's node, so aliases cost nothing until the text is written.
struct Node {
  enum class Kind : uint8_t { scalar, sequence, mapping };
  // `invalid`: a scalar with no JSON form, which may still serve as a key.
  enum class Type : uint8_t { null, boolean, number, string, collection, invalid };
  Kind kind = Kind::scalar;
  Type type = Type::collection;
  std::string raw;   // scalar: its text as read
  std::string json;  // scalar: its JSON literal
  std::vector<NodeId> items;
  std::vector<std::pair<std::string, NodeId>> members;  // ascending byte order of keys
  uint64_t size = 0;                                    // bytes of its compact JSON, saturated at the limit + 1
  size_t height = 0;                                    // nesting levels of collections, this one included
};

// A collection whose end has not been read yet. It becomes a Node at its end event, and only then
// is its anchor registered.
struct Frame {
  Node::Kind kind;
  std::string anchor;
  std::vector<NodeId> items;
  std::map<std::string, NodeId> members;  // std::string orders by unsigned bytes
  std::optional<std::string> key;         // a key waiting for its value
};

// Has to agree byte for byte with append_json_string, because the size limit is enforced on this
// number before writing. For a"b the result is 2 quotes + 1 + 2 + 1 = 6.
size_t json_string_size(std::string_view s) {
  size_t n = 2;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      n += 2;
    else if (c < 0x20)
      n += 6;
    else
      n += 1;
  }
  return n;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Sum that stops at `cap` (the limit + 1), so sizes never overflow.
uint64_t add_capped(uint64_t a, uint64_t b, uint64_t cap) { return std::min(cap, a + b); }

// Owns the nodes and refers to them by index, because nodes_ may move its elements when it grows.
// A reference from node() is valid only until the next node is added.
class Builder {
 public:
  explicit Builder(uint64_t cap) : cap_(cap) {}

  Result<NodeId> finish_scalar(const yaml_event_t& e) {
    const auto& s = e.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    if (!is_valid_utf8(text)) return fail("scalar is not valid UTF-8");
    const char* tag = reinterpret_cast<const char*>(s.tag);
    // Quoted and block scalars are strings whatever they look like, and so is a plain scalar
    // tagged "!" or as a string. Other plain scalars get their type from their text.
    bool as_string = s.style != YAML_PLAIN_SCALAR_STYLE ||
                     (tag && (std::strcmp(tag, "!") == 0 || std::strcmp(tag, YAML_STR_TAG) == 0));
    Node n;
    n.kind = Node::Kind::scalar;
    n.raw = std::string(text);
    if (as_string) {
      n.type = Node::Type::string;
    } else {
      auto resolved = resolve_plain_scalar(text);
      if (!resolved) {
        // This is not an error yet, because the scalar may turn out to be a mapping key, where
        // only its raw text matters. place() rejects it anywhere else.
        n.type = Node::Type::invalid;
      } else {
        using P = PlainScalar::Type;
        n.type = resolved->type == P::null      ? Node::Type::null
                 : resolved->type == P::boolean ? Node::Type::boolean
                 : resolved->type == P::number  ? Node::Type::number
                                                : Node::Type::string;
        n.json = std::move(resolved->json);
      }
    }
    if (n.type == Node::Type::string) {
      // A string is kept once, in raw, and is escaped only when written, so json stays empty.
      n.size = json_string_size(text);
      n.json.clear();
    } else {
      n.size = n.json.size();
    }
    n.size = std::min<uint64_t>(n.size, cap_);
    return add(std::move(n), s.anchor);
  }

  Result<NodeId> finish_collection(Frame&& f) {
    Node n;
    n.kind = f.kind;
    uint64_t size = 2;
    size_t count = 0;
    auto take = [&](NodeId child, uint64_t extra) {
      const Node& c = nodes_[child];
      // Adds the child's full size each time it is referenced, plus a comma for all but the first.
      // [1,2] comes to 2 + 1 + (1 + 1) = 5 bytes.
      size = add_capped(size, add_capped(c.size, extra + (count++ ? 1 : 0), cap_), cap_);
      n.height = std::max(n.height, c.height);
    };
    if (f.kind == Node::Kind::sequence) {
      for (NodeId id : f.items) take(id, 0);
      n.items = std::move(f.items);
    } else {
      n.members.reserve(f.members.size());
      for (auto& [key, id] : f.members) {
        // A member costs its quoted key and a colon on top of the value: {"a":[1,2]} is 2 + 5 + (3
        // + 1) = 11 bytes.
        take(id, json_string_size(key) + 1);
        n.members.emplace_back(key, id);
      }
    }
    n.height += 1;
    // The stack check in the event loop sees only collections nested in the text. An alias can
    // place a tall node deep inside others, and that shows only in the height: 200 levels aliased
    // below 100 more make 300.
    if (n.height > kMaxDepth) return fail("front matter is nested too deeply");
    n.size = size;
    return add(std::move(n), reinterpret_cast<const yaml_char_t*>(f.anchor.empty() ? nullptr : f.anchor.c_str()));
  }

  Result<NodeId> alias(const yaml_event_t& e) {
    auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
    // An anchor counts from the end of its node, so a node cannot hold itself.
    if (it == anchors_.end()) return fail("alias to an unknown anchor");
    return it->second;
  }

  const Node& node(NodeId id) const { return nodes_[id]; }

  // Recurses once per nesting level, which the height check bounds. A node reached through several
  // aliases is written out in full each time, so the size has to be checked before this is called.
  void write(NodeId id, std::string& out) const {
    const Node& n = nodes_[id];
    switch (n.kind) {
      case Node::Kind::scalar:
        if (n.type == Node::Type::string)
          append_json_string(out, n.raw);
        else
          out += n.json;
        break;
      case Node::Kind::sequence:
        out += '[';
        for (size_t i = 0; i < n.items.size(); ++i) {
          if (i) out += ',';
          write(n.items[i], out);
        }
        out += ']';
        break;
      case Node::Kind::mapping:
        out += '{';
        for (size_t i = 0; i < n.members.size(); ++i) {
          if (i) out += ',';
          append_json_string(out, n.members[i].first);
          out += ':';
          write(n.members[i].second, out);
        }
        out += '}';
        break;
    }
  }

 private:
  NodeId add(Node&& n, const yaml_char_t* anchor) {
    NodeId id = static_cast<NodeId>(nodes_.size());
    nodes_.push_back(std::move(n));
    // A reused anchor name points to the newest node from here on. Aliases resolved earlier keep
    // the id they were given.
    if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = id;
    return id;
  }

  uint64_t cap_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string, NodeId> anchors_;
};

// Ties the libyaml parser to a scope, so each early return frees it. The parser reads from the
// caller's text without copying it, so that text has to outlive this object. Setting the encoding
// switches off its detection.
struct Parser {
  yaml_parser_t p;
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&p);
    yaml_parser_set_encoding(&p, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  std::string error() const {
    // libyaml counts lines and columns from zero.
    std::string text = "YAML error at line " + std::to_string(p.problem_mark.line + 1) + ", column " +
                       std::to_string(p.problem_mark.column + 1) + ": ";
    text += p.problem ? p.problem : "unknown problem";
    return text;
  }
};

// Frees the event at the end of each loop pass. Zeroing it first makes the deletion harmless even
// if the parser never filled it in. Nodes and frames copy the text they need.
struct Event {
  yaml_event_t e;
  Event() { std::memset(&e, 0, sizeof e); }
  ~Event() { yaml_event_delete(&e); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
};

// The binary search relies on members being in ascending byte order, which they inherit from the
// frame's std::map.
const Node* member(const Builder& b, const Node& object, std::string_view key) {
  auto it = std::lower_bound(object.members.begin(), object.members.end(), key,
                             [](const auto& m, std::string_view k) { return m.first < k; });
  if (it == object.members.end() || it->first != key) return nullptr;
  return &b.node(it->second);
}

}  // namespace

Result<FrontMatterJson> front_matter_to_json(std::string_view yaml, size_t max_json_bytes) {
  // The clamp keeps limit + 1 from wrapping round and leaves room to add two capped sizes in 64
  // bits.
  const uint64_t limit = std::min<uint64_t>(max_json_bytes, uint64_t{1} << 62);
  Builder b(limit + 1);
  Parser parser(yaml);
  std::vector<Frame> stack;
  std::optional<NodeId> root;
  int documents = 0;

  // Hands a finished node to the collection around it, or makes it the root.
  auto place = [&](NodeId id) -> Status {
    // Inside a mapping, nodes arrive alternately as key and value, and an empty key slot means
    // that a key is due.
    bool is_key = !stack.empty() && stack.back().kind == Node::Kind::mapping && !stack.back().key;
    if (!is_key && b.node(id).type == Node::Type::invalid)
      return fail("scalar \"" + b.node(id).raw + "\" has no JSON form");
    if (stack.empty()) {
      root = id;
      return {};
    }
    Frame& top = stack.back();
    if (top.kind == Node::Kind::sequence) {
      top.items.push_back(id);
    } else if (is_key) {
      const Node& k = b.node(id);
      // Collections written out as keys are refused at their start event; this catches an alias
      // that refers to one.
      if (k.kind != Node::Kind::scalar) return fail("mapping key that is not a scalar");
      // The key is the scalar's text whatever its type, so 1 and "1" are the same key.
      top.key = k.raw;
    } else {
      // With a repeated key the later value wins, and only that value counts towards the size.
      top.members.insert_or_assign(std::move(*top.key), id);
      top.key.reset();
    }
    return {};
  };

  for (bool done = false; !done;) {
    Event ev;
    if (!yaml_parser_parse(&parser.p, &ev.e)) return fail(parser.error());
    Result<NodeId> finished = fail("");
    bool has_node = false;
    switch (ev.e.type) {
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return fail("more than one YAML document");
        break;
      case YAML_SCALAR_EVENT:
        finished = b.finish_scalar(ev.e);
        has_node = true;
        break;
      case YAML_ALIAS_EVENT:
        finished = b.alias(ev.e);
        has_node = true;
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Allows 256 open collections and refuses the next one, which also bounds the stack while
        // the input is still being read.
        if (stack.size() >= kMaxDepth) return fail("front matter is nested too deeply");
        if (!stack.empty() && stack.back().kind == Node::Kind::mapping && !stack.back().key)
          return fail("mapping key that is not a scalar");
        bool seq = ev.e.type == YAML_SEQUENCE_START_EVENT;
        const yaml_char_t* anchor = seq ? ev.e.data.sequence_start.anchor : ev.e.data.mapping_start.anchor;
        Frame f{seq ? Node::Kind::sequence : Node::Kind::mapping, {}, {}, {}, {}};
        if (anchor) f.anchor = reinterpret_cast<const char*>(anchor);
        stack.push_back(std::move(f));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The frame is popped before its node is placed, so place() sees the enclosing collection.
        // The parser pairs start and end events, so the stack is not empty here.
        Frame f = std::move(stack.back());
        stack.pop_back();
        finished = b.finish_collection(std::move(f));
        has_node = true;
        break;
      }
      default:
        break;
    }
    if (!has_node) continue;
    if (!finished) return fail(finished.error());
    if (auto placed = place(*finished); !placed) return fail(placed.error());
  }

  if (!root) return fail("front matter holds no YAML document");
  const Node& top = b.node(*root);
  if (top.kind == Node::Kind::scalar && top.type == Node::Type::null) return fail("front matter is null");
  // Sizes saturate at limit + 1, so a result of exactly limit bytes passes and anything larger
  // fails, however far the aliases would have expanded it.
  if (top.size > limit) return fail("front matter expands to more than " + std::to_string(limit) + " bytes of JSON");

  FrontMatterJson out;
  // Below the cap the computed size is exact, so writing needs no further allocation.
  out.json.reserve(top.size);
  b.write(*root, out.json);
  if (top.kind == Node::Kind::mapping) {
    // Only a string title is taken; a number, for instance, appears in the JSON but leaves
    // out.title unset.
    if (const Node* t = member(b, top, "title"); t && t->type == Node::Type::string) out.title = t->raw;
    if (const Node* t = member(b, top, "tags")) {
      if (t->type == Node::Type::string) {
        out.tags_text = t->raw;
      } else if (t->kind == Node::Kind::sequence) {
        // Items that are not strings are skipped without an error: [a, 2, b] yields a and b, while
        // a quoted "2" would be kept.
        for (NodeId id : t->items)
          if (b.node(id).type == Node::Type::string) out.tags_items.push_back(b.node(id).raw);
      }
    }
  }
  return out;
}

}  // namespace corvelle
