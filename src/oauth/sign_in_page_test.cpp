/*
 * Pins down the exact text of the result page and of the HTTP answer around it. The page is
 * checked by its beginning, middle and end for both outcomes. The embedded wordmark is compared
 * with the front end's image file, both as raw bytes and after decoding the data URL. The answer
 * is compared as a whole string, so a change of wording or headers has to be made here too.
 */
#include "oauth/sign_in_page.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "oauth/wordmark.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

// EVP_DecodeBlock counts padding as zero bytes, so those are cut off afterwards: "QQ==" decodes to
// 3 bytes, of which 2 are padding, leaving 1. Input it rejects gives an empty string.
std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Advances by one character per hit, so overlapping matches count too: "aa" occurs twice in "aaa".
size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

constexpr std::string_view kSvg =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"3\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\">";

TEST(SignInPage, SuccessAndFailurePagesHaveTheirTextsIconsAndAccent) {
  struct Case {
    bool success;
    std::string title;
    std::string icon;
    std::string message;
    std::string accent;
    std::string other_accent;
  };
  // Characters outside ASCII are spelled as their UTF-8 bytes, which makes the expected encoding
  // explicit.
  const Case cases[] = {
      {true, "Signed in", "<path d=\"M20 6 9 17l-5-5\"/>",
       "You're all set \xE2\x80\x94 close this tab and head back to Corvelle.", "#57bd9c", "#dd6a52"},
      {false, "Sign-in failed", "<path d=\"M12 7v6\"/><path d=\"M12 16.6v.3\"/>",
       "That didn't go through. Close this tab and try again from the app.", "#dd6a52", "#57bd9c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string page = sign_in_page(c.success);
    const std::string head =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><title>" +
        c.title + " \xC2\xB7 Corvelle</title><style>";
    EXPECT_TRUE(page.starts_with(head)) << page.substr(0, 300);
    const std::string body_start = "</style></head><body><main class=\"card\"><img class=\"wordmark\" src=\"" +
                                   wordmark_data_url() + "\" alt=\"Corvelle\"><h1><span class=\"pip\">";
    EXPECT_NE(page.find(body_start), std::string::npos);
    const std::string tail =
        std::string(kSvg) + c.icon + "</svg></span>" + c.title + "</h1><p>" + c.message + "</p></main></body></html>";
    EXPECT_TRUE(page.ends_with(tail)) << page.substr(page.size() - 400);

    // One line, and the placeholder replaced twice by this page's accent only.
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_EQ(page.find("__ACCENT__"), std::string::npos);
    // The style uses the accent twice, for the circle's background and for its shadow.
    EXPECT_EQ(count(page, c.accent), 2u);
    EXPECT_EQ(count(page, c.other_accent), 0u);
    // The glow is green on both pages.
    EXPECT_NE(page.find("rgba(87,189,156,.16)"), std::string::npos);
    EXPECT_NE(page.find("rgba(87,189,156,.08)"), std::string::npos);
  }
}

TEST(SignInPage, WordmarkIsTheFrontEndsInkImage) {
  const std::string png = testing::read_text(testing::source_dir() / "ui/src/assets/wordmark-ink.png");
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(wordmark_png(), png);
  const std::string& url = wordmark_data_url();
  ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
  // The prefix "data:image/png;base64," is 22 characters long.
  EXPECT_EQ(base64_decode(std::string_view(url).substr(22)), png);
  // A 1144 x 200 RGBA PNG.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Width and height are big-endian 32-bit numbers at offsets 16 and 20: 0x0478 is 1144 and 0xC8
  // is 200. The explicit length 8 is needed because the literal contains zero bytes.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x04\x78\0\0\0\xC8", 8));
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
}

TEST(SignInPage, AnswerHasExactlyFourHeadersAndCountsBytes) {
  const std::string page = sign_in_page(true);
  EXPECT_EQ(sign_in_answer(200, page), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  // One character of two bytes has to be declared as length 2.
  EXPECT_EQ(sign_in_answer(400, "\xC2\xB7"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n\xC2\xB7");
}

}  // namespace
}  // namespace corvelle
