import { describe, expect, it } from "vitest";
import { localFileUrl, makeAssetResolver } from "./assetResolver";

const url = (p: string) => localFileUrl(p);

describe("makeAssetResolver", () => {
  const deep = makeAssetResolver("/v/", "a/b/note.md");
  it.each([
    ["relative, inside the note's folder", "img/x.png", url("/v/a/b/img/x.png")],
    ["from the vault's top", "/attachments/1.png", url("/v/attachments/1.png")],
    ["dot segments", "./../c.png", url("/v/a/c.png")],
    ["more .. than folders stops at the top", "../../../../etc/passwd", url("/v/etc/passwd")],
    ["https is left alone", "https://e.x/a.png", "https://e.x/a.png"],
    ["any case of a scheme", "DATA:image/png;base64,AA", "DATA:image/png;base64,AA"],
    ["the app's own scheme", "corvelle://localhost/x.png", "corvelle://localhost/x.png"],
    ["empty", "", ""],
  ])("%s", (_name, target, resolved) => {
    expect(deep(target)).toBe(resolved);
  });

  it("a note at the top resolves from the top; no vault leaves the target alone", () => {
    expect(makeAssetResolver("/v", "n.md")("x.png")).toBe(url("/v/x.png"));
    expect(makeAssetResolver(null, "a/n.md")("x.png")).toBe("x.png");
  });

  it("encodes the path into one URL segment the asset scheme decodes", () => {
    expect(url("/v/a b/#1.png")).toBe("asset://localhost/%2Fv%2Fa%20b%2F%231.png");
  });
});
