// @vitest-environment node
import { describe, expect, it } from "vitest";
import { attachmentPathRefusal } from "./attachmentPathRefusal";

describe("the attachment path refusal", () => {
  it.each<[string, unknown, string | null]>([
    ["a plain file", "attachments/a.png", null],
    ["a sub-folder", "attachments/sub/deeper/a.png", null],
    ["Greek", "attachments/Ωmega ü.png", null],
    ["Japanese", "attachments/日本語 図.png", null],
    ["a pair of surrogates", "attachments/😀.png", null],
    ["a name of 255 bytes", `attachments/${"図".repeat(85)}`, null],
    ["not a text", 7, "the path is empty"],
    ["nothing", "", "the path is empty"],
    ["a lone high surrogate", "attachments/\ud83d.png", "the path is not valid UTF-8"],
    ["a lone low surrogate", "attachments/\ude00.png", "the path is not valid UTF-8"],
    ["a replacement character", "attachments/\ufffd.png", "the path is not valid UTF-8"],
    ["over 1024 characters", `attachments/${"a/".repeat(510)}b.png`, "the path is too long"],
    ["a name of 256 bytes", `attachments/${"図".repeat(85)}x`, "a name in the path is too long"],
    ["a NUL", "attachments/a\u0000.png", "the path holds a control character"],
    ["a newline", "attachments/a\n.png", "the path holds a control character"],
    ["a backslash", "attachments\\a.png", "the path holds a backslash"],
    ["a backslash climb", "attachments/..\\..\\x", "the path holds a backslash"],
    ["an absolute path", "/attachments/a.png", "the path is absolute"],
    ["another folder", "notes/a.png", "the path is not under attachments/"],
    ["the folder itself", "attachments", "the path is not under attachments/"],
    ["another case", "Attachments/a.png", "the path is not under attachments/"],
    ["a trailing slash", "attachments/", "the path has an empty name"],
    ["a double slash", "attachments//a.png", "the path has an empty name"],
    ["a climb", "attachments/../.context/index.sqlite", "the path climbs out of its folder"],
    ["a dot", "attachments/./a.png", "the path climbs out of its folder"],
    ["the vault's data", "attachments/.context/a.png", 'the path holds the ignored name ".context"'],
    ["a hidden file", "attachments/.a.png.tmp", 'the path holds the ignored name ".a.png.tmp"'],
    ["an ignored folder", "attachments/node_modules/a.png", 'the path holds the ignored name "node_modules"'],
  ])("%s", (_what, path, reason) => {
    expect(attachmentPathRefusal(path)).toBe(reason);
  });
});
