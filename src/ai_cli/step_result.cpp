/*
 * Collects the output of several runs into one result and turns that into JSON. append_step adds
 * to the two tails and reports success, but leaves "ok" and "next_step" to its caller.
 */
#include "ai_cli/step_result.h"

#include "ai_cli/output_text.h"

namespace corvelle {

namespace {

void append_piece(std::string& tail, const std::string& piece) {
  if (piece.empty()) return;
  if (!tail.empty()) tail += '\n';
  tail += piece;
}

}  // namespace

bool append_step(StepResult& result, const Result<CliRun>& run, const std::optional<std::string>& token,
                 uint64_t timeout_secs) {
  if (!run) {
    append_piece(result.stderr_tail, mask_token(run.error(), token));
    return false;
  }
  // Each run is cut on its own, so the joined tail can exceed kTailChars.
  append_piece(result.stdout_tail, output_tail(run->stdout_bytes, token));
  append_piece(result.stderr_tail, output_tail(run->stderr_bytes, token));
  // The notice goes last, after what the tool itself printed.
  if (run->cancelled) {
    append_piece(result.stderr_tail, "Cancelled.");
  } else if (run->timed_out) {
    append_piece(result.stderr_tail, "Timed out after " + std::to_string(timeout_secs) + "s.");
  }
  return run->success;
}

Json to_json(const StepResult& r) {
  Json j;
  j["ok"] = r.ok;
  j["stdoutTail"] = r.stdout_tail;
  j["stderrTail"] = r.stderr_tail;
  // Writes null when there is no step, so the key is present either way.
  j["nextStep"] = r.next_step ? Json(*r.next_step) : Json(nullptr);
  return j;
}

}  // namespace corvelle
