/*
 * Pins the path rules with tables of inputs and expected texts, including the exact error
 * messages. The functions under test are purely lexical, so the paths need not exist and no
 * directory is set up. Successes and refusals share a table where possible, with a flag that tells
 * which one is expected.
 */
#include "commands/vault_paths.h"

#include <gtest/gtest.h>

namespace corvelle {
namespace {

TEST(VaultPaths, ResolveInVault) {
  const std::string root = "/home/ana/Vault";
  struct Case {
    const char* rel;
    const char* result;  // the path, or the error text
    bool ok;
  };
  // The accepted rows include names that merely begin with dots: "..." and "..a" are ordinary
  // names, and only a segment that is exactly ".." is refused.
  const Case cases[] = {
      {"", "/home/ana/Vault", true},
      {"Notes/Idea.md", "/home/ana/Vault/Notes/Idea.md", true},
      {"./Notes/Idea.md", "/home/ana/Vault/Notes/Idea.md", true},
      {"Notes//Idea.md", "/home/ana/Vault/Notes/Idea.md", true},
      {"Notes/Idea.md/", "/home/ana/Vault/Notes/Idea.md", true},
      {"Notes/./Idea.md", "/home/ana/Vault/Notes/Idea.md", true},
      {"...", "/home/ana/Vault/...", true},
      {"..a/b", "/home/ana/Vault/..a/b", true},
      // On Linux a backslash and a colon are ordinary name characters.
      {"Notes\\Idea.md", "/home/ana/Vault/Notes\\Idea.md", true},
      {"C:\\Notes", "/home/ana/Vault/C:\\Notes", true},
      {"x:y.md", "/home/ana/Vault/x:y.md", true},
      {"Meeting: notes.md", "/home/ana/Vault/Meeting: notes.md", true},
      {"/etc/passwd", "absolute paths are not allowed", false},
      {"/../x", "absolute paths are not allowed", false},
      {"//server/share", "absolute paths are not allowed", false},
      {"Notes/../Idea.md", "path traversal ('..') is not allowed", false},
      {"../Idea.md", "path traversal ('..') is not allowed", false},
      {"a/b/..", "path traversal ('..') is not allowed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    auto r = resolve_in_vault(root, c.rel);
    // Asserted first, because the lines below read either the path or the error, and reading the
    // wrong one would hide which case failed.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->string(), c.result);
    } else {
      EXPECT_EQ(r.error(), c.result);
    }
  }
  // A root given with "." and a trailing separator confines the same way.
  EXPECT_EQ(resolve_in_vault("/home/ana/./Vault/", "a.md")->string(), "/home/ana/Vault/a.md");
}

// The OS reads a path only up to its first NUL: "..\0" would be the vault's
// parent, "Notes/..\0/x.md" the vault itself.
TEST(VaultPaths, ResolveRefusesANulByte) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL, which a plain C string would lose. The segment
  // "..\0" has three characters, so it is not equal to ".." and must be caught by the separate NUL
  // test.
  for (const std::string& rel : {"..\0"s, "..\0/x.md"s, "Notes/..\0/x.md"s, "a\0b.md"s, "\0"s}) {
    // The length identifies the case (3, 8, 14, 6 and 1), as a NUL is hard to see in a failure
    // message.
    SCOPED_TRACE(rel.size());
    auto r = resolve_in_vault("/home/ana/Vault", rel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "path contains a NUL byte");
  }
  // The texts of the spelled-out refusals keep their precedence.
  EXPECT_EQ(resolve_in_vault("/home/ana/Vault", "/\0"s).error(), "absolute paths are not allowed");
  // Here ".." is a full segment of its own, so that test answers before the one for NUL.
  EXPECT_EQ(resolve_in_vault("/home/ana/Vault", "../\0"s).error(), "path traversal ('..') is not allowed");
}

TEST(VaultPaths, VaultRelativePath) {
  const std::string root = "/home/ana/Vault";
  struct Case {
    const char* path;
    const char* result;
    bool ok;
  };
  // "Vault2" shares the root's text but not its name, "vault" differs in case, and "Vault/x.md"
  // has no leading slash; all three are outside. In the last row the name that is not UTF-8 is
  // dropped and its neighbours are joined.
  const Case cases[] = {
      {"/home/ana/Vault", "", true},
      {"/home/ana/Vault/", "", true},
      {"/home/ana/Vault/Notes/./Idea.md", "Notes/Idea.md", true},
      {"/home/ana/Vault/../Vault/x.md", "x.md", true},
      {"/home/ana/Vault/a/../b.md", "b.md", true},
      {"/home/ana/Vault2/Idea.md", "path is outside the vault", false},
      {"/home/ana/vault/Idea.md", "path is outside the vault", false},
      {"/home/ana", "path is outside the vault", false},
      {"Vault/x.md", "path is outside the vault", false},
      {"/home/ana/Vault/ok/\xff\xfe/x.md", "ok/x.md", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = vault_relative_path(root, c.path);
    ASSERT_EQ(r.ok(), c.ok);
    // One column holds both outcomes: the relative path when ok is set, the error text otherwise.
    EXPECT_EQ(c.ok ? *r : r.error(), c.result);
  }
}

TEST(VaultPaths, NormalizeNeverClimbsAboveTheRoot) {
  // The first ".." has nothing to remove, "." is dropped, "b" is removed by the second "..", and
  // the final slash adds no name, which leaves "/a/c".
  EXPECT_EQ(normalize_lexically("/../a/./b/../c/").string(), "/a/c");
  // A relative path loses its leading ".." as well, so the result does not point above its start.
  EXPECT_EQ(normalize_lexically("../a").string(), "a");
  EXPECT_EQ(normalize_lexically("/").string(), "/");
}

TEST(VaultPaths, JoinRelPath) {
  EXPECT_EQ(join_rel_path("", "Idea.md"), "Idea.md");
  EXPECT_EQ(join_rel_path("/Notes/", "Idea.md"), "Notes/Idea.md");
  EXPECT_EQ(join_rel_path("//", "Idea.md"), "Idea.md");
  // The name may itself hold several segments; they are appended as given.
  EXPECT_EQ(join_rel_path("Notes", "Sub/Idea.md"), "Notes/Sub/Idea.md");
  EXPECT_EQ(join_rel_path("Notes", "/x"), "Notes//x");  // the name is not touched
}

TEST(VaultPaths, IgnoredNamesAndPaths) {
  for (const char* name :
       {".git", ".context", ".a.md.tmp", "build", "node_modules", "dist", "venv", "target", "vendor", "__pycache__"}) {
    EXPECT_TRUE(is_ignored_name(name)) << name;
  }
  // Near misses: matching is by exact case and whole name, and the dot in "a.git" is not at the
  // front.
  for (const char* name : {"", "Build", "builds", "nodes_modules", "a.git", "Dist"}) {
    EXPECT_FALSE(is_ignored_name(name)) << name;
  }
  // One ignored segment is enough, whether it stands first, in the middle or last.
  for (const char* path : {"docs/node_modules/readme.md", ".context", ".context/trash/x.md", "a/.git", "build"}) {
    EXPECT_TRUE(is_ignored_path(path)) << path;
  }
  // A backslash does not separate on Linux, so "docs\.git\x" is one name that begins with "d". The
  // path "/" has empty segments only, and these are never ignored.
  for (const char* path : {"", "docs//readme.md", "docs\\.git\\x", "a/b.md", "/"}) {
    EXPECT_FALSE(is_ignored_path(path)) << path;
  }
}

}  // namespace
}  // namespace corvelle
