// The child side: opens the vault through the command table and runs the
// storm of writes, renames, settings changes and document appends until the
// parent kills it, reporting each acknowledged command on `report_fd`.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvelle::crash {

// Returns only when the storm cannot start or go on (the exit code).
int run_storm(const std::filesystem::path& vault, const std::filesystem::path& plan_file, int report_fd, uint64_t seed);

}  // namespace corvelle::crash
