/*
 * Numbers texts through a linear-probing table whose slots hold the hash, the number and the
 * text's place in one shared string.
 */
#include "index/flat_tables.h"

#include <functional>

namespace corvelle {

namespace {

uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

int32_t TextNumbers::number(std::string_view text, bool* added) {
  // Growing before the probe keeps a quarter of the slots empty, so the loop below always ends; it
  // also makes the first table.
  if ((spans_.size() + 1) * 4 > slots_.size() * 3) grow((spans_.size() + 1) * 2);
  const uint64_t h = text_hash(text);
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.n < 0) {
      s = Slot{h, static_cast<int32_t>(spans_.size()), static_cast<uint32_t>(text.size()), texts_.size()};
      spans_.emplace_back(texts_.size(), static_cast<uint32_t>(text.size()));
      // This may move the buffer, so views from text() do not outlast the next new text.
      texts_.append(text);
      if (added) *added = true;
      return s.n;
    }
    if (s.hash == h && s.length == text.size() && std::string_view(texts_).substr(s.at, s.length) == text) {
      if (added) *added = false;
      return s.n;
    }
  }
}

void TextNumbers::reserve(size_t n) {
  if (n * 4 > slots_.size() * 3) grow(n);
}

void TextNumbers::grow(size_t n) {
  // A power of two, as the masks need: 12 texts fit in 16 slots, 13 need 32.
  size_t cap = 16;
  while (cap * 3 < n * 4) cap *= 2;
  std::vector<Slot> old(cap);
  old.swap(slots_);
  const size_t mask = cap - 1;
  for (const Slot& s : old) {
    if (s.n < 0) continue;
    // The stored hash is enough here, as the entries are known to differ.
    size_t i = static_cast<size_t>(s.hash) & mask;
    while (slots_[i].n >= 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace corvelle
