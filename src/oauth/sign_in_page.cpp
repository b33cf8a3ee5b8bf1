/*
 * Builds the sign-in result page as one self-contained string and wraps a page in an HTTP answer.
 * The success flag picks the title, message, accent colour and icon, and the rest of the markup is
 * shared. Style, icon and wordmark are all inlined, so the browser needs no second request from a
 * listener that may already be gone. The page goes into the answer unchanged, and its byte count
 * becomes the Content-Length.
 */
#include "oauth/sign_in_page.h"

#include "oauth/wordmark.h"

namespace corvelle {
namespace {

constexpr std::string_view kDisplayName = "Corvelle";

// Both "__ACCENT__" are replaced by the page's accent colour. The glows stay
// green on either page.
constexpr std::string_view kStyle =
    ":root{color-scheme:light}"
    "*{box-sizing:border-box}"
    "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:24px;color:#14141a;"
    "-webkit-font-smoothing:antialiased;"
    "font-family:\"Radio Canada Big\",system-ui,ui-sans-serif,\"Segoe UI\",Inter,sans-serif;"
    "background:radial-gradient(760px 460px at 50% -12%,rgba(87,189,156,.16),transparent 60%),"
    "radial-gradient(620px 420px at 92% 114%,rgba(87,189,156,.08),transparent 60%),#f6f7f9}"
    ".card{text-align:center;padding:2.75rem 1.75rem;max-width:27rem;width:100%;"
    "animation:rise .6s cubic-bezier(.16,1,.3,1) both}"
    "@keyframes rise{from{opacity:0;transform:translateY(10px) scale(.985)}to{opacity:1;transform:none}}"
    "@media (prefers-reduced-motion:reduce){.card{animation:none}}"
    ".wordmark{display:block;width:190px;max-width:66%;height:auto;margin:0 auto 30px;"
    "filter:drop-shadow(0 6px 18px rgba(20,20,26,.10))}"
    "h1{margin:0 0 12px;font-size:1.4rem;font-weight:700;letter-spacing:-.02em;"
    "display:flex;align-items:center;justify-content:center;gap:10px}"
    ".pip{flex:none;width:24px;height:24px;border-radius:50%;display:inline-grid;place-items:center;"
    "background:__ACCENT__;color:#fff;box-shadow:0 4px 14px color-mix(in srgb,__ACCENT__ 45%,transparent)}"
    ".pip svg{width:14px;height:14px;display:block}"
    "p{margin:0 auto;max-width:23rem;font-size:.97rem;line-height:1.55;color:#5f5f6b;"
    "font-family:Inter,system-ui,ui-sans-serif,\"Segoe UI\",sans-serif}";

// The strokes use currentColor, so the icon takes the white text colour of the .pip circle around
// it.
constexpr std::string_view kSvgOpen =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"3\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\">";
constexpr std::string_view kCheckPaths = "<path d=\"M20 6 9 17l-5-5\"/>";
// The second path is only 0.3 units long; the round line caps turn it into the dot below the bar.
constexpr std::string_view kExclamationPaths = "<path d=\"M12 7v6\"/><path d=\"M12 16.6v.3\"/>";

std::string style_with_accent(std::string_view accent) {
  std::string css(kStyle);
  constexpr std::string_view placeholder = "__ACCENT__";
  // Searching on from the end of the inserted colour avoids scanning it again.
  for (size_t at = css.find(placeholder); at != std::string::npos; at = css.find(placeholder, at + accent.size())) {
    css.replace(at, placeholder.size(), accent);
  }
  return css;
}

}  // namespace

std::string sign_in_page(bool success) {
  const std::string_view title = success ? "Signed in" : "Sign-in failed";
  const std::string message =
      success ? "You're all set \u2014 close this tab and head back to " + std::string(kDisplayName) + "."
              : "That didn't go through. Close this tab and try again from the app.";
  const std::string_view accent = success ? "#57bd9c" : "#dd6a52";
  const std::string_view paths = success ? kCheckPaths : kExclamationPaths;

  // Each inserted piece is a constant of the program, so nothing is escaped for HTML. Text taken
  // from a request would have to be escaped before it could be added here.
  std::string page;
  page += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  page += "<title>";
  page += title;
  page += " \u00b7 ";
  page += kDisplayName;
  page += "</title><style>";
  page += style_with_accent(accent);
  page += "</style></head><body><main class=\"card\"><img class=\"wordmark\" src=\"";
  page += wordmark_data_url();
  page += "\" alt=\"";
  page += kDisplayName;
  page += "\"><h1><span class=\"pip\">";
  page += kSvgOpen;
  page += paths;
  page += "</svg></span>";
  page += title;
  page += "</h1><p>";
  page += message;
  page += "</p></main></body></html>";
  return page;
}

std::string sign_in_answer(int status, std::string_view page) {
  // Any status other than 200 is sent as 400.
  std::string out = status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // size() counts bytes, as Content-Length requires. The dash and the middle dot take several
  // bytes each, so a character count would be too small and cut the page short.
  out += "Content-Length: " + std::to_string(page.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += page;
  return out;
}

}  // namespace corvelle
