// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { ApiError } from "../server";
import { bindOrgFolder, forgetLastVault, readKnownVaults, readOrgVaults, writeLastVault } from "./orgMaps";
import { createWithSlug, folderNameCandidates, freeVaultFolder, isSlugConflict, slugify } from "./vaultNames";

describe("slugify", () => {
  it.each([
    ["Project Notes!", "project-notes"],
    ["---", "vault"],
    ["", "vault"],
    ["Ünïcode", "n-code"],
    ["  A  b__C 9 ", "a-b-c-9"],
  ])("%j → %j", (name, slug) => expect(slugify(name)).toBe(slug));
});

describe("isSlugConflict", () => {
  it.each([
    [new ApiError(409, "Slug already exists"), true],
    [new ApiError(422, "Invalid", { code: "DUPLICATE" }), true],
    [new ApiError(400, "bad", { error: "organization slug is taken" }), true],
    [new ApiError(409, "Conflict"), false],
    [new ApiError(500, "slug exists"), false],
    [new Error("slug exists"), false],
  ])("%o → %s", (error, conflict) => expect(isSlugConflict(error)).toBe(conflict));
});

describe("createWithSlug", () => {
  const conflict = () => new ApiError(409, "slug taken");

  it("retries a taken slug with a suffix and passes other failures on at once", async () => {
    const slugs: string[] = [];
    const made = await createWithSlug("My Team", async ({ slug }) => {
      slugs.push(slug);
      if (slugs.length < 3) throw conflict();
      return { id: "o", slug };
    }, () => "ab12");
    expect(slugs).toEqual(["my-team", "my-team-ab12", "my-team-ab12"]);
    expect(made).toEqual({ id: "o", slug: "my-team-ab12" });

    let calls = 0;
    await expect(
      createWithSlug("x", async () => {
        calls++;
        throw new ApiError(500, "down");
      }),
    ).rejects.toThrow("down");
    expect(calls).toBe(1);
  });

  it("gives up after six taken slugs with the sixth failure", async () => {
    let calls = 0;
    const failures = Array.from({ length: 7 }, (_, i) => new ApiError(409, `slug exists ${i + 1}`));
    await expect(
      createWithSlug("x", async () => {
        throw failures[calls++];
      }),
    ).rejects.toBe(failures[5]);
    expect(calls).toBe(6);
  });
});

describe("new vault folders", () => {
  it("skips the names of bound folders by their last segment", () => {
    const names = folderNameCandidates("Notes", { a: "/x/notes", b: "/y/Notes-2", c: "/z/notes-22/sub" });
    expect(names.slice(0, 3)).toEqual(["notes-3", "notes-4", "notes-5"]);
    expect(names).toContain("notes-22");
    expect(names.at(-1)).toBe("notes-999");
  });

  it("skips folders on disk and never hands out an existing one", async () => {
    const onDisk = new Set(["/v/notes", "/v/notes-3"]);
    const exists = async (p: string) => onDisk.has(p);
    await expect(freeVaultFolder("/v/", "Notes", { a: "/w/notes-2" }, exists)).resolves.toBe("/v/notes-4");
    await expect(freeVaultFolder("/v", "Notes", {}, async () => true)).rejects.toThrow("There is no free folder name for “Notes”");
  });
});

describe("the remembered vault maps", () => {
  it("binds one folder to one organisation and writes only on change", () => {
    localStorage.setItem("context.orgVaults", JSON.stringify({ a: "/f", b: "/g", bad: 3 }));
    bindOrgFolder("c", "/f");
    expect(readOrgVaults()).toEqual({ b: "/g", c: "/f" });
    localStorage.setItem("context.orgVaults", "not json");
    expect(readOrgVaults()).toEqual({});
  });

  it("reads the server's known vaults, else the older list, else none", () => {
    localStorage.setItem("context.knownVaults", JSON.stringify([{ id: "old", name: "Old" }]));
    expect(readKnownVaults("https://s")).toEqual([{ id: "old", name: "Old" }]);
    localStorage.setItem("context.knownVaults:https://s", JSON.stringify({ not: "a list" }));
    expect(readKnownVaults("https://s")).toEqual([{ id: "old", name: "Old" }]);
    localStorage.setItem("context.knownVaults:https://s", JSON.stringify([{ id: "n", name: "New" }]));
    expect(readKnownVaults("https://s")).toEqual([{ id: "n", name: "New" }]);
  });

  it("forgets the last vault only when it is the one named, or when none is named", () => {
    writeLastVault("a");
    forgetLastVault("b");
    expect(localStorage.getItem("context.lastVault")).toBe("a");
    forgetLastVault("a");
    expect(localStorage.getItem("context.lastVault")).toBeNull();
    writeLastVault("a");
    forgetLastVault();
    expect(localStorage.getItem("context.lastVault")).toBeNull();
  });
});
