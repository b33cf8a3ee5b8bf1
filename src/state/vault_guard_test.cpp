/*
 * Walks one AppState from nothing open to fully open and checks at each stage which error the
 * guard gives.
 */
#include "state/vault_guard.h"

#include <gtest/gtest.h>

#include "index/index.h"

namespace corvelle {
namespace {

TEST(VaultEpochGuard, FailuresInOrder) {
  AppState state;
  struct Case {
    // A pinned 0 matches the epoch of a fresh state, so it passes the mismatch test and gets the
    // missing-vault error.
    std::optional<uint64_t> pinned;
    const char* error;
  };
  // Nothing open: the mismatch is tested first.
  for (const Case& c : {Case{std::nullopt, "no vault is open"}, Case{0, "no vault is open"},
                        Case{3, "vault-mismatch: caller pinned vault epoch 3, but epoch 0 is open"}}) {
    auto r = vault_epoch_guard(state, c.pinned);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  state.vault.root = "/vault";
  // Root and epoch are set but no index, so pin 2 reaches the index test while pin 1 stops at the
  // mismatch.
  state.vault.epoch = 2;
  EXPECT_EQ(vault_epoch_guard(state, 2).error(), "index not initialized");
  EXPECT_EQ(vault_epoch_guard(state, 1).error(), "vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open");

  state.vault.index = std::make_shared<SharedIndex>();
  for (std::optional<uint64_t> pinned : {std::optional<uint64_t>(), std::optional<uint64_t>(2)}) {
    auto r = vault_epoch_guard(state, pinned);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->root, "/vault");
    EXPECT_EQ(r->index, state.vault.index);
  }
  // The largest uint64_t has to be compared and printed unsigned; a signed conversion would show
  // -1.
  EXPECT_EQ(vault_epoch_guard(state, 18446744073709551615u).error(),
            "vault-mismatch: caller pinned vault epoch 18446744073709551615, but epoch 2 is open");
}

}  // namespace
}  // namespace corvelle
