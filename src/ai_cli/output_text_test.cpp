#include "ai_cli/output_text.h"

#include <gtest/gtest.h>

#include "ai_cli/build_settings.h"
#include "ai_cli/probe_output.h"
#include "ai_cli/step_result.h"

namespace corvelle {
namespace {

std::string token_of(size_t length) {
  std::string t(mcp_token_prefix());
  while (t.size() < length) t += static_cast<char>('a' + t.size() % 26);
  return t;
}

TEST(StripAnsi, DropsControlSequencesAndLoneEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[1mbold\x1b[0m", "bold"},
      {"\x1b[2K\x1b[1Gline", "line"},
      {"\x1b[38;5;196mred", "red"},
      {"a\x1b(b", "a(b"},                      // only the escape goes
      {"a\x1b\x1b[31mb", "ab"},                // an escape before an escape sequence
      {"keep\x1b[12;3", "keep"},               // unterminated: the rest goes
      {"end\x1b", "end"},                      // escape at the very end
      {"\x1b[\xc3\xa9m\xc3\xa9", "\xc3\xa9"},  // non-ASCII inside a sequence is not a final byte
      {"\x1b[?25lx\x1b[?25h", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
}

TEST(MaskToken, ReplacesEveryOccurrenceWithThePrefix) {
  std::string p(mcp_token_prefix());
  std::string t = token_of(30);
  EXPECT_EQ(mask_token("a " + t + " b " + t, t), "a " + p + "*** b " + p + "***");
  EXPECT_EQ(mask_token("no token here", t), "no token here");
  EXPECT_EQ(mask_token("x", std::nullopt), "x");
  EXPECT_EQ(mask_token("x", std::string()), "x");
  // Left to right, without overlaps.
  EXPECT_EQ(mask_token("aaaa", std::string("aa")), p + "***" + p + "***");
  EXPECT_EQ(mask_token("aaa", std::string("aa")), p + "***a");
}

TEST(OutputTail, DecodesStripsMasksCutsAndTrimsInThatOrder) {
  std::string p(mcp_token_prefix());
  std::string t = token_of(40);
  // Invalid bytes become one U+FFFD each.
  EXPECT_EQ(output_tail("ok\xff\xc3 done", std::nullopt), "ok\uFFFD\uFFFD done");
  // Unicode white space at both ends goes, inner space stays.
  EXPECT_EQ(output_tail("\u3000 \n a  b \t\n", std::nullopt), "a  b");
  // The token is found after the colour codes inside it are removed.
  std::string split = t.substr(0, 10) + "\x1b[0m" + t.substr(10);
  EXPECT_EQ(output_tail("key " + split, t), "key " + p + "***");
  // Masking before cutting: no end of the token survives the cut.
  std::string filler(1980, 'x');
  EXPECT_EQ(output_tail(t + filler, t), p + "***" + filler);
  // The cut counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 2500; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(output_tail(wide, std::nullopt).size(), 2 * kTailChars);
  // Trimming after the cut: spaces at the new start go too.
  EXPECT_EQ(output_tail(std::string(100, 'a') + std::string(1000, ' ') + std::string(1500, 'b'), std::nullopt),
            std::string(1500, 'b'));
}

TEST(VersionFromTail, FirstLineTrimmedAndCut) {
  EXPECT_EQ(version_from_tail(output_tail("\x1b[1m2.1.0 (Claude Code)\x1b[0m\nmore\n", std::nullopt)),
            "2.1.0 (Claude Code)");
  EXPECT_EQ(version_from_tail("1.0 \r\nnext"), "1.0");
  EXPECT_EQ(version_from_tail(""), std::nullopt);
  EXPECT_EQ(version_from_tail(std::string(150, 'v')), std::string(100, 'v'));
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "\xe2\x82\xac";
  EXPECT_EQ(version_from_tail(wide)->size(), 3 * kVersionChars);
}

TEST(ParseMcpList, NeedsTheWholeNameAtTheLineStart) {
  struct Case {
    std::string text;
    ConnectedState want;
  } cases[] = {
      {"\xe2\x9c\x93 corvelle: https://x/api/mcp (HTTP) - Connected\n", {true, false}},
      {"corvelle-captures   https://x/api/mcp\n", {false, true}},
      {"\xe2\x9c\x93 corvelle: a\r\n- corvelle-captures: b\r\n", {true, true}},
      {"Corvelle: https://x\n", {false, false}},
      {"corvelle2: https://x\n", {false, false}},
      {"other corvelle\n", {false, false}},
      {"  __--corvelle", {true, false}},  // markers, spaces, dashes and underscores are skipped
      {"\x1b[32mcorvelle\x1b[0m: ok", {true, false}},
      {"corvelle_old: x", {false, false}},
      {"", {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mcp_list(c.text), c.want) << c.text;
}

TEST(AppendStep, JoinsPiecesWithLineFeedsAndReportsTheEnd) {
  std::string t = token_of(30);
  StepResult r;
  CliRun first;
  first.stdout_bytes = "added " + t + "\n";
  first.success = true;
  EXPECT_TRUE(append_step(r, first, t, 20));
  EXPECT_EQ(r.stdout_tail, "added " + std::string(mcp_token_prefix()) + "***");
  EXPECT_EQ(r.stderr_tail, "");  // empty pieces are not appended

  CliRun hung;
  hung.stderr_bytes = "waiting for browser\n";
  hung.timed_out = true;
  EXPECT_FALSE(append_step(r, hung, std::nullopt, 300));
  EXPECT_EQ(r.stderr_tail, "waiting for browser\nTimed out after 300s.");

  // Cancelled wins over timed out; success is returned as it is.
  CliRun both;
  both.timed_out = both.cancelled = both.success = true;
  StepResult c;
  EXPECT_TRUE(append_step(c, both, std::nullopt, 20));
  EXPECT_EQ(c.stderr_tail, "Cancelled.");

  // An error text is masked but neither stripped nor cut.
  StepResult e;
  Result<CliRun> error = fail("could not start the CLI: \x1b[1m" + t);
  EXPECT_FALSE(append_step(e, error, t, 20));
  EXPECT_EQ(e.stderr_tail, "could not start the CLI: \x1b[1m" + std::string(mcp_token_prefix()) + "***");
  EXPECT_EQ(to_json(e).dump(),
            Json({{"ok", false}, {"stdoutTail", ""}, {"stderrTail", e.stderr_tail}, {"nextStep", nullptr}}).dump());
}

}  // namespace
}  // namespace corvelle
