#include "index/search_snippet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "index/sqlite_stmt.h"

namespace corvelle {

namespace {

// snippet()'s window scores: the first match of each phrase counts 1000,
// every further match 1; a window that begins a sentence gets 100 more, 120
// when it begins the text.
constexpr int kNewPhrase = 1000;
constexpr int kRepeat = 1;
constexpr int kSentenceBonus = 100;
constexpr int kFirstSentenceBonus = 120;

// One match of a query phrase in the column: the position of its first token.
struct Match {
  int offset;
  int phrase;
};

// 0: an ASCII separator, 1: an ASCII letter or digit, 2: any other byte.
struct ByteKinds {
  unsigned char kind[256];
  constexpr ByteKinds() : kind() {
    for (int c = 0; c < 256; ++c) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      kind[c] = c >= 0x80 ? 2 : alnum ? 1 : 0;
    }
  }
};
constexpr ByteKinds kBytes;

// The column's tokens as the table's tokenizer finds them, found from the
// start on demand and stopping as soon as the caller knows enough. unicode61
// with its default categories makes every ASCII letter and digit a token
// character and every other ASCII character a separator, so a run of ASCII
// letters and digits is one token without asking the tokenizer; a run that
// holds any other byte goes to the tokenizer itself, which cuts it as it cuts
// it inside the whole text, because ASCII separators bound the run.
class Tokens {
 public:
  Tokens(const Fts5ExtensionApi* api, Fts5Context* fts, const char* text, int size)
      : api_(api), fts_(fts), text_(text), size_(text ? size : 0) {}

  // Finds tokens until token `pos` is known; false when the text ends first.
  bool reach(int pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text_);
    while (count() <= pos && scanned_ < size_ && rc_ == SQLITE_OK) {
      int i = scanned_;
      while (i < size_ && kBytes.kind[p[i]] == 0) ++i;
      const int run = i;
      bool plain = true;
      for (; i < size_ && kBytes.kind[p[i]] != 0; ++i) plain &= kBytes.kind[p[i]] == 1;
      scanned_ = i;
      if (run == i) break;  // only separators were left
      if (plain) {
        add(run, i);
      } else {
        base_ = run;
        rc_ = api_->xTokenize(fts_, text_ + run, i - run, this, &Tokens::on_token);
      }
    }
    return pos < count();
  }

  int count() const { return static_cast<int>(starts_.size()); }
  int start(int pos) const { return starts_[static_cast<size_t>(pos)]; }
  int end(int pos) const { return ends_[static_cast<size_t>(pos)]; }
  int error() const { return rc_; }

  // The last token at or before `pos` that begins a sentence (as snippet()
  // sees one: the first token, or one after white space that follows "." or
  // ":"); -1 when the text has no token. Tokens up to `pos` must be known.
  int sentence_at(int pos) const {
    auto it = std::upper_bound(sentences_.begin(), sentences_.end(), pos);
    return it == sentences_.begin() ? -1 : *(it - 1);
  }

 private:
  static int on_token(void* self, int flags, const char*, int, int start, int end) {
    auto* t = static_cast<Tokens*>(self);
    if ((flags & FTS5_TOKEN_COLOCATED) == 0) t->add(t->base_ + start, t->base_ + end);
    return SQLITE_OK;
  }

  void add(int start, int end) {
    int pos = count();
    if (pos == 0 || begins_sentence(start)) sentences_.push_back(pos);
    starts_.push_back(start);
    ends_.push_back(end);
  }

  bool begins_sentence(int start) const {
    int i = start - 1;
    char c = 0;
    for (; i >= 0; --i) {
      c = text_[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    }
    return i != start - 1 && (c == '.' || c == ':');
  }

  const Fts5ExtensionApi* api_;
  Fts5Context* fts_;
  const char* text_;
  int size_;
  int scanned_ = 0;
  int base_ = 0;  // where the run handed to the tokenizer begins
  int rc_ = SQLITE_OK;
  std::vector<int> starts_, ends_, sentences_;
};

struct Window {
  int score = 0;
  int first = -1;  // position of the first match inside
  int last = 0;    // position after the last match inside (the last in match order)
};

// The matches of the column and the scores of the windows of `tokens`
// positions that snippet() compares.
class Scorer {
 public:
  Scorer(std::vector<Match> matches, std::vector<int> phrase_sizes, int tokens)
      : matches_(std::move(matches)), sizes_(std::move(phrase_sizes)), tokens_(tokens), seen_(sizes_.size(), 0) {
    sorted_ = std::is_sorted(matches_.begin(), matches_.end(),
                             [](const Match& a, const Match& b) { return a.offset < b.offset; });
  }

