#include "index/search_snippet.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "index/snippet_tokens.h"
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

// The tokenizer options of notes_fts (index_db.cpp).
constexpr const char* kTokenizer = "unicode61";
const char* const kTokenizerArgs[] = {"remove_diacritics", "2"};

}  // namespace

Result<fts5_api*> fts5_of(sqlite3* db) {
  auto stmt = one_off_stmt(db, "SELECT fts5(?1)");
  if (!stmt) return std::move(stmt).take_error();
  fts5_api* api = nullptr;
  sqlite3_bind_pointer(stmt->raw(), 1, &api, "fts5_api_ptr", nullptr);
  if (Status s = stmt->run(); !s) return std::move(s).take_error();
  if (!api) return fail("FTS5 is not available");
  return api;
}

namespace {

struct Window {
  int score = 0;
  int first = -1;  // position of the first match inside
  int last = 0;    // position after the last match inside (the last in match order)
};

// The matches of the column and the scores of the windows of `tokens`
// positions that snippet() compares.
class Scorer {
 public:
  Scorer(const std::vector<SnippetMatch>& matches, const std::vector<int>& phrase_sizes, int tokens)
      : matches_(matches), sizes_(phrase_sizes), tokens_(tokens), seen_(sizes_.size(), 0) {
    sorted_ = std::is_sorted(matches_.begin(), matches_.end(),
                             [](const SnippetMatch& a, const SnippetMatch& b) { return a.offset < b.offset; });
  }

