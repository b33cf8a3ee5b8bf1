#include "state/scope_registry.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(ScopeRegistry, AllowsOnlyWhatResolvesInsideAGrantedFolder) {
  TempDir tmp;
  write_text(tmp / "vault/attachments/a.png", "png");
  write_text(tmp / "vault2/b.png", "png");
  write_text(tmp / "secret.txt", "s");
  fs::create_symlink(tmp / "secret.txt", tmp / "vault/escape.png");
  fs::create_directory_symlink(tmp / "vault", tmp / "link-to-vault");
  ScopeRegistry scopes;
  EXPECT_FALSE(scopes.allows(tmp / "vault/attachments/a.png"));
  scopes.grant(tmp / "link-to-vault");  // recorded by what it points at
  EXPECT_EQ(scopes.roots(), std::vector<fs::path>{tmp / "vault"});
  struct Case {
    fs::path path;
    bool allowed;
  };
  const Case cases[] = {
      {tmp / "vault/attachments/a.png", true},
      {tmp / "vault", true},
      {tmp / "link-to-vault/attachments/a.png", true},
      {tmp / "vault/attachments/../attachments/a.png", true},
      {tmp / "vault/../secret.txt", false},
      {tmp / "vault/escape.png", false},  // a link out of the vault
      {tmp / "vault2/b.png", false},      // a sibling whose name starts alike
      {tmp / "vault/missing.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scopes.allows(c.path), c.allowed) << c.path;
  scopes.grant(tmp / "nowhere");
  EXPECT_EQ(scopes.roots().size(), 1u);
}

}  // namespace
}  // namespace corvelle
