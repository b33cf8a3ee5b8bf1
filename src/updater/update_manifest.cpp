/*
 * Reads a JSON update manifest into an offer and puts version texts in order.
 * parse_update_manifest checks from the outside in, first the document, then the version, then the
 * platform's entry, and stops at the first problem. An absent platform is a success without an
 * offer, distinct from a malformed manifest. It calls compare_versions just to prove the version
 * readable; comparing with the running version is the caller's part.
 */
#include "updater/update_manifest.h"

#include <vector>

namespace corvelle::updater {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

struct Parsed {
  std::vector<long long> numbers;
  std::optional<std::string> label;
  bool ok = true;
};

// Splits at the first dash, so later dashes stay in the label: " V1.2.0-a-b " gives the numbers 1,
// 2, 0 and the label "a-b".
Parsed parse_version(const std::string& text) {
  std::string t = trim(text);
  if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) t.erase(0, 1);
  Parsed p;
  size_t dash = t.find('-');
  std::string release = dash == std::string::npos ? t : t.substr(0, dash);
  if (dash != std::string::npos) p.label = t.substr(dash + 1);
  size_t start = 0;
  for (;;) {
    size_t dot = release.find('.', start);
    std::string part = release.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Leading digits only, as a lenient integer parse would take them.
    size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9' && digits < 18) ++digits;
    // A part without a leading digit spoils the whole version, including the empty part in "1..2"
    // and an empty text.
    if (digits == 0) {
      p.ok = false;
      return p;
    }
    // At most 18 digits get here, which fit a long long, so stoll cannot throw for range. In
    // "2abc" the letters are dropped and 2 is kept.
    p.numbers.push_back(std::stoll(part.substr(0, digits)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return p;
}

// A missing field and one of another type both read as empty, so callers need only test for
// emptiness.
std::string string_field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  Parsed x = parse_version(a), y = parse_version(b);
  if (!x.ok || !y.ok) return std::nullopt;
  // Padding the shorter list with zeros makes 1.2 equal to 1.2.0 and lets the loop index both
  // lists alike.
  size_t n = std::max(x.numbers.size(), y.numbers.size());
  x.numbers.resize(n, 0);
  y.numbers.resize(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (x.numbers[i] != y.numbers[i]) return x.numbers[i] < y.numbers[i] ? -1 : 1;
  }
  // Two absent labels compare equal, so past this line at most one is absent and the final
  // comparison has both.
  if (x.label == y.label) return 0;
  if (!x.label) return 1;
  if (!y.label) return -1;
  return *x.label < *y.label ? -1 : 1;
}

bool is_safe_version_text(const std::string& version) {
  // With no slash in the allowed set and ".." refused, the text stays a single path component. A
  // leading dot would hide the folder, and a leading dash could be read as an option.
  if (version.empty() || version.size() > 64 || version[0] == '.' || version[0] == '-') return false;
  for (char c : version) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == '+';
    if (!ok) return false;
  }
  return version.find("..") == std::string::npos;
}

Result<std::optional<UpdateOffer>> parse_update_manifest(const std::string& text, const std::string& target) {
  // With exceptions switched off, malformed text gives a discarded value instead of a throw.
  Json m = Json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return fail("the update manifest is not a JSON object");
  UpdateOffer offer;
  offer.version = trim(string_field(m, "version"));
  if (offer.version.empty()) return fail("the update manifest names no version");
  // Only whether there is a result counts here; the order against "0" is ignored.
  if (!compare_versions(offer.version, "0")) return fail("the update manifest's version is not a version: " + offer.version);
  offer.notes = string_field(m, "notes");
  offer.date = string_field(m, "pub_date");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return fail("the update manifest lists no platforms");
  auto entry = platforms->find(target);
  if (entry == platforms->end()) return std::optional<UpdateOffer>();
  if (!entry->is_object()) return fail("the update manifest's entry for " + target + " is not an object");
  offer.url = string_field(*entry, "url");
  offer.signature = string_field(*entry, "signature");
  if (offer.url.rfind("https://", 0) != 0) {
    return fail("the update package's address is not https: " + (offer.url.empty() ? "(none)" : offer.url));
  }
  if (offer.signature.empty()) return fail("the update manifest gives no signature for " + target);
  // Moved last, because platforms and entry point into this document.
  offer.raw = std::move(m);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace corvelle::updater