  const std::vector<SnippetMatch>& matches() const { return matches_; }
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
                                               [](const SnippetMatch& m, int s) { return m.offset < s; }) -
                              matches_.begin());
    }
    for (; k < matches_.size(); ++k) {
      const SnippetMatch& m = matches_[k];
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

  // The window that begins at each match, placed as centred_start() places
  // it: for matches in position order in one sweep, each window's matches
  // counted as they enter and leave.
  void own_windows(int column_tokens, std::vector<int>& scores, std::vector<int>& starts) {
    const size_t n = matches_.size();
    scores.resize(n);
    starts.resize(n);
    if (!sorted_) {
      for (size_t k = 0; k < n; ++k) {
        Window w = window(matches_[k].offset);
        scores[k] = w.score;
        starts[k] = centred_start(w, column_tokens);
      }
      return;
    }
    std::vector<int> inside(sizes_.size(), 0);
    int phrases = 0, count = 0;
    size_t left = 0, right = 0;
    for (size_t k = 0; k < n; ++k) {
      const int start = matches_[k].offset;
      const int64_t end = static_cast<int64_t>(start) + tokens_;
      for (; left < right && matches_[left].offset < start; ++left) {
        --count;
        if (--inside[static_cast<size_t>(matches_[left].phrase)] == 0) --phrases;
      }
      for (; right < n && matches_[right].offset < end; ++right) {
        ++count;
        if (inside[static_cast<size_t>(matches_[right].phrase)]++ == 0) ++phrases;
      }
      Window w;
      w.score = phrases * kNewPhrase + (count - phrases) * kRepeat;
      w.first = start;
      w.last = matches_[right - 1].offset + phrase_size(matches_[right - 1].phrase);
      scores[k] = w.score;
      starts[k] = centred_start(w, column_tokens);
    }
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
  const std::vector<SnippetMatch>& matches_;
  const std::vector<int>& sizes_;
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
  std::vector<int> own_score, own_start;
  scorer.own_windows(column_tokens, own_score, own_start);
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

std::string sqlite_message(int rc) { return sqlite3_errstr(rc); }

// The excerpt of the window that begins at token `start`: its tokens and what
// lies between them, each run of overlapping matches inside marks. A run that
// begins before the window is left unmarked; one that goes on past it is
// closed at its end.
Result<std::string> excerpt(const Scorer& scorer, Tokens& tokens, StoredText& text, int start, int column_tokens,
                            const SnippetStyle& style) {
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

  // Text between tokens, as snippet() copies it (which stops at a NUL byte).
  auto copy = [&](std::string& out, int from, int to) {
    if (to < from) {  // only for overlapping tokens, which unicode61 never gives
      text.load(text.size());
      to = from + static_cast<int>(std::strlen(text.data() + from));
    }
    text.load(to);
    append(out, text.data() + from, to - from);
  };
  std::string out;
  if (start > 0) append(out, style.ellipsis.c_str(), -1);
  const int range_end = start + style.tokens - 1;
  int copied = 0;  // bytes of the text dealt with
  const auto spans = tokens.spans(start, style.tokens);
  for (int pos = start; pos <= range_end && pos - start < static_cast<int>(spans.size()); ++pos) {
    const auto [token_start, token_end] = spans[static_cast<size_t>(pos - start)];
    if (start > 0 && pos == start) copied = token_start;
    if (pos == run_start) {
      copy(out, copied, token_start);
      append(out, style.open.c_str(), -1);
      copied = token_start;
    }
    if (pos == run_end) {
      copy(out, copied, token_end);
      append(out, style.close.c_str(), -1);
      copied = token_end;
      next_run();
    }
    if (pos == range_end) {
      copy(out, copied, token_end);
      copied = token_end;
      if (pos >= run_start && pos < run_end) append(out, style.close.c_str(), -1);
    }
  }
  if (tokens.error() != SQLITE_OK) return fail(sqlite_message(tokens.error()));
  if (range_end >= column_tokens - 1) {
    copy(out, copied, text.size());
  } else {
    append(out, style.ellipsis.c_str(), -1);
  }
  if (text.error() != SQLITE_OK) return fail(sqlite_message(text.error()));
  return out;
}

}  // namespace

const RowMatches* MatchCollector::find(int64_t rowid) const {
  auto it = rows_.find(rowid);
  return it == rows_.end() ? nullptr : &it->second;
}

// A row can be among the kept ones unless `keep_` rows with lower scores were
// seen already; a row that ties with the last kept one may be kept instead of
// it. A NULL score sorts first.
bool MatchCollector::wants(std::optional<double> score) const {
  return !score || best_.size() < keep_ || *score <= best_.front();
}

void MatchCollector::add(int64_t rowid, std::optional<double> score, RowMatches matches) {
  rows_[rowid] = std::move(matches);
  if (!score) return;
  best_.push_back(*score);
  std::push_heap(best_.begin(), best_.end());
  if (best_.size() > keep_) {
    std::pop_heap(best_.begin(), best_.end());
    best_.pop_back();
  }
}

// An instance of the table's tokenizer, for the runs of text that are not
// plain ASCII, and the handle and buffer that read the stored text.
struct SnippetBuilder::State {
  fts5_tokenizer module{};
  Fts5Tokenizer* tokenizer = nullptr;
  sqlite3_blob* blob = nullptr;
  int blob_column = -1;
  std::string buffer;
  ~State() {
    sqlite3_blob_close(blob);
    if (tokenizer) module.xDelete(tokenizer);
  }
};

Result<SnippetBuilder> SnippetBuilder::open(sqlite3* db) {
  auto api = fts5_of(db);
  if (!api) return std::move(api).take_error();
  auto state = std::make_unique<State>();
  void* context = nullptr;
  if ((*api)->xFindTokenizer(*api, kTokenizer, &context, &state->module) != SQLITE_OK) {
    return fail(std::string("no such tokenizer: ") + kTokenizer);
  }
  int rc = state->module.xCreate(context, const_cast<const char**>(kTokenizerArgs), 2, &state->tokenizer);
  if (rc != SQLITE_OK) return fail(sqlite_message(rc));
  return SnippetBuilder(db, std::move(state));
}

SnippetBuilder::SnippetBuilder(sqlite3* db, std::unique_ptr<State> state) : db_(db), state_(std::move(state)) {}
SnippetBuilder::SnippetBuilder(SnippetBuilder&&) noexcept = default;
SnippetBuilder::~SnippetBuilder() = default;

// The stored text of the row's column, through one handle moved from row to
// row; nullopt for a NULL column.
Result<std::optional<sqlite3_blob*>> SnippetBuilder::text_of(int64_t rowid, int column) {
  State& st = *state_;
  if (st.blob && st.blob_column == column && sqlite3_blob_reopen(st.blob, rowid) == SQLITE_OK) {
    return std::optional<sqlite3_blob*>(st.blob);
  }
  sqlite3_blob_close(st.blob);
  st.blob = nullptr;
  const std::string name = "c" + std::to_string(column);
  if (sqlite3_blob_open(db_, "main", "notes_fts_content", name.c_str(), rowid, 0, &st.blob) == SQLITE_OK) {
    st.blob_column = column;
    return std::optional<sqlite3_blob*>(st.blob);
  }
  std::string message = sqlite_error(db_);
  sqlite3_blob_close(st.blob);
  st.blob = nullptr;
  // A NULL column has no snippet; anything else is the error it is.
  auto type = one_off_stmt(db_, ("SELECT typeof(" + name + ") FROM notes_fts_content WHERE id = ?1").c_str());
  if (!type) return std::move(type).take_error();
  type->bind(1, rowid);
  auto found = type->step();
  if (found && *found && type->text_at(0) == "null") return std::optional<sqlite3_blob*>();
  return fail(message);
}

Result<std::optional<std::string>> SnippetBuilder::build(int64_t rowid, int column, const RowMatches& row,
                                                         const std::vector<int>& phrase_sizes,
                                                         const SnippetStyle& style) {
  if (column < 0 || style.tokens < 2 || style.tokens > 64) {
    return fail("snippet: a column of 0 or more and 2 to 64 tokens");
  }
  // snippet() fails to allocate its per-phrase flags for a query of no phrase.
  if (phrase_sizes.empty()) return fail(sqlite_message(SQLITE_NOMEM));
  auto blob = text_of(rowid, column);
  if (!blob) return std::move(blob).take_error();
  if (!*blob) return std::optional<std::string>();

  StoredText text(**blob, state_->buffer);
  Scorer scorer(row.matches, phrase_sizes, style.tokens);
  State* st = state_.get();
  Tokens tokens(text, [st](const char* run, int size, void* ctx, TokenCallback on_token) {
    return st->module.xTokenize(st->tokenizer, ctx, FTS5_TOKENIZE_AUX, run, size, on_token);
  });
  int rc = SQLITE_OK;
  const int start = choose_window(scorer, tokens, row.column_tokens, style.tokens, &rc);
  if (rc != SQLITE_OK) return fail(sqlite_message(rc));
  auto out = excerpt(scorer, tokens, text, start, row.column_tokens, style);
  if (!out) return std::move(out).take_error();
  return std::optional<std::string>(std::move(*out));
}

Result<std::vector<Snippet>> build_snippets(sqlite3* db, int column, const std::vector<SnippetRow>& rows,
                                            const std::vector<int>& phrase_sizes, const SnippetStyle& style,
                                            size_t threads) {
  auto own = SnippetBuilder::open(db);
  if (!own) return std::move(own).take_error();
  std::vector<Snippet> out(rows.size(), Snippet(fail("snippet: not built")));
  // Each thread takes the next row not taken: a few long bodies among short
  // ones leave no thread idle while another still has many rows to do.
  std::atomic<size_t> next{0};
  auto work = [&](SnippetBuilder& builder) {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < rows.size();) {
      out[i] = builder.build(rows[i].rowid, column, *rows[i].matches, phrase_sizes, style);
    }
  };
  const char* file = sqlite3_db_filename(db, "main");
  threads = std::min(threads, rows.size());
  if (threads <= 1 || !file || !*file || sqlite3_threadsafe() == 0) {
    work(*own);
    return out;
  }
  // The helpers read the stored texts through connections of their own: on
  // one shared connection they would take turns for most of the work. A
  // helper whose connection cannot be had takes no row.
  const std::string path = file;
  std::vector<std::exception_ptr> thrown(threads);
  auto helper = [&](size_t t) {
    sqlite3* mine = nullptr;
    try {
      if (sqlite3_open_v2(path.c_str(), &mine, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        auto builder = SnippetBuilder::open(mine);
        if (builder) work(*builder);
      }
    } catch (...) {
      thrown[t] = std::current_exception();
    }
    sqlite3_close(mine);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(helper, t);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are take the rows
    }
  }
  try {
    work(*own);
  } catch (...) {
    thrown[0] = std::current_exception();
  }
  for (std::thread& h : helpers) h.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  return out;
}

bool snippets_match_snippet() {
  // The snippet() of the 3.40 releases (Debian 12's); later releases changed
  // how its marks open and close.
  int v = sqlite3_libversion_number();
  return v >= 3040000 && v < 3041000;
}

}  // namespace corvelle
