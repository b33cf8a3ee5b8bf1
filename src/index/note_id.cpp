#include "index/note_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvelle {

namespace {

// getrandom in blocks, so a rebuild of many notes makes few system calls.
void random_bytes(uint8_t* out, size_t n) {
  static std::mutex mutex;
  static uint8_t pool[4096];
  static size_t left = 0;
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < n; ++i) {
    if (left == 0) {
      size_t got = 0;
      while (got < sizeof pool) {
        ssize_t r = getrandom(pool + got, sizeof pool - got, 0);
        if (r < 0) {
          if (errno == EINTR) continue;
          std::perror("[index] getrandom");
          std::abort();  // no identifiers without a random source
        }
        got += static_cast<size_t>(r);
      }
      left = sizeof pool;
    }
    out[i] = pool[sizeof pool - left];
    pool[sizeof pool - left] = 0;
    --left;
  }
}

}  // namespace

std::string new_note_id() {
  uint8_t b[16];
  random_bytes(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

}  // namespace corvelle
