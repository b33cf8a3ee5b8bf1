/*
 * Checks both tables against simple models: IdTable step by step beside a std::map, and
 * TextNumbers against a vector whose positions are the expected numbers.
 */
#include "index/flat_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace corvelle {
namespace {

// Random inserts, lookups and removals against std::map, over few ids so
// that runs of neighbours form, wrap around the end of the table and lose
// entries from their middle.
TEST(IdTable, BehavesAsAMapThroughInsertsAndRemovals) {
  // With 40 ids most operations hit an existing entry; with 2^40 repeats are rare, so the table
  // mainly grows and lookups miss.
  for (int64_t spread : {int64_t{40}, int64_t{1000}, int64_t{1} << 40}) {
    SCOPED_TRACE("spread " + std::to_string(spread));
    std::mt19937_64 rng(static_cast<unsigned>(spread));
    IdTable<int> table;
    std::map<int64_t, int> model;
    for (int step = 0; step < 20000; ++step) {
      // Centred on zero, so negative ids occur too: a spread of 40 gives -20 to 19.
      int64_t id = static_cast<int64_t>(rng() % static_cast<uint64_t>(spread)) - spread / 2;
      switch (rng() % 3) {
        case 0:
          table[id] = step;
          model[id] = step;
          break;
        case 1:
          table.erase(id);
          model.erase(id);
          break;
        default: {
          int* found = table.find(id);
          auto it = model.find(id);
          ASSERT_EQ(found != nullptr, it != model.end()) << "id " << id << " at step " << step;
          if (found) {
            ASSERT_EQ(*found, it->second);
          }
        }
      }
      // Checked after each step, so overwriting a present id or erasing an absent one must leave
      // the size alone.
      ASSERT_EQ(table.size(), model.size());
    }
    for (const auto& [id, value] : model) ASSERT_EQ(table.at(id), value);
  }
}

TEST(TextNumbers, NumbersInOrderOfFirstSightAndKeepsThem) {
  TextNumbers numbers;
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back(i % 7 == 0 ? std::to_string(i) : "key " + std::to_string(i));
  texts.push_back("");
  // The explicit length of 10 keeps the NUL and what follows it, where a plain literal would end
  // at "nul".
  texts.push_back(std::string("nul\0inside", 10));
  for (size_t i = 0; i < texts.size(); ++i) {
    // Starts as the opposite of what is expected, so the test fails if number() leaves it
    // unwritten.
    bool added = false;
    EXPECT_EQ(numbers.number(texts[i], &added), static_cast<int32_t>(i));
    EXPECT_TRUE(added);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    bool added = true;
    EXPECT_EQ(numbers.number(texts[i], &added), static_cast<int32_t>(i));  // after every growth
    EXPECT_FALSE(added);
    EXPECT_EQ(numbers.text(static_cast<int32_t>(i)), texts[i]);
  }
  EXPECT_EQ(numbers.size(), texts.size());
  // Were texts cut at a NUL, this would find the earlier entry instead of getting the new number
  // 5002.
  EXPECT_EQ(numbers.number(std::string("nul", 3)), static_cast<int32_t>(texts.size()));  // a prefix is another text
}

}  // namespace
}  // namespace corvelle
