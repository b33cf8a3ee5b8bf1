/*
 * Serves the embedded front end: a request path is resolved to a table entry, the entry's bytes
 * are unpacked from the shared blob, and a MIME type is chosen for them. A separate pair of
 * functions hashes a page's inline scripts and adds stored hashes to the security policy, so that
 * those scripts may run without 'unsafe-inline'. The functions keep no mutable state; the asset
 * table is passed in and only read.
 */
#include "platform/assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace corvelle::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Binary search, so the entries must be sorted by the byte order string_view compares with; an
// unsorted table would miss paths that exist. The result points into the table and lives as long
// as its entries do.
const AssetEntry* find_exact(const EmbeddedAssets& assets, std::string_view path) {
  auto it = std::lower_bound(assets.entries.begin(), assets.entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == assets.entries.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::string lower_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  // Cutting at the last slash first keeps a dot in a directory name from counting: "/v1.2/readme"
  // has no extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string base64(const unsigned char* data, size_t size) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL, hence the extra byte. A 32-byte digest takes 44 + 1, and the resize then drops the NUL.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// One pass, and decoded output is not read again: "%2541" gives "%41", not "A". After an invalid
// sequence only the '%' is copied and scanning goes on at the next character, so "%%41" gives
// "%A".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const AssetEntry* lookup_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string_view raw = request_path;
  // Stripped before decoding, so a trailing "%2F" survives as a slash in the decoded path.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "/index.html";
  // The order sets the priority: "/docs/" tries "/docs", "/docs.html" and "/docs/index.html"
  // before the entry page. That last fallback means an unknown path gets the entry page instead of
  // an error.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const AssetEntry* e = find_exact(assets, candidate)) return e;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAssets& assets, const AssetEntry& entry) {
  std::string out(entry.raw_size, '\0');
  // In: the room in the buffer. Out: the bytes written, which must match the table's raw size
  // exactly, so a stream that unpacks to less is refused too.
  size_t out_size = out.size();
  BrotliDecoderResult r = BrotliDecoderDecompress(entry.size, assets.blob + entry.offset, &out_size,
                                                  reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.raw_size) {
    return fail(std::string("embedded asset ") + entry.path + " does not decompress");
  }
  return out;
}

std::string mime_type_for(std::string_view path, std::string_view content) {
  static const std::map<std::string, std::string, std::less<>> kByExtension = {
      {"html", "text/html"},      {"htm", "text/html"},         {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},        {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
      {"md", "text/markdown"},    {"wasm", "application/wasm"}, {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"jfif", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
      {"svg", "image/svg+xml"},   {"ico", "image/x-icon"},      {"bmp", "image/bmp"},        {"avif", "image/avif"},
      {"heic", "image/heic"},     {"heif", "image/heif"},       {"tif", "image/tiff"},       {"tiff", "image/tiff"},
      {"pdf", "application/pdf"}, {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},        {"ogg", "audio/ogg"},
      {"webm", "video/webm"},     {"mp4", "video/mp4"},
  };
  // A known extension wins without a look at the content; the sniffing below serves missing and
  // unlisted extensions.
  if (auto it = kByExtension.find(lower_extension(path)); it != kByExtension.end()) return it->second;
  std::string_view head = content.substr(0, 512);
  // HTML may begin with blank space, so it is skipped, within the first 512 bytes. The binary
  // signatures below must stand at the very first byte.
  size_t skip = head.find_first_not_of(" \t\r\n");
  std::string_view text = skip == std::string_view::npos ? "" : head.substr(skip);
  if (starts_with_ci(text, "<!doctype html") || starts_with_ci(text, "<html")) return "text/html";
  if (content.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (content.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (content.starts_with("GIF8")) return "image/gif";
  if (content.starts_with("%PDF-")) return "application/pdf";
  if (content.starts_with("wOF2")) return "font/woff2";
  if (content.starts_with("wOFF")) return "font/woff";
  return "application/octet-stream";
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are searched in a lowered copy so that "<SCRIPT>" is found too. Lowering goes byte by
  // byte and keeps the length, so offsets found in the copy also fit the original.
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string_view tag = std::string_view(lower).substr(pos, tag_end - pos);
    size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos ||
                   tag.find("\nsrc=") != std::string_view::npos;
    if (!has_src) {
      // Taken from the original text, because the browser hashes the exact bytes and a lowered
      // body would give another digest. For "<script>a()</script>", tag_end is 7 and close is 11,
      // so the body is the 3 bytes from 8.
      std::string_view body = html.substr(tag_end + 1, close - tag_end - 1);
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
      hashes.push_back("'sha256-" + base64(digest, sizeof digest) + "'");
    }
    // Going on from the closing tag keeps a "<script" inside the script's own text from being
    // taken for another element.
    pos = close;
  }
  return hashes;
}

std::string policy_for_page(std::string_view policy, const EmbeddedAssets& assets, const std::string& page_path) {
  std::string extra;
  // Each hash brings its own leading space, so the joined text can be inserted directly behind the
  // last source.
  for (const std::string& h : assets.global_script_hashes) extra += " " + h;
  if (auto it = assets.page_script_hashes.find(page_path); it != assets.page_script_hashes.end()) {
    for (const std::string& h : it->second) extra += " " + h;
  }
  std::string out(policy);
  size_t at = out.find("script-src");
  // A policy without script-src comes back unchanged; no directive is added for the hashes.
  if (at == std::string::npos || extra.empty()) return out;
  size_t end = out.find(';', at);
  // Goes in before the directive's semicolon, or at the end of the text when script-src comes
  // last: "script-src 'self'; x" becomes "script-src 'self' 'sha256-...'; x".
  out.insert(end == std::string::npos ? out.size() : end, extra);
  return out;
}

}  // namespace corvelle::platform
