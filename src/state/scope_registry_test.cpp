#include "state/scope_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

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

// Reads what the descriptor holds, and closes it.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST(ScopeRegistry, OpensWhatWasCheckedEvenWhenALinkIsSwappedInBetween) {
  TempDir tmp;
  write_text(tmp / "vault/attachments/a.png", "inside");
  write_text(tmp / "outside/attachments/a.png", "secret");
  ScopeRegistry scopes;
  scopes.grant(tmp / "vault");

  Result<int> plain = scopes.open_allowed(tmp / "vault/attachments/a.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(read_all(*plain), "inside");
  EXPECT_FALSE(scopes.open_allowed(tmp / "outside/attachments/a.png"));
  EXPECT_FALSE(scopes.open_allowed(tmp / "vault/missing.png"));

  // the file itself becomes a link out of the vault after the check
  Result<int> file_swapped = scopes.open_allowed(tmp / "vault/attachments/a.png", [&] {
    fs::remove(tmp / "vault/attachments/a.png");
    fs::create_symlink(tmp / "outside/attachments/a.png", tmp / "vault/attachments/a.png");
  });
  EXPECT_FALSE(file_swapped) << read_all(*file_swapped);

  // a folder on the way becomes a link out of the vault after the check
  fs::remove(tmp / "vault/attachments/a.png");
  write_text(tmp / "vault/attachments/a.png", "inside");
  Result<int> folder_swapped = scopes.open_allowed(tmp / "vault/attachments/a.png", [&] {
    fs::rename(tmp / "vault/attachments", tmp / "vault/old-attachments");
    fs::create_directory_symlink(tmp / "outside/attachments", tmp / "vault/attachments");
  });
  EXPECT_FALSE(folder_swapped) << read_all(*folder_swapped);
}

// A pipe with no writer would hold a blocking open for ever; a folder is no
// file to serve either. Each is refused at once, by its kind.
TEST(ScopeRegistry, RefusesAPipeOrFolderAtOnceAsNotARegularFile) {
  TempDir tmp;
  write_text(tmp / "vault/attachments/a.png", "inside");
  ASSERT_EQ(::mkfifo((tmp / "vault/attachments/pipe.png").c_str(), 0600), 0);
  ScopeRegistry scopes;
  scopes.grant(tmp / "vault");
  auto opened = std::async(std::launch::async, [&] { return scopes.open_allowed(tmp / "vault/attachments/pipe.png"); });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // a writer lets the held open finish, so the test ends rather than hangs
    int writer = ::open((tmp / "vault/attachments/pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    Result<int> held = opened.get();
    if (held) ::close(*held);
    FAIL() << "the open waited for a writer";
  }
  Result<int> pipe = opened.get();
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), ScopeRegistry::kNotARegularFile);
  Result<int> folder = scopes.open_allowed(tmp / "vault/attachments");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");
  EXPECT_EQ(scopes.open_allowed(tmp / "outside.png").error(), "not in any granted folder");
  // a regular file still reads, and blocks as usual
  Result<int> plain = scopes.open_allowed(tmp / "vault/attachments/a.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(::fcntl(*plain, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(read_all(*plain), "inside");
}

}  // namespace
}  // namespace corvelle
