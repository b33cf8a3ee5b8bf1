#include "index/snippet_tokens.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <type_traits>

namespace corvelle {

bool StoredText::load_more() {
  if (loaded() >= size_ || rc_ != SQLITE_OK) return false;
  int n = std::min(size_ - loaded(), std::max(kFirstPiece, loaded()));
  size_t at = text_.size();
  text_.resize(at + static_cast<size_t>(n));
  rc_ = sqlite3_blob_read(blob_, text_.data() + at, n, static_cast<int>(at));
  if (rc_ != SQLITE_OK) text_.resize(at);
  return rc_ == SQLITE_OK;
}

bool StoredText::load(int n) {
  while (loaded() < std::min(n, size_)) {
    if (!load_more()) return false;
  }
  return true;
}

namespace {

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

// Of 16 bytes: which are ASCII letters or digits, which are not ASCII, and
// which are "." or ":".
void classify16(const unsigned char* p, uint32_t& alnum, uint32_t& high, uint32_t& stops) {
#if defined(__SSE2__) || defined(_M_X64)
  // lo <= byte <= hi, as an unsigned comparison in signed arithmetic.
  auto in_range = [](__m128i v, int lo, int hi) {
    __m128i t = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo))), _mm_set1_epi8(-128));
    return _mm_cmplt_epi8(t, _mm_set1_epi8(static_cast<char>((hi - lo + 1) - 128)));
  };
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i letters = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
  __m128i digits = in_range(v, '0', '9');
  alnum = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(letters, digits)));
  high = static_cast<uint32_t>(_mm_movemask_epi8(v));
  stops = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':')))));
#else
  alnum = high = stops = 0;
  for (int b = 0; b < 16; ++b) {
    alnum |= static_cast<uint32_t>(kBytes.kind[p[b]] == 1) << b;
    high |= static_cast<uint32_t>(kBytes.kind[p[b]] == 2) << b;
    stops |= static_cast<uint32_t>(p[b] == '.' || p[b] == ':') << b;
  }
#endif
}

// std::popcount without the instruction, which the baseline x86-64 lacks.
int bits_set(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555u);
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu) * 0x0101010101010101u) >> 56);
}

enum class Scan { kToken, kEnd, kError };

// From byte `i` on, the separators and then one run of token characters,
// reading more text as needed: hands the run's tokens to emit(start, end)
// and leaves `i` after the run.
template <class Emit>
Scan scan_run(StoredText& text, const TokenizeFn& tokenize, int& i, Emit&& emit, int* rc) {
  for (;;) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const int end = text.loaded();
    const bool whole = end == text.size();  // a run that reaches `end` ends there
    int j = i;
    while (j < end && kBytes.kind[p[j]] == 0) ++j;
    const int run = j;
    unsigned kinds = 0;
    // The NUL after the loaded text ends every run there.
    for (unsigned char k; (k = kBytes.kind[p[j]]) != 0; ++j) kinds |= k;
    if (j == end && !whole) {  // the run may go on in the text not read yet
      if (text.load_more()) continue;
      *rc = text.error();
      return Scan::kError;
    }
    if (run == j) {
      i = j;
      return Scan::kEnd;
    }
    if (kinds == 1) {
      emit(run, j);
    } else {
      struct Context {
        int base;
        std::remove_reference_t<Emit>* emit;
        static int on_token(void* self, int flags, const char*, int, int start, int end) {
          auto* c = static_cast<Context*>(self);
          if ((flags & FTS5_TOKEN_COLOCATED) == 0) (*c->emit)(c->base + start, c->base + end);
          return SQLITE_OK;
        }
      } context{run, &emit};
      *rc = tokenize(text.data() + run, j - run, &context, &Context::on_token);
      if (*rc != SQLITE_OK) return Scan::kError;
    }
    i = j;
    return Scan::kToken;
  }
}

}  // namespace

