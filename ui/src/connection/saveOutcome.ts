// Whether a finished check saves the address, and what it says about it.
import { checkServerUrl, compareVersions, serverUrlProblemText } from "../commands";
import { firstProblem, verdictOf, type ConnectionCheckResult, type Problem } from "./problems";

export interface SaveOutcome {
  commit: string | null;
  warning: Problem | null;
  confirmation: string | null;
}

const APP_AHEAD =
  "The app and the server are versioned separately, so different numbers are normal — the server's number moves only when the server itself changes. If sync misbehaves, check the server is running the latest published image.";
const SERVER_AHEAD =
  "The server reports a higher version than this app. If an app update is available, install it — a newer server may have applied migrations this version does not know about.";

export function versionSkew(appVersion: string | null | undefined, serverVersion: string | null | undefined): Problem | null {
  if (!appVersion || !serverVersion || serverVersion === "unknown") return null;
  const order = compareVersions(appVersion, serverVersion);
  if (order === 0 || Number.isNaN(order)) return null;
  return {
    message: `That server is running ${serverVersion}; this app is ${appVersion}.`,
    remedy: order > 0 ? APP_AHEAD : SERVER_AHEAD,
    topic: "trouble-version-skew",
  };
}

export const READY_CONFIRMATION = "Connected. The server is reachable and reports itself ready.";

export function decideCommit(check: ConnectionCheckResult, appVersion: string | null | undefined): SaveOutcome {
  // Whatever the server answered, an address that would carry passwords and
  // tokens in the clear is never saved.
  const address = checkServerUrl(check.url);
  if (!address.ok) {
    return {
      commit: null,
      warning: { message: serverUrlProblemText(address.reason), remedy: "", topic: null },
      confirmation: null,
    };
  }
  const verdict = verdictOf(check);
  if (verdict === "ready") {
    const server = check.http.kind === "ok" ? check.http.server : null;
    const warning = versionSkew(appVersion, server?.version);
    return { commit: address.value.url, warning, confirmation: warning ? null : READY_CONFIRMATION };
  }
  return {
    commit: verdict === "failed" ? null : address.value.url,
    warning: firstProblem(check),
    confirmation: null,
  };
}
