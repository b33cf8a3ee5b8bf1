// Test helpers: small shell scripts that stand in for the AI tools, and ways
// to see whether the processes they start are still alive.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvelle::testing {

// Writes an executable "#!/bin/sh" script with the given body. The tools
// run with PATH set to what the test chooses, so bodies call other
// programs by absolute path.
void write_script(const std::filesystem::path& path, const std::string& body);

// A fake tool named `name` in `dir`: appends its arguments as one line
// (each followed by \x1f) to `dir`/calls.log, then runs `body`.
void write_fake_tool(const std::filesystem::path& dir, const std::string& name, const std::string& body);
// Every recorded call of the tools in `dir`, in order.
std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& dir);

// Running or sleeping, not a zombie and not gone.
bool process_alive(pid_t pid);
// Waits until the process is no longer alive; false on time-out.
bool wait_until_gone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5));
// The pid a script wrote into a file, waiting until it appears.
pid_t read_pid_file(const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace corvelle::testing
