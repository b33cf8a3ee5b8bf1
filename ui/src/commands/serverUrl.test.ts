import { describe, expect, it } from "vitest";
import { checkServerUrl, isSameServer, serverUrlProblemText, serverUrlWarningText } from "./serverUrl";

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
  ])("refuses %j", (input, reason) => {
    expect(checkServerUrl(input)).toStrictEqual({ ok: false, reason });
  });

  it("normalises host case, keeps the port and drops trailing slashes", () => {
    expect(checkServerUrl("  https://Notes.Example.COM:8443/team//  ")).toStrictEqual({
      ok: true,
      value: { url: "https://notes.example.com:8443/team", host: "notes.example.com:8443", loopback: false, warnings: [] },
    });
  });

  it.each([
    ["http://192.168.1.20:3000", false, [{ code: "insecure-scheme", host: "192.168.1.20:3000" }]],
    ["http://localhost:8080", true, []],
    ["http://127.0.0.1", true, []],
    ["http://[::1]:9000/", true, []],
    ["https://10.0.0.1", false, []],
  ])("%s: loopback %s, warnings %j", (input, loopback, warnings) => {
    const r = checkServerUrl(input);
    expect(r.ok && r.value.loopback).toBe(loopback);
    expect(r.ok && r.value.warnings).toStrictEqual(warnings);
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
    expect(serverUrlWarningText({ code: "insecure-scheme", host: "10.0.0.2:80" })).toBe(
      "This connects to 10.0.0.2:80 over plain http://, so your notes and sign-in travel unencrypted. " +
        "Use https:// unless this server is on your own private network.",
    );
  });
});

describe("isSameServer", () => {
  it.each([
    ["https://Notes.example.com/", "https://notes.example.com", true],
    ["", "https://notes.example.com", true],
    ["https://a.example.com", "https://b.example.com", false],
    ["http://notes.example.com", "https://notes.example.com", false],
    ["https://notes.example.com:8443", "https://notes.example.com", false],
  ])("%j vs %j → %s", (a, b, same) => {
    expect(isSameServer(a, b)).toBe(same);
  });
});
