import { describe, expect, it } from "vitest";
import { refreshDelayMs, tokenExpiry } from "./tokenRefresh";

const b64url = (text: string) =>
  Buffer.from(text, "utf8").toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const jwt = (payload: string) => `${b64url('{"alg":"HS256","typ":"JWT"}')}.${b64url(payload)}.c2lnbmF0dXJl`;

// 2026-12-16T12:00:00.750Z: the fraction must be dropped, not rounded.
const NOW_MS = 1_797_422_400_750;
const NOW_S = Math.floor(NOW_MS / 1000);
const MIN = 60_000;

describe("refreshDelayMs", () => {
  it.each([
    ["exp 30 s ahead: never sooner than 5 s", jwt(`{"exp":${NOW_S + 30}}`), 5_000],
    ["exp an hour ahead: a minute before expiry", jwt(`{"exp":${NOW_S + 3600}}`), 59 * MIN],
    ["exp 61 s ahead", jwt(`{"exp":${NOW_S + 61}}`), 5_000],
    ["exp 70 s ahead", jwt(`{"exp":${NOW_S + 70}}`), 10_000],
    ["exp already past", jwt(`{"exp":${NOW_S - 500}}`), 5_000],
    ["a fractional exp", jwt(`{"exp":${NOW_S + 120.5}}`), 60_500],
    ["two parts", "abc.def", 9 * MIN],
    ["four parts", `${jwt(`{"exp":${NOW_S + 3600}}`)}.x`, 9 * MIN],
    ["no dots", "opaque-token", 9 * MIN],
    ["empty", "", 9 * MIN],
    ["payload not Base64", "a.!!!*.c", 9 * MIN],
    ["payload not JSON", `a.${b64url("not json")}.c`, 9 * MIN],
    ["payload not UTF-8", `a.${Buffer.from([0xff, 0xfe]).toString("base64url")}.c`, 9 * MIN],
    ["exp a string", jwt(`{"exp":"${NOW_S + 3600}"}`), 9 * MIN],
    ["exp missing", jwt(`{"sub":"u1"}`), 9 * MIN],
    ["exp overflowing to Infinity", jwt(`{"exp":1e999}`), 9 * MIN],
    ["payload null", jwt("null"), 9 * MIN],
  ])("%s", (_name, token, expected) => {
    expect(refreshDelayMs(token, NOW_MS)).toBe(expected);
  });

  it("reads Base64url characters that plain Base64 lacks", () => {
    // "~" and "?" runs encode to "-" and "_", which atob alone rejects.
    const payload = `{"exp":${NOW_S + 3600},"n":"~~~???~~~???"}`;
    const token = jwt(payload);
    expect(token.split(".")[1]).toMatch(/[-_]/);
    expect(tokenExpiry(token)).toBe(NOW_S + 3600);
  });
});
