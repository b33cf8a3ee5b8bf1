/*
 * Checks how a PATH value is split, how tools are found and launched, and how the saved-paths file
 * is read and written. The Locate fixture gives each test a temporary folder where tool places
 * scripts and path_of builds PATH values from subfolders, so the searches do not depend on the
 * machine's own PATH. The shim test feeds build_launch generated .cmd texts, and the last test
 * redirects XDG_CONFIG_HOME to a temporary folder before it touches the file.
 */
#include "ai_cli/cli_locate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ai_cli/cli_paths.h"
#include "ai_cli/fake_tools.h"
#include "testing/test_support.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

TEST(SplitPathList, EmptyEntriesNameNoFolder) {
  using V = std::vector<fs::path>;
  EXPECT_EQ(split_path_list(""), V{});
  EXPECT_EQ(split_path_list(":"), V{});
  // Four entries: "/a", empty, "/b c" and empty; a space is part of a folder name.
  EXPECT_EQ(split_path_list("/a::/b c:"), (V{"/a", "/b c"}));
  EXPECT_EQ(split_path_list("/only"), V{"/only"});
}

TEST(IsCliFileName, FoldsCaseAndAcceptsThreeForms) {
  EXPECT_TRUE(is_cli_file_name(CliKind::Claude, "claude"));
  EXPECT_TRUE(is_cli_file_name(CliKind::Codex, "Codex.EXE"));
  EXPECT_TRUE(is_cli_file_name(CliKind::Gemini, "GEMINI.cmd"));
  // Each has one thing wrong: another extension, a version suffix, more text after .exe, a prefix,
  // no name at all or another tool's name.
  for (const char* bad : {"claude.bat", "claude.ps1", "claude-1.2", "claude.exe.old", "xclaude", "", "codex"}) {
    EXPECT_FALSE(is_cli_file_name(CliKind::Claude, bad)) << bad;
  }
}

class Locate : public ::testing::Test {
 protected:
  fs::path tool(const std::string& rel, const std::string& body = "exit 0") {
    write_script(dir_ / rel, body);
    return dir_ / rel;
  }
  // Joins subfolders in the given order: with the temporary folder /t, {"a", "b"} becomes
  // "/t/a:/t/b".
  std::string path_of(std::initializer_list<std::string> dirs) {
    std::string v;
    for (const auto& d : dirs) v += (v.empty() ? "" : ":") + (dir_ / d).string();
    return v;
  }
  TempDir dir_;
};

TEST_F(Locate, FindOnPathGoesFolderByFolderThenByExtension) {
  tool("one/claude.cmd");
  tool("two/claude.exe");
  tool("two/claude.cmd");
  std::vector<std::string> exe_cmd{"exe", "cmd"};
  EXPECT_EQ(find_on_path("claude", exe_cmd, path_of({"two"})), dir_ / "two/claude.exe");
  // Folder order outranks extension order: exe is listed first, yet the .cmd in folder one wins
  // over the .exe in folder two.
  EXPECT_EQ(find_on_path("claude", exe_cmd, path_of({"one", "two"})), dir_ / "one/claude.cmd");
  EXPECT_EQ(find_on_path("claude", {""}, path_of({"one", "two"})), std::nullopt);
}

TEST_F(Locate, FindOnPathSkipsWhatCannotRun) {
  // Folders a and b each offer a codex that must be passed over, a file without the execute bit
  // and a directory, before the link in c is accepted.
  write_text(dir_ / "a/codex", "not executable");
  fs::create_directories(dir_ / "b/codex");
  fs::path link_target = tool("real/codex");
  fs::create_directories(dir_ / "c");
  fs::create_symlink(link_target, dir_ / "c/codex");  // npm's usual form: a link to the script
  EXPECT_EQ(find_on_path("codex", {""}, path_of({"a", "b", "c"})), dir_ / "c/codex");
}

TEST_F(Locate, AnEmptyPathEntryIsNotTheCurrentDirectory) {
  tool("cwd/gemini");
  fs::path old = fs::current_path();
  fs::current_path(dir_ / "cwd");
  auto found = find_on_path("gemini", {""}, "::");
  auto resolved = resolve_cli(CliKind::Gemini, std::nullopt, "");
  // Restored before the checks, so the test leaves the process's working directory as it found it
  // whatever they report.
  fs::current_path(old);
  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(resolved, std::nullopt);
}

