// The tokens of a note's stored text as the full-text table's tokenizer cuts
// it, counted from the start only as far as a snippet needs, and the text
// itself, read in growing pieces as far as it is asked for.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle {

// A column's stored text, read from the start in growing pieces as far as it
// is asked for.
class StoredText {
 public:
  // Reads through `blob` into `buffer`, whose memory is kept from row to row.
  StoredText(sqlite3_blob* blob, std::string& buffer) : blob_(blob), size_(sqlite3_blob_bytes(blob)), text_(buffer) {
    text_.clear();
    text_.reserve(static_cast<size_t>(size_) + 1);  // keeps data() in place
  }
  StoredText(const StoredText&) = delete;
  StoredText& operator=(const StoredText&) = delete;

  int size() const { return size_; }
  int loaded() const { return static_cast<int>(text_.size()); }
  // The loaded text, followed by a NUL byte.
  const char* data() const { return text_.data(); }
  int error() const { return rc_; }

  // Reads the next piece; false at the end of the text or on an error.
  bool load_more();
  // Makes the first `n` bytes (at most the whole text) available.
  bool load(int n);

 private:
  static constexpr int kFirstPiece = 16 * 1024;
  sqlite3_blob* blob_;
  int size_;
  std::string& text_;
  int rc_ = SQLITE_OK;
};

using TokenCallback = int (*)(void*, int, const char*, int, int, int);
using TokenizeFn = std::function<int(const char*, int, void*, TokenCallback)>;

// The column's tokens as the table's tokenizer finds them, counted from the
// start on demand. The count keeps the tokens that begin sentences, and one
// at least every 256 tokens, as places to look at the text again from.
//
// unicode61 with its default categories makes every ASCII letter and digit a
// token character and every other ASCII character a separator, so a run of
// ASCII letters and digits is one token without asking the tokenizer; a run
// that holds any other byte goes to `tokenize`, the table's tokenizer, which
// cuts it as it cuts it inside the whole text, since ASCII separators bound
// the run (and a run entered at one of its tokens gives that token and the
// ones after it).
class Tokens {
 public:
  Tokens(StoredText& text, TokenizeFn tokenize) : text_(text), tokenize_(std::move(tokenize)) {}

  // Counts tokens until token `pos` is known; false when the text ends first.
  bool reach(int pos) { return pos < count_ || reach_more(pos); }

  int count() const { return count_; }
  int error() const { return rc_; }

  // The last token at or before `pos` that begins a sentence (as snippet()
  // sees one: the first token, or one after white space that follows "." or
  // ":"); -1 when the text has no token. Tokens up to `pos` must be known.
  int sentence_at(int pos) const {
    auto it = std::upper_bound(sentences_.begin(), sentences_.end(), pos);
    return it == sentences_.begin() ? -1 : *(it - 1);
  }

  // The byte offsets of the tokens `first` to `first + n - 1`, as far as the
  // text has them.
  std::vector<std::pair<int, int>> spans(int first, int n);

 private:
  bool reach_more(int pos);
  bool count_blocks(int pos);
  void add(int start);
  bool begins_sentence(int start) const;

  StoredText& text_;
  TokenizeFn tokenize_;
  int scanned_ = 0;
  int count_ = 0;
  bool ended_ = false;
  int rc_ = SQLITE_OK;
  std::vector<int> sentences_;
  std::vector<std::pair<int, int>> marks_;  // (token, its first byte), in order
};

}  // namespace corvelle
