// Whether the screen shows the update wall, a banner or nothing, from the
// state, the latched update and the failure record.
import type { InstallFailures } from "./records";
import type { UpdateSeverity } from "./severity";
import type { LatchedUpdate, UpdateState } from "./updateFlow";

export const FAILURES_BEFORE_BANNER = 3;

export type GateView =
  | { kind: "none" }
  | { kind: "wall" | "banner"; version: string | null; severity: UpdateSeverity }
  | { kind: "error-banner"; message: string };

export function decideGate(state: UpdateState, latched: LatchedUpdate | null, failures: InstallFailures | null): GateView {
  const active = state.phase === "available" || state.phase === "downloading" || state.phase === "installing";
  const latchedError = state.phase === "error" && latched !== null;
  if (!active && !latchedError) {
    return state.phase === "error" ? { kind: "error-banner", message: state.message } : { kind: "none" };
  }
  const version = active ? state.version : latched?.version ?? null;
  const severity = active ? state.severity : latched?.severity ?? "required";
  const worn = failures !== null && version !== null && failures.version === version && failures.count >= FAILURES_BEFORE_BANNER;
  return { kind: severity === "advisory" || worn ? "banner" : "wall", version, severity };
}

export const percentOf = (downloaded: number, total: number) => Math.round((downloaded / total) * 100);
