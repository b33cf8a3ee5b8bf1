// The checker of typed server addresses and its user-facing texts.
import { APP_DISPLAY_NAME } from "../identity";

export type ServerUrlProblem =
  | { code: "empty" }
  | { code: "no-scheme"; input: string }
  | { code: "bad-host"; input: string }
  | { code: "bad-scheme"; scheme: string }
  | { code: "has-credentials" }
  | { code: "has-query-or-fragment" }
  | { code: "insecure-scheme"; host: string };

export interface CheckedServerUrl {
  url: string;
  host: string;
  loopback: boolean;
}

export type ServerUrlCheck = { ok: false; reason: ServerUrlProblem } | { ok: true; value: CheckedServerUrl };

const LOOPBACK_NAMES = new Set(["localhost", "127.0.0.1", "::1", "[::1]"]);

export function checkServerUrl(input: string): ServerUrlCheck {
  const text = input.trim();
  if (text === "") return { ok: false, reason: { code: "empty" } };
  if (!text.includes("://")) return { ok: false, reason: { code: "no-scheme", input: text } };
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return { ok: false, reason: { code: "bad-host", input: text } };
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") {
    return { ok: false, reason: { code: "bad-scheme", scheme: parsed.protocol.replace(/:$/, "") } };
  }
  if (parsed.username !== "" || parsed.password !== "") return { ok: false, reason: { code: "has-credentials" } };
  if (parsed.search !== "" || parsed.hash !== "" || text.includes("?") || text.includes("#")) {
    return { ok: false, reason: { code: "has-query-or-fragment" } };
  }
  if (parsed.hostname === "") return { ok: false, reason: { code: "bad-host", input: text } };

  const host = parsed.host.toLowerCase();
  const loopback = LOOPBACK_NAMES.has(parsed.hostname.toLowerCase());
  // Passwords and tokens never travel in the clear: plain http only to this machine.
  if (parsed.protocol === "http:" && !loopback) return { ok: false, reason: { code: "insecure-scheme", host } };
  const url = `${parsed.protocol}//${host}${parsed.pathname.replace(/\/+$/, "")}`;
  return { ok: true, value: { url, host, loopback } };
}

export function serverUrlProblemText(reason: ServerUrlProblem): string {
  switch (reason.code) {
    case "empty":
      return `Enter the address of your ${APP_DISPLAY_NAME} server.`;
    case "no-scheme":
      return "The address needs to start with https:// — or http:// for a server on this computer.";
    case "bad-scheme":
      return `${APP_DISPLAY_NAME} can't use “${reason.scheme}” addresses. Start the address with https:// instead.`;
    case "bad-host":
      return "That doesn't look like a web address. Check it for typos.";
    case "has-credentials":
      return "Remove the username and password from the address — signing in is a separate step.";
    case "has-query-or-fragment":
      return `Remove everything after the ? or # — ${APP_DISPLAY_NAME} needs only the plain server address.`;
    case "insecure-scheme":
      return (
        `Plain http:// isn't encrypted, so ${APP_DISPLAY_NAME} uses it only for a server on this computer. ` +
        `Use https:// to connect to ${reason.host}.`
      );
  }
}

// An address that cannot be judged never counts as a different server.
export function isSameServer(a: string, b: string): boolean {
  const x = checkServerUrl(a);
  const y = checkServerUrl(b);
  if (!x.ok || !y.ok) return true;
  return x.value.url === y.value.url;
}
