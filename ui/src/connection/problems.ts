// The problems a connection check can report, with their remedies and the
// guide topic that explains them.
import type { ProbeResult } from "../commands";
import { APP_DISPLAY_NAME } from "../server";
import type { SocketChannel } from "./addressReview";
import type { ProblemTopic } from "./topics";

export interface Problem {
  message: string;
  remedy: string;
  // null for a problem the guide has no section for.
  topic: ProblemTopic | null;
}

export type SocketOutcome = { kind: "ok" } | { kind: "timeout" } | { kind: "blocked"; code?: number };

export interface SocketLegResult {
  channel: SocketChannel;
  url: string;
  outcome: SocketOutcome;
}

export interface ConnectionCheckResult {
  url: string;
  http: ProbeResult;
  ws: SocketLegResult[];
}

export type Verdict = "ready" | "syncBlocked" | "misconfigured" | "failed";

export function verdictOf(check: ConnectionCheckResult): Verdict {
  if (check.http.kind === "misconfigured") return "misconfigured";
  if (check.http.kind !== "ok") return "failed";
  return check.ws.every((leg) => leg.outcome.kind === "ok") ? "ready" : "syncBlocked";
}

export function describeHttpProblem(http: ProbeResult): Problem | null {
  switch (http.kind) {
    case "ok":
      return null;
    case "misconfigured": {
      const publicUrl = http.server?.betterAuthUrl;
      const extra = publicUrl
        ? ` The server says its public address is ${publicUrl} — if that isn't the address people will type, every invitation and share link it sends will point at the wrong host.`
        : "";
      return {
        message: "The server answered, but it isn't ready to use.",
        remedy: http.reason + extra,
        topic: "trouble-misconfigured",
      };
    }
    case "unreachable":
      return {
        message: "Couldn't reach that address.",
        remedy: "Check the address for typos, that the server is running, and that a firewall isn't blocking it.",
        topic: "trouble-unreachable",
      };
    case "tls":
      return {
        message: "The address was reached, but its security certificate wasn't accepted.",
        remedy: "The certificate is expired, self-signed, or issued for a different domain than the one you typed.",
        topic: "trouble-tls",
      };
    case "notOurServer":
      return {
        message:
          http.status == null
            ? `Something answered, but it isn't a ${APP_DISPLAY_NAME} server.`
            : `Something answered (HTTP ${http.status}), but it isn't a ${APP_DISPLAY_NAME} server.`,
        remedy: "Usually a reverse proxy pointing at the wrong service, or a missing path prefix in the address.",
        topic: "trouble-not-our-server",
      };
    case "timeout":
      return {
        message: "The server didn't answer in time.",
        remedy: "It may still be starting up, or it may be overloaded. Try again in a moment.",
        topic: "trouble-unreachable",
      };
  }
}

export function describeSocketProblem(leg: SocketLegResult): Problem | null {
  const editing = leg.channel === "editing";
  switch (leg.outcome.kind) {
    case "ok":
      return null;
    case "timeout":
      return {
        message: editing
          ? "Connected, but couldn't confirm live editing sync."
          : "Connected, but couldn't confirm background sync.",
        remedy: "Saved anyway — sync may still work. Some networks block this check but not sync.",
        topic: editing ? "trouble-editing-ws-blocked" : "trouble-vault-ws-blocked",
      };
    case "blocked":
      return editing
        ? {
            message: "Connected, but live editing sync is blocked.",
            remedy:
              "The reverse proxy in front of the server must forward WebSocket Upgrade headers. Live editing runs at /sync on the same port as the API, so if the proxy routes per path, /sync has to be forwarded too.",
            topic: "trouble-editing-ws-blocked",
          }
        : {
            message: "Connected, but background sync is blocked.",
            remedy:
              "The always-on feed at /vault-sync was refused. Same Upgrade-header fix; if the proxy routes per path, /vault-sync has to be forwarded too. Without it, notes sync only while you have them open.",
            topic: "trouble-vault-ws-blocked",
          };
  }
}

export function firstProblem(check: ConnectionCheckResult): Problem | null {
  const http = describeHttpProblem(check.http);
  if (http) return http;
  for (const leg of check.ws) {
    const p = describeSocketProblem(leg);
    if (p) return p;
  }
  return null;
}
