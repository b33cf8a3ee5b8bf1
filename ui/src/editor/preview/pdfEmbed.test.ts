import { describe, expect, it } from "vitest";
import { makeAssetResolver } from "../pane/assetResolver";
import { pdfEmbed, type PdfEmbed } from "./pdfEmbed";

const resolve = makeAssetResolver("/home/u/Vault", "notes/today.md");
const vaultUrl = (path: string) => `asset://localhost/${encodeURIComponent(`/home/u/Vault/${path}`)}`;

// Only a PDF file of the open vault is framed; everything else a note can
// write is a link the system opens or a notice.
describe("what a PDF embed becomes", () => {
  it.each<[string, string, PdfEmbed]>([
    ["a PDF of the vault, relative to the note", "papers/a.pdf", { kind: "frame", src: vaultUrl("notes/papers/a.pdf") }],
    ["a PDF of the vault from its top, any letter case", "/Docs/B.PDF", { kind: "frame", src: vaultUrl("Docs/B.PDF") }],
    ["a path climbing out of the vault stops at its top", "../../../../etc/x.pdf", { kind: "frame", src: vaultUrl("etc/x.pdf") }],
    ["the app's own page with a hash", "corvelle://localhost/index.html#.pdf", { kind: "notice", target: "corvelle://localhost/index.html#.pdf" }],
    ["the app's own page with a query", "corvelle://localhost/index.html?x=.pdf", { kind: "notice", target: "corvelle://localhost/index.html?x=.pdf" }],
    ["a vault file whose hash ends in .pdf", "page.html#.pdf", { kind: "notice", target: "page.html#.pdf" }],
    ["a vault file whose query ends in .pdf", "page.html?x=.pdf", { kind: "notice", target: "page.html?x=.pdf" }],
    ["a data URL", "data:application/pdf;base64,JVBERi0=.pdf", { kind: "notice", target: "data:application/pdf;base64,JVBERi0=.pdf" }],
    ["a blob URL", "blob:corvelle://localhost/1234.pdf", { kind: "notice", target: "blob:corvelle://localhost/1234.pdf" }],
    ["a script URL in mixed case", "JavaScript:alert(1)//.pdf", { kind: "notice", target: "JavaScript:alert(1)//.pdf" }],
    ["a file URL", "file:///etc/x.pdf", { kind: "notice", target: "file:///etc/x.pdf" }],
    ["a local-file URL outside the vault", "asset://localhost/%2Fetc%2Fx.pdf", { kind: "notice", target: "asset://localhost/%2Fetc%2Fx.pdf" }],
    ["a protocol-relative address", "//evil.example/x.pdf", { kind: "notice", target: "//evil.example/x.pdf" }],
    ["an https PDF", "https://example.org/paper.pdf", { kind: "link", href: "https://example.org/paper.pdf" }],
    ["an http PDF", "HTTP://example.org/paper.pdf", { kind: "link", href: "HTTP://example.org/paper.pdf" }],
  ])("%s", (_, target, expected) => {
    expect(pdfEmbed(target, resolve)).toEqual(expected);
  });

  it("frames nothing when no vault is open", () => {
    expect(pdfEmbed("a.pdf", makeAssetResolver(null, "a.md"))).toEqual({ kind: "notice", target: "a.pdf" });
  });
});
