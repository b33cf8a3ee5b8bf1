// The result of the connect and remove commands, built up step by step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai_cli/cli_runner.h"
#include "dispatch/json.h"

namespace corvelle {

struct StepResult {
  bool ok = false;
  std::string stdout_tail;
  std::string stderr_tail;
  std::optional<std::string> next_step;
};

// Folds one run (or its error text) into the tails and returns the run's
// success: false for an error text, `success` whatever the flags say.
bool append_step(StepResult& result, const Result<CliRun>& run, const std::optional<std::string>& token,
                 uint64_t timeout_secs);

Json to_json(const StepResult& r);

}  // namespace corvelle
