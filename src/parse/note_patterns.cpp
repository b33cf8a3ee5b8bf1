#include "parse/note_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvelle {

namespace {

pcre2_code* compile(const char* expression) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) std::abort();
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, context.get());
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "note pattern %s does not compile at %zu: %s\n", expression, static_cast<size_t>(offset),
                 reinterpret_cast<const char*>(message));
    std::abort();
  }
  // Without the JIT (not built, or no executable memory) the interpreter serves.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

struct Patterns {
  pcre2_code* heading = compile(R"((?m)^#\s+(.+?)\s*$)");
  pcre2_code* inline_tag = compile(R"((?:^|\s)#([\p{L}][\p{L}\p{N}_/\-]*))");
  pcre2_code* wikilink = compile(R"(\[\[([^\]\n]+)\]\])");
};

// Built on first use, once, even when two threads get here together; kept
// for the life of the process.
const Patterns& patterns() {
  static const Patterns* shared = new Patterns();
  return *shared;
}

const pcre2_code* code_for(NotePattern p) {
  switch (p) {
    case NotePattern::heading:
      return patterns().heading;
    case NotePattern::inline_tag:
      return patterns().inline_tag;
    case NotePattern::wikilink:
      return patterns().wikilink;
  }
  std::abort();
}

}  // namespace

std::optional<PatternMatch> find_pattern(NotePattern pattern, std::string_view subject, size_t from) {
  if (from > subject.size()) return std::nullopt;
  if (subject.data() == nullptr) subject = std::string_view("", 0);
  const pcre2_code* code = code_for(pattern);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  int rc =
      pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data.get(), nullptr);
  // Also the match and depth limits: an answer bounded in time beats a full one.
  if (rc < 2) return std::nullopt;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data.get());
  return PatternMatch{v[0], v[1], v[2], v[3]};
}

}  // namespace corvelle
