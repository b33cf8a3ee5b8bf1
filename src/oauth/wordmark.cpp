/*
 * Exposes the embedded image as raw bytes and as a data URL that is encoded once, on first use,
 * and then shared.
 */
#include "oauth/wordmark.h"

#include <openssl/evp.h>

#include <string>

namespace corvelle {

// Generated from the image file by the build.
extern const unsigned char kWordmarkPng[];
extern const unsigned long kWordmarkPngSize;

std::string_view wordmark_png() { return {reinterpret_cast<const char*>(kWordmarkPng), kWordmarkPngSize}; }

const std::string& wordmark_data_url() {
  static const std::string url = [] {
    std::string_view png = wordmark_png();
    // Every 3 bytes begun take 4 characters, and EVP_EncodeBlock adds a terminating zero: 4 bytes
    // need 8 + 1, then shrink to 8.
    std::string b64(4 * ((png.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()));
    b64.resize(static_cast<size_t>(n));
    return "data:image/png;base64," + b64;
  }();
  return url;
}

}  // namespace corvelle
