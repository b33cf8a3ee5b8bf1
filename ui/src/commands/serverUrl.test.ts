import { describe, expect, it } from "vitest";
import { checkServerUrl, isSameServer, serverUrlProblemText } from "./serverUrl";

describe("checkServerUrl", () => {
  it.each([
    ["", { code: "empty" }],
    ["   ", { code: "empty" }],
    ["notes.example.com", { code: "no-scheme", input: "notes.example.com" }],
    ["ftp://notes.example.com", { code: "bad-scheme", scheme: "ftp" }],
    ["https://ann:secret@notes.example.com", { code: "has-credentials" }],
    ["https://notes.example.com/?a=1", { code: "has-query-or-fragment" }],
    ["https://notes.example.com/#top", { code: "has-query-or-fragment" }],
    ["https://exa mple.com", { code: "bad-host", input: "https://exa mple.com" }],
    ["http://", { code: "bad-host", input: "http://" }],
    // Passwords and tokens would travel in the clear.
    ["http://192.168.1.20:3000", { code: "insecure-scheme", host: "192.168.1.20:3000" }],
    ["http://Notes.Example.com/", { code: "insecure-scheme", host: "notes.example.com" }],
    ["http://127.0.0.2", { code: "insecure-scheme", host: "127.0.0.2" }],
  ])("refuses %j", (input, reason) => {
    expect(checkServerUrl(input)).toStrictEqual({ ok: false, reason });
  });

  it("normalises host case, keeps the port and drops trailing slashes", () => {
    expect(checkServerUrl("  https://Notes.Example.COM:8443/team//  ")).toStrictEqual({
      ok: true,
      value: { url: "https://notes.example.com:8443/team", host: "notes.example.com:8443", loopback: false },
    });
  });

  it.each([
    ["http://localhost:8080", true, "http://localhost:8080"],
    ["http://127.0.0.1", true, "http://127.0.0.1"],
    ["http://[::1]:9000/", true, "http://[::1]:9000"],
    ["https://10.0.0.1", false, "https://10.0.0.1"],
  ])("accepts %s: loopback %s", (input, loopback, url) => {
    expect(checkServerUrl(input)).toStrictEqual({ ok: true, value: { url, host: new URL(url).host, loopback } });
  });
});

describe("server address texts", () => {
  it("name the product and quote the scheme", () => {
    expect(serverUrlProblemText({ code: "empty" })).toBe("Enter the address of your Corvelle server.");
    expect(serverUrlProblemText({ code: "bad-scheme", scheme: "ftp" })).toBe(
      "Corvelle can't use “ftp” addresses. Start the address with https:// instead.",
    );
    expect(serverUrlProblemText({ code: "has-query-or-fragment" })).toBe(
      "Remove everything after the ? or # — Corvelle needs only the plain server address.",
    );
    expect(serverUrlProblemText({ code: "insecure-scheme", host: "10.0.0.2:8080" })).toBe(
      "Plain http:// isn't encrypted, so Corvelle uses it only for a server on this computer. " +
        "Use https:// to connect to 10.0.0.2:8080.",
    );
  });
});

describe("isSameServer", () => {
  it.each([
    ["https://Notes.example.com/", "https://notes.example.com", true],
    ["", "https://notes.example.com", true],
    ["https://a.example.com", "https://b.example.com", false],
    ["http://localhost:3010", "https://localhost:3010", false],
    ["https://notes.example.com:8443", "https://notes.example.com", false],
  ])("%j vs %j → %s", (a, b, same) => {
    expect(isSameServer(a, b)).toBe(same);
  });
});