bool Tokens::reach_more(int pos) {
  while (count_ <= pos && rc_ == SQLITE_OK && !ended_) {
    if (count_blocks(pos)) continue;
    Scan r = scan_run(
        text_, tokenize_, scanned_, [this](int start, int) { add(start); }, &rc_);
    ended_ = r == Scan::kEnd;
  }
  return pos < count_;
}

std::vector<std::pair<int, int>> Tokens::spans(int first, int n) {
  std::vector<std::pair<int, int>> out;
  reach(first);
  auto cp = std::upper_bound(marks_.begin(), marks_.end(), std::make_pair(first, INT32_MAX));
  if (cp == marks_.begin() || rc_ != SQLITE_OK) return out;
  --cp;
  int pos = cp->first, i = cp->second;
  auto keep = [&](int start, int end) {
    if (pos >= first && pos < first + n) out.emplace_back(start, end);
    ++pos;
  };
  while (pos < first + n && scan_run(text_, tokenize_, i, keep, &rc_) == Scan::kToken) {
  }
  return out;
}

// Counts the tokens of blocks of 64 bytes, each up to its last separator
// before any byte that is not ASCII; false when the next block has no such
// separator.
bool Tokens::count_blocks(int pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const int end = text_.loaded();
  int i = scanned_;  // the byte before is a separator, or no run begins at i
  const int from = i;
  while (count_ <= pos && i + 64 <= end) {
    uint64_t alnum = 0, high = 0, stops = 0;
    for (int k = 0; k < 4; ++k) {
      uint32_t a = 0, h = 0, s = 0;
      classify16(p + i + 16 * k, a, h, s);
      alnum |= static_cast<uint64_t>(a) << (16 * k);
      high |= static_cast<uint64_t>(h) << (16 * k);
      stops |= static_cast<uint64_t>(s) << (16 * k);
    }
    uint64_t separators = ~alnum;
    // The run that holds the first byte that is not ASCII is the tokenizer's.
    if (high) separators &= (uint64_t{1} << std::countr_zero(high)) - 1;
    if (!separators) break;
    const int last = 63 - std::countl_zero(separators);
    uint64_t starts = alnum & ~(alnum << 1) & ((uint64_t{2} << last) - 1);
    if (starts) {
      // A token begins a sentence only where a "." or ":" of the block comes
      // before it, or as the block's first token, whose white space may begin
      // in an earlier block: only the first token after each stop and the
      // first of the block are looked at, the others are counted.
      const int base = count_;
      if (!marks_.empty() && base - marks_.back().first >= 256) marks_.emplace_back(base, i + std::countr_zero(starts));
      uint64_t check = starts & (~starts + 1);
      for (uint64_t st = stops; st; st &= st - 1) {
        const uint64_t after = starts & ~((uint64_t{2} << std::countr_zero(st)) - 1);
        check |= after & (~after + 1);
      }
      for (; check; check &= check - 1) {
        const int b = std::countr_zero(check);
        const int at = base + bits_set(starts & ((uint64_t{1} << b) - 1));
        if (at == 0 || begins_sentence(i + b)) {
          sentences_.push_back(at);
          marks_.emplace_back(at, i + b);
        }
      }
      count_ = base + bits_set(starts);
    }
    i += last + 1;
  }
  scanned_ = i;
  return i != from;
}

void Tokens::add(int start) {
  const int pos = count_++;
  if (pos == 0 || begins_sentence(start)) {
    sentences_.push_back(pos);
    marks_.emplace_back(pos, start);
  } else if (pos - marks_.back().first >= 256) {
    marks_.emplace_back(pos, start);
  }
}

bool Tokens::begins_sentence(int start) const {
  const char* text = text_.data();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  int i = start - 1;
  if (i < 0 || !space(text[i])) return false;
  do {
    --i;
  } while (i >= 0 && space(text[i]));
  return i >= 0 && (text[i] == '.' || text[i] == ':');
}

}  // namespace corvelle
