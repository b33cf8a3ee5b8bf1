/*
 * Creates scripts that play the AI tools, reads back the calls they logged, and watches processes
 * by pid. The fake tools write the log in the format that recorded_calls parses, so the two must
 * change together. The waiting helpers poll every 5 ms up to a limit.
 */
#include "ai_cli/fake_tools.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/test_support.h"

namespace corvelle::testing {
namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void write_fake_tool(const fs::path& dir, const std::string& name, const std::string& body) {
  // A call of "claude" with mcp and list is logged as claude, mcp and list, each followed by byte
  // 0x1f (octal 037 in the script), then a newline.
  std::string log = (dir / "calls.log").string();
  // One append per call: tools detected in parallel write the same log, and
  // two appends per call would interleave.
  write_script(dir / name,
               "line=$(printf '%s\\037' \"" + name + "\" \"$@\")\nprintf '%s\\n' \"$line\" >>'" + log + "'\n" + body);
}

// The first item of each call is the tool's name. Since every item ends with a separator, empty
// arguments survive as empty strings.
std::vector<std::vector<std::string>> recorded_calls(const fs::path& dir) {
  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(read_text(dir / "calls.log"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> args;
    std::string item;
    for (char c : line) {
      if (c == '\x1f') {
        args.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    calls.push_back(args);
  }
  return calls;
}

bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // "pid (comm) S ...": the state follows the last ")".
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

bool wait_until_gone(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

pid_t read_pid_file(const fs::path& path, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string text = read_text(path);
    // The final newline shows that the script's echo is complete, so a partly written number is
    // not taken for a pid. On time-out the result is 0.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    if (std::chrono::steady_clock::now() > end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvelle::testing