  const std::vector<Match>& matches() const { return matches_; }
  int phrase_size(int phrase) const { return sizes_[static_cast<size_t>(phrase)]; }
  bool sorted() const { return sorted_; }

  // The window of positions [start, start + tokens).
  Window window(int start) {
    Window w;
    ++stamp_;
    int64_t end = static_cast<int64_t>(start) + tokens_;
    size_t k = 0;
    if (sorted_) {
      k = static_cast<size_t>(std::lower_bound(matches_.begin(), matches_.end(), start,
                                               [](const Match& m, int s) { return m.offset < s; }) -
                              matches_.begin());
    }
    for (; k < matches_.size(); ++k) {
      const Match& m = matches_[k];
      if (sorted_ && m.offset >= end) break;
      if (m.offset < start || m.offset >= end) continue;
      unsigned& seen = seen_[static_cast<size_t>(m.phrase)];
      w.score += seen == stamp_ ? kRepeat : kNewPhrase;
      seen = stamp_;
      if (w.first < 0) w.first = m.offset;
      w.last = m.offset + phrase_size(m.phrase);
    }
    return w;
  }

  // Where snippet() puts a window around the matches of `w`: centred on them,
  // kept inside the column.
  int centred_start(const Window& w, int column_tokens) const {
    int64_t start = w.first - (tokens_ - (w.last - w.first)) / 2;
    if (start + tokens_ > column_tokens) start = column_tokens - tokens_;
    if (start < 0) start = 0;
    return static_cast<int>(start);
  }