TEST_F(Locate, SavedPathWinsWhenItsNameFitsAndItExists) {
  fs::path on_path = tool("bin/codex");
  fs::path saved = tool("picked/Codex.EXE");
  fs::path versioned = tool("picked/codex-1.2.exe");
  std::string pv = path_of({"bin"});
  EXPECT_EQ(resolve_cli(CliKind::Codex, saved, pv)->tool_path, saved);
  EXPECT_EQ(resolve_cli(CliKind::Codex, versioned, pv)->tool_path, on_path);
  EXPECT_EQ(resolve_cli(CliKind::Codex, dir_ / "gone/codex", pv)->tool_path, on_path);
  EXPECT_EQ(resolve_cli(CliKind::Codex, dir_ / "picked", pv)->tool_path, on_path);
  EXPECT_EQ(resolve_cli(CliKind::Codex, fs::path("/"), pv)->tool_path, on_path);
  // A codex file does not serve for Claude, and bin holds no claude to fall back on.
  EXPECT_EQ(resolve_cli(CliKind::Claude, saved, pv), std::nullopt);

  // The saved file is gone and bin has no gemini, so both ways fail and the message names the
  // tool.
  auto missing = require_cli(CliKind::Gemini, {{"gemini", (dir_ / "gone/gemini").string()}}, pv);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "gemini is not installed or not on PATH.");
  auto found = require_cli(CliKind::Codex, {{"codex", saved.string()}}, pv);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (CliLaunch{saved, {}, saved}));
}

// The layout of an npm command shim, reduced to what matters here.
std::string shim_text(const std::string& reference) {
  // The IF EXIST line also quotes a path under %dp0%, but node.exe does not end in .js, so the
  // first match is the reference under test.
  return "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\n"
         "CALL :find_dp0\r\n\r\nIF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n"
         "  SET \"_prog=node\"\r\n)\r\n\r\nendLocal & \"%_prog%\"  " +
         reference + " %*\r\n";
}

