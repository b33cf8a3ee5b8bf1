#include "index/note_id.h"

#include <cstdio>
#include <cstdlib>

#include "util/uuid.h"

namespace corvelle {

std::string new_note_id() {
  auto id = random_uuid_v4();
  if (!id) {
    // No identifiers without a random source.
    std::fprintf(stderr, "[index] %s\n", id.error().c_str());
    std::abort();
  }
  return std::move(id).value();
}

}  // namespace corvelle
