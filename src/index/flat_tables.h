// Hash tables for the link mirror, which holds hundreds of thousands of
// links and tens of thousands of keys: open addressing in one array each, so
// that loading a vault's links costs a probe or two per link instead of a
// node allocation and a pointer chase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelle {

// Values by 64-bit identifier (any value but INT64_MIN). Linear probing with
// deletion by shifting back, so lookups never walk past removed entries.
template <class T>
class IdTable {
 public:
  T* find(int64_t id) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(id);; i = next(i)) {
      if (slots_[i].first == id) return &slots_[i].second;
      if (slots_[i].first == kEmpty) return nullptr;
    }
  }
  T& at(int64_t id) { return *find(id); }  // the id must be present

  // The value for `id`, inserted default-made when absent.
  T& operator[](int64_t id) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow((size_ + 1) * 2);
    size_t i = home(id);
    for (; slots_[i].first != kEmpty; i = next(i)) {
      if (slots_[i].first == id) return slots_[i].second;
    }
    slots_[i] = {id, T{}};
    ++size_;
    return slots_[i].second;
  }

  void erase(int64_t id) {
    if (slots_.empty()) return;
    size_t i = home(id);
    for (; slots_[i].first != id; i = next(i)) {
      if (slots_[i].first == kEmpty) return;
    }
    // Move later entries of the run back into the hole when their home lies
    // at or before it, so every entry stays reachable from its home.
    for (size_t j = next(i);; j = next(j)) {
      if (slots_[j].first == kEmpty) break;
      size_t h = home(slots_[j].first);
      if ((j > i && (h <= i || h > j)) || (j < i && h <= i && h > j)) {
        slots_[i] = std::move(slots_[j]);
        i = j;
      }
    }
    slots_[i] = {kEmpty, T{}};
    --size_;
  }

  void reserve(size_t n) {
    if (n * 4 > slots_.size() * 3) grow(n);
  }
  size_t size() const { return size_; }

 private:
  static constexpr int64_t kEmpty = INT64_MIN;

  size_t home(int64_t id) const {
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void grow(size_t n) {
    size_t cap = 16;
    int shift = 60;
    while (cap * 3 < n * 4) {
      cap *= 2;
      --shift;
    }
    std::vector<std::pair<int64_t, T>> old(cap, {kEmpty, T{}});
    old.swap(slots_);
    shift_ = shift;
    size_ = 0;
    for (auto& [id, value] : old) {
      if (id != kEmpty) (*this)[id] = std::move(value);
    }
  }

  std::vector<std::pair<int64_t, T>> slots_;
  int shift_ = 64;
  size_t size_ = 0;
};

// Texts numbered in the order they were first given; a text keeps its
// number. Found by hash in one array, the texts themselves kept one after
// the other in another.
class TextNumbers {
 public:
  // The number of `text`, given a new one when it is new; `added` tells.
  int32_t number(std::string_view text, bool* added = nullptr);
  std::string_view text(int32_t n) const {
    auto [at, length] = spans_[static_cast<size_t>(n)];
    return std::string_view(texts_).substr(at, length);
  }
  size_t size() const { return spans_.size(); }
  void reserve(size_t n);

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t n = -1;  // -1: empty
    uint32_t length = 0;
    size_t at = 0;  // in texts_
  };
  void grow(size_t n);

  std::vector<Slot> slots_;
  std::string texts_;
  std::vector<std::pair<size_t, uint32_t>> spans_;  // by number
};

}  // namespace corvelle
