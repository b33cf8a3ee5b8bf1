#include "ai_cli/url_parser.h"

#include <gtest/gtest.h>

#include <set>

#include "dispatch/json.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

// The table was generated once from Node's URL (testdata/gen_url_cases.mjs).
TEST(UrlParser, AgreesWithTheReferenceTable) {
  // Node 20 follows an older UTS #46 that still took an "xn--" label decoding
  // to plain ASCII; the current one (and ICU, which this parser uses) refuses it.
  const std::set<std::string> refused_since{"https://xn--abc-"};
  Json table = Json::parse(testing::read_text(testing::source_dir() / "src/ai_cli/testdata/url_cases.json"));
  ASSERT_GT(table["cases"].size(), 150u);
  for (const Json& c : table["cases"]) {
    std::string input = c["input"];
    auto url = parse_url(input);
    if (c.contains("failure") || refused_since.count(input)) {
      EXPECT_FALSE(url) << input << " parsed as " << (url ? serialize_url(*url) : "");
      continue;
    }
    if (!url) {
      ADD_FAILURE() << input << ": " << url.error();
      continue;
    }
    EXPECT_EQ(url->scheme, c["scheme"]) << input;
    EXPECT_EQ(url->host.value_or(""), c["hostname"]) << input;
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", c["port"]) << input;
    // Other schemes are only ever refused, so their validity and host are
    // what matters; their paths are not compared.
    if (!url->special) continue;
    EXPECT_EQ(url->path, c["pathname"]) << input;
    EXPECT_EQ(serialize_url(*url), c["href"]) << input;
  }
}

TEST(UrlParser, TellsHostKindsApart) {
  auto v4 = parse_url("http://0x7f.1:8080/x");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->ipv4, 0x7f000001u);
  EXPECT_EQ(v4->port, 8080);
  auto v6 = parse_url("http://[::1]");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->ipv6, (std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  auto name = parse_url("https://127.0.0.1.example");
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->ipv4);
  EXPECT_FALSE(parse_url("foo:bar")->host);
  EXPECT_EQ(parse_url("foo://")->host, "");
}

TEST(UrlParser, DescribesWhatIsWrong) {
  EXPECT_EQ(parse_url("example.com").error(), "it does not begin with a scheme such as https://");
  EXPECT_EQ(parse_url("https://:443").error(), "the host is empty");
  EXPECT_EQ(parse_url("https://h:70000").error(), "the port is out of range");
  EXPECT_EQ(parse_url("https://h:8a").error(), "the port is not a number");
  EXPECT_EQ(parse_url("https://1.2.3.256").error(), "the host is not a valid IPv4 address");
  EXPECT_EQ(parse_url("https://[1::2::3]").error(), "the host is not a valid IPv6 address");
  EXPECT_EQ(parse_url("https://a[b").error(), "the host is not a valid domain name");
  EXPECT_EQ(parse_url("https://h?q").error(), "the address contains a character this parser does not read");
}

}  // namespace
}  // namespace corvelle
