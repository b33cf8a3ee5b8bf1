import { describe, expect, it } from "vitest";
import { buildNoteLink, isNoteLinkWaitBusy, noteLinkFailureText, parseNoteLink } from "./noteLink";

describe("parseNoteLink", () => {
  it.each([
    ["velkor://note/org-1/doc-1", { orgId: "org-1", docId: "doc-1" }],
    ["velkor://note/org%201/doc%2F2", { orgId: "org 1", docId: "doc/2" }],
    ["https://any.host/open/note/o/d", { orgId: "o", docId: "d" }],
    ["http://h:8080/base/path/open/note/o/d", { orgId: "o", docId: "d" }],
    ["https://h/open/x/open/note/o/%E0%A4%A", { orgId: "o", docId: "%E0%A4%A" }],
  ])("reads %s", (text, link) => {
    expect(parseNoteLink(text)).toEqual(link);
  });

  it.each([
    ["another scheme", "ftp://h/open/note/o/d"],
    ["no note segment", "https://h/open/o/d"],
    ["no open segment", "https://h/note/o/d"],
    ["no document id", "velkor://note/o"],
    ["an empty document id", "https://h/open/note/o/"],
    ["not a URL", "note/o/d"],
  ])("rejects %s", (_label, text) => {
    expect(parseNoteLink(text)).toBeNull();
  });
});

describe("shared-note wait and failure", () => {
  it.each([
    [null, null, false],
    [{ orgId: "o", name: "n" }, null, true],
    [null, { phase: "registering", done: 0, total: 1 }, true],
    [null, { phase: "downloading", done: 0, total: 1 }, true],
    [null, { phase: "idle", done: 0, total: 0 }, false],
  ])("busy while switching %j or in phase %j: %s", (switchingVault, syncProgress, busy) => {
    expect(isNoteLinkWaitBusy({ switchingVault, syncProgress })).toBe(busy);
  });

  it.each([
    [true, "offline", "Couldn't reach the server"],
    [true, "connecting", "Couldn't reach the server"],
    [true, "error", "Couldn't reach the server"],
    [true, "synced", "Couldn't open that note"],
    [false, "offline", "Couldn't open that note"],
  ])("sync %s, status %s", (syncEnabled, syncStatus, start) => {
    expect(noteLinkFailureText({ syncEnabled, syncStatus }).startsWith(start)).toBe(true);
  });
});

describe("buildNoteLink", () => {
  const link = { orgId: "org 1", docId: "doc/2" };
  it.each([
    ["https://team.example", "https://team.example/open/note/org%201/doc%2F2"],
    ["https://team.example/", "https://team.example/open/note/org%201/doc%2F2"],
    ["https://team.example/base/", "https://team.example/base/open/note/org%201/doc%2F2"],
    ["http://127.0.0.1:4100/a/b//?x=1#frag", "http://127.0.0.1:4100/a/b/open/note/org%201/doc%2F2"],
    ["", "velkor://note/org%201/doc%2F2"],
    ["   ", "velkor://note/org%201/doc%2F2"],
    [null, "velkor://note/org%201/doc%2F2"],
    ["not a url", "velkor://note/org%201/doc%2F2"],
    ["localhost:3000", "velkor://note/org%201/doc%2F2"],
  ])("under %j gives %s", (server, text) => {
    expect(buildNoteLink(link, server)).toBe(text);
  });

  it.each(["https://h/base/", "", "http://localhost:3000"])("reads back what it builds under %j", (server) => {
    const odd = { orgId: "o/ü?#", docId: "100% done" };
    expect(parseNoteLink(buildNoteLink(odd, server))).toEqual(odd);
  });
});