 private:
  std::vector<Match> matches_;
  std::vector<int> sizes_;
  int tokens_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
  bool sorted_ = true;
};

struct Best {
  int score = 0;
  int start = 0;
};

// snippet()'s choice of window: for each match in order, the window that
// begins at the match, moved to centre the matches it holds, and the window
// that begins at the sentence holding the match; the first of the highest
// scores wins. Matches are in position order, so once no later match can
// give a window that beats the best so far, the rest of the text need not be
// read.
int choose_window(Scorer& scorer, Tokens& tokens, int column_tokens, int window_tokens, int* rc) {
  const auto& matches = scorer.matches();
  const size_t n = matches.size();
  std::vector<int> own_score(n), own_start(n);
  for (size_t k = 0; k < n; ++k) {
    Window w = scorer.window(matches[k].offset);
    own_score[k] = w.score;
    own_start[k] = scorer.centred_start(w, column_tokens);
  }
  // The best score of a window that begins at a match from k on.
  std::vector<int> later_best(n + 1, 0);
  for (size_t k = n; k-- > 0;) later_best[k] = std::max(later_best[k + 1], own_score[k]);

  const bool sentences = column_tokens > window_tokens;
  Best best;
  int sentence = -1, sentence_score = 0;
  for (size_t k = 0; k < n; ++k) {
    const int offset = matches[k].offset;
    if (own_score[k] > best.score) best = {own_score[k], own_start[k]};
    if (sentences) {
      tokens.reach(offset);
      if (tokens.error() != SQLITE_OK) {
        *rc = tokens.error();
        return 0;
      }
      int s = tokens.sentence_at(offset);
      if (s >= 0 && s != sentence) {
        sentence = s;
        sentence_score = scorer.window(s).score + (s == 0 ? kFirstSentenceBonus : kSentenceBonus);
      }
      if (s >= 0 && s < offset && sentence_score > best.score) best = {sentence_score, s};
    }
    if (!scorer.sorted() || k + 1 == n) continue;
    // A later match's sentence is this one, or one that begins after this
    // match: its window then holds no more than the window of the first
    // match inside it.
    int bound = later_best[k + 1];
    if (sentences) bound = std::max({bound, later_best[k + 1] + kSentenceBonus, sentence >= 0 ? sentence_score : 0});
    if (best.score >= bound) break;
  }
  return best.start;
}

// Appends as snippet() does: at most `n` bytes (up to a NUL byte), all of a
// NUL-terminated text when `n` is negative.
void append(std::string& out, const char* z, int n) {
  if (!z) return;
  size_t len = n < 0 ? std::strlen(z) : static_cast<size_t>(n);
  if (const void* nul = std::memchr(z, 0, len)) len = static_cast<size_t>(static_cast<const char*>(nul) - z);
  out.append(z, len);
}

const char* text_or_empty(sqlite3_value* v) {
  const auto* z = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return z ? z : "";
}

void search_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                    sqlite3_value** args) {
  if (nargs != 5) {
    sqlite3_result_error(ctx, "wrong number of arguments to function search_snippet()", -1);
    return;
  }
  const int col = sqlite3_value_int(args[0]);
  const char* open = text_or_empty(args[1]);
  const char* close = text_or_empty(args[2]);
  const char* ellipsis = text_or_empty(args[3]);
  const int window_tokens = sqlite3_value_int(args[4]);
  if (col < 0 || window_tokens < 2 || window_tokens > 64) {
    sqlite3_result_error(ctx, "search_snippet(): a column of 0 or more and 2 to 64 tokens", -1);
    return;
  }
  if (col >= api->xColumnCount(fts)) {
    sqlite3_result_error_code(ctx, SQLITE_RANGE);
    return;
  }
  const int phrases = api->xPhraseCount(fts);
  if (phrases <= 0) {  // snippet() fails to allocate its per-phrase flags
    sqlite3_result_error_nomem(ctx);
    return;
  }
  int rc = SQLITE_OK;
  int count = 0;
  rc = api->xInstCount(fts, &count);
  const char* text = nullptr;
  int size = 0;
  int column_tokens = 0;
  if (rc == SQLITE_OK) rc = api->xColumnText(fts, col, &text, &size);
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, col, &column_tokens);

  std::vector<Match> matches;
  std::vector<int> sizes(static_cast<size_t>(phrases));
  for (int p = 0; p < phrases; ++p) sizes[static_cast<size_t>(p)] = api->xPhraseSize(fts, p);
  for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
    int phrase = 0, c = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &c, &offset);
    if (rc != SQLITE_OK || c != col) continue;
    if (offset > column_tokens) rc = SQLITE_CORRUPT_VTAB;
    matches.push_back({offset, phrase});
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }

  Scorer scorer(std::move(matches), std::move(sizes), window_tokens);
  Tokens tokens(api, fts, text, size);
  const int start = choose_window(scorer, tokens, column_tokens, window_tokens, &rc);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }

  // The excerpt: the window's tokens and what lies between them, each run of
  // overlapping matches inside marks. A run that begins before the window is
  // left unmarked; one that goes on past it is closed at its end.
  const auto& all = scorer.matches();
  size_t next = 0;
  int run_start = -1, run_end = -1;
  auto next_run = [&] {
    run_start = run_end = -1;
    for (; next < all.size(); ++next) {
      int first = all[next].offset;
      int last = first - 1 + scorer.phrase_size(all[next].phrase);
      if (run_start < 0) {
        run_start = first;
        run_end = last;
      } else if (first <= run_end) {
        run_end = std::max(run_end, last);
      } else {
        break;
      }
    }
  };
  next_run();
  while (run_start >= 0 && run_start < start) next_run();

  std::string out;
  if (start > 0) append(out, ellipsis, -1);
  const int range_end = start + window_tokens - 1;
  int copied = 0;  // bytes of the text dealt with
  for (int pos = start; pos <= range_end && tokens.reach(pos); ++pos) {
    const int token_start = tokens.start(pos), token_end = tokens.end(pos);
    if (start > 0 && pos == start) copied = token_start;
    if (pos == run_start) {
      append(out, text + copied, token_start - copied);
      append(out, open, -1);
      copied = token_start;
    }
    if (pos == run_end) {
      append(out, text + copied, token_end - copied);
      append(out, close, -1);
      copied = token_end;
      next_run();
    }
    if (pos == range_end) {
      append(out, text + copied, token_end - copied);
      copied = token_end;
      if (pos >= run_start && pos < run_end) append(out, close, -1);
    }
  }
  if (tokens.error() != SQLITE_OK) {
    sqlite3_result_error_code(ctx, tokens.error());
    return;
  }
  if (range_end >= column_tokens - 1) {
    append(out, text + copied, size - copied);
  } else {
    append(out, ellipsis, -1);
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void search_snippet_guarded(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                            sqlite3_value** args) {
  try {
    search_snippet(api, fts, ctx, nargs, args);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

Status register_search_snippet(sqlite3* db) {
  auto stmt = one_off_stmt(db, "SELECT fts5(?1)");
  if (!stmt) return std::move(stmt).take_error();
  fts5_api* fts = nullptr;
  sqlite3_bind_pointer(stmt->raw(), 1, &fts, "fts5_api_ptr", nullptr);
  if (Status s = stmt->run(); !s) return s;
  if (!fts) return fail("FTS5 is not available");
  if (fts->xCreateFunction(fts, "search_snippet", nullptr, &search_snippet_guarded, nullptr) != SQLITE_OK) {
    return fail(sqlite_error(db));
  }
  return {};
}

bool search_snippet_matches_snippet() {
  // The snippet() of the 3.40 releases (Debian 12's); later releases changed
  // how its marks open and close.
  int v = sqlite3_libversion_number();
  return v >= 3040000 && v < 3041000;
}

}  // namespace corvelle