TEST_F(Locate, ShimsRunTheirScriptWithNodeWhenItStaysInTheirFolder) {
  fs::path node_beside = tool("npm/node");
  fs::path node_on_path = tool("nodebin/node");
  write_text(dir_ / "npm/node_modules/@scope/tool/cli.js", "");
  write_text(dir_ / "npm/node_modules/@scope/tool/cli.mjs", "");
  write_text(dir_ / "npm/lib.cjs", "");
  // Exists so that the ".." case is refused for leaving the folder and not for a missing file.
  write_text(dir_ / "outside.js", "");
  write_text(dir_ / "npm/C:/outside.js", "");  // so only the drive rule refuses "C:\outside.js"
  fs::path script = dir_ / "npm/node_modules/@scope/tool/cli.js";
  struct Case {
    std::string reference;
    std::optional<fs::path> runs;  // the script node starts, or nullopt: the shim runs as it is
  } cases[] = {
      {R"("%dp0%\node_modules\@scope\tool\cli.js")", script},
      {R"("%~dp0\node_modules/@scope/tool/cli.mjs")", dir_ / "npm/node_modules/@scope/tool/cli.mjs"},
      {R"("%dp0%\\lib.cjs")", dir_ / "npm/lib.cjs"},
      {R"("%dp0%\node_modules\\@scope\tool\cli.js")", script},  // a doubled separator inside
      {R"("%dp0%\..\outside.js")", std::nullopt},
      {R"("%dp0%\node_modules\.\@scope\tool\cli.js")", std::nullopt},
      {R"("%dp0%\C:\outside.js")", std::nullopt},
      {R"("%dp0%\missing.js")", std::nullopt},
      {R"("%dp0%\lib.json")", std::nullopt},                       // not a script reference
      {R"(%dp0%\node_modules\@scope\tool\cli.js)", std::nullopt},  // the quotes are part of it
      {R"("C:\elsewhere\cli.js")", std::nullopt},
  };
  for (const auto& c : cases) {
    write_text(dir_ / "npm/claude.cmd", shim_text(c.reference));
    // nodebin is on PATH too, so the check for node_beside shows that the neighbour is preferred.
    CliLaunch launch = build_launch(dir_ / "npm/claude.cmd", path_of({"nodebin"}));
    EXPECT_EQ(launch.tool_path, dir_ / "npm/claude.cmd") << c.reference;
    if (c.runs) {
      EXPECT_EQ(launch.program, node_beside) << c.reference;
      EXPECT_EQ(launch.prefix_args, std::vector<std::string>{c.runs->string()}) << c.reference;
    } else {
      EXPECT_EQ(launch, (CliLaunch{dir_ / "npm/claude.cmd", {}, dir_ / "npm/claude.cmd"})) << c.reference;
    }
  }

  // The first reference counts; node comes from PATH when none is beside the shim.
  fs::remove(node_beside);
  // The upper-case name also checks that the .CMD extension is matched without regard to case.
  write_text(dir_ / "npm/CLAUDE.CMD",
             shim_text(R"("%dp0%\node_modules\@scope\tool\cli.js" "%dp0%\node_modules\@scope\tool\cli.mjs")"));
  CliLaunch launch = build_launch(dir_ / "npm/CLAUDE.CMD", path_of({"nodebin"}));
  EXPECT_EQ(launch, (CliLaunch{node_on_path, {script.string()}, dir_ / "npm/CLAUDE.CMD"}));
  // No node anywhere: as it is.
  EXPECT_EQ(build_launch(dir_ / "npm/CLAUDE.CMD", "").program, dir_ / "npm/CLAUDE.CMD");
  // Not UTF-8, or not a .cmd at all: as it is.
  write_text(dir_ / "npm/bad.cmd", "\xff" + shim_text(R"("%dp0%\node_modules\@scope\tool\cli.js")"));
  // The reference itself is good, so the leading 0xff byte alone keeps the shim from being
  // unwrapped.
  EXPECT_EQ(build_launch(dir_ / "npm/bad.cmd", path_of({"nodebin"})).program, dir_ / "npm/bad.cmd");
  write_text(dir_ / "npm/claude.sh", shim_text(R"("%dp0%\node_modules\@scope\tool\cli.js")"));
  EXPECT_EQ(build_launch(dir_ / "npm/claude.sh", path_of({"nodebin"})).program, dir_ / "npm/claude.sh");
}

TEST(CliPathsFile, ReadsOnlyAnObjectOfStringsAndKeepsOtherKeys) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", (tmp / "cfg").string());
  fs::path file = tmp / "cfg/pro.karrowind.velkor/ai-cli-paths.json";
  EXPECT_EQ(load_cli_paths(), CliPaths{});
  EXPECT_TRUE(fs::is_directory(file.parent_path()));  // made on demand
  // One value that is not a string discards the whole file, the good "codex" entry included.
  for (const char* bad : {"[]", "{\"codex\": 3}", "{\"codex\": \"/a\", \"x\": null}", "{", "\"x\""}) {
    write_text(file, bad);
    EXPECT_EQ(load_cli_paths(), CliPaths{}) << bad;
  }
  // The key "future" is no tool name; it has to come through the load here and the save below.
  write_text(file, R"({"codex": "/opt/codex.cmd", "future": "kept"})");
  CliPaths paths = load_cli_paths();
  EXPECT_EQ(paths, (CliPaths{{"codex", "/opt/codex.cmd"}, {"future", "kept"}}));
  paths["claude"] = "/x/\u00e9/claude";
  ASSERT_TRUE(save_cli_paths(paths));
  // Keys come out sorted, so the added claude stands first, and the accented letter is written as
  // UTF-8 rather than as an escape.
  EXPECT_EQ(read_text(file),
            "{\n  \"claude\": \"/x/\u00e9/claude\",\n  \"codex\": \"/opt/codex.cmd\",\n  \"future\": \"kept\"\n}");
  EXPECT_FALSE(fs::exists(file.parent_path() / ".ai-cli-paths.json.tmp"));
}

}  // namespace
}  // namespace corvelle
