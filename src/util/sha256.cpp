#include "util/sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace corvelle {

std::string sha256_hex(std::string_view bytes) {
  // Fetched once: a fetch per call takes OpenSSL's global lock, which the
  // threads hashing notes side by side would queue on.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!md || !EVP_Digest(data, bytes.size(), digest, nullptr, md, nullptr)) SHA256(data, bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace corvelle
