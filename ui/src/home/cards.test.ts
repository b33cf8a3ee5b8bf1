import { describe, expect, it } from "vitest";
import { badgeOf, buildCards, cardTime, pathLine, shortPath, type VaultCard } from "./cards";

const recent = (path: string, openedAt = 1) => ({ path, name: path.split(/[\\/]/).pop()!, openedAt });

describe("buildCards", () => {
  it("lists remote cards first, then the recent folders that are not theirs, most recent first", () => {
    const cards = buildCards({
      recent: [recent("/v/design-copy"), recent("/v/design"), recent("/v/notes"), recent("/v/ops")],
      stamps: { "/v/design-copy": "o1", "/v/design": "o1", "/v/ops": "o9" },
      remote: [
        { id: "o1", name: "Design" },
        { id: "o2", name: "Sales" },
        { id: "o3", name: "Bound" },
      ],
      orgVaults: { o3: "/v/notes" },
    });
    expect(cards.map((c) => [c.key, c.path, c.syncedOrgId])).toEqual([
      // the first stamped recent folder becomes the remote card's path
      ["org:o1", "/v/design-copy", null],
      ["org:o2", null, null],
      ["org:o3", "/v/notes", null],
      ["/v/design", "/v/design", "o1"],
      ["/v/ops", "/v/ops", "o9"],
    ]);
  });
});

describe("how a card reads", () => {
  const remote = (path: string | null): VaultCard => ({ kind: "remote", key: "org:o", name: "Team", path, orgId: "o", syncedOrgId: null });
  const local = (syncedOrgId: string | null): VaultCard => ({ kind: "local", key: "/home/ann/v", name: "v", path: "/home/ann/v", openedAt: 1, syncedOrgId });
  it.each([
    ["remote without a folder", remote(null), true, "Remote", "ws-badge synced", "Synced · sign in to open"],
    ["remote with a folder, signed in", remote("/home/ann/team"), true, "Synced", "ws-badge synced", "~/team"],
    ["remote with a folder, signed out", remote("/home/ann/team"), false, "Synced", "ws-badge synced", "~/team · sign in to open"],
    ["stamped local folder, signed out", local("o"), false, "Synced", "ws-badge synced", "~/v · sign in to open"],
    ["plain local folder, signed out", local(null), false, "Local", "ws-badge local", "~/v"],
  ])("%s", (_name, card, signedIn, badge, className, line) => {
    expect(badgeOf(card)).toEqual({ text: badge, className });
    expect(pathLine(card, signedIn, false)).toBe(line);
    expect(pathLine(card, signedIn, true)).toBe("Opening…");
  });
});

describe("shortPath", () => {
  it.each([
    ["/home/ann/Vaults/notes", "~/Vaults/notes"],
    ["/home/ann", "~"],
    ["/Users/bo/Documents", "~/Documents"],
    ["C:\\Users\\cy\\Vaults", "~\\Vaults"],
    ["c:\\Users\\cy\\Vaults", "c:\\Users\\cy\\Vaults"],
    ["C:/Users/cy/Vaults", "C:/Users/cy/Vaults"],
    ["/home", "/home"],
    ["/srv/home/ann/x", "/srv/home/ann/x"],
    ["/mnt/data/v", "/mnt/data/v"],
  ])("%s → %s", (path, short) => {
    expect(shortPath(path)).toBe(short);
  });
});

describe("cardTime", () => {
  const now = 1_800_000_000_000;
  const ago = (seconds: number) => cardTime(now - seconds * 1000, now);
  it.each([
    [0, "just now"],
    [44, "just now"],
    [50, "0m ago"],
    [59 * 60, "59m ago"],
    [60 * 60, "1h ago"],
    [23 * 3600 + 3599, "23h ago"],
    [29 * 86400, "29d ago"],
    [30 * 86400, "1mo ago"],
    [45 * 86400, "1mo ago"],
    [359 * 86400, "11mo ago"],
    [400 * 86400, "1y ago"],
    [-120, "just now"],
  ])("%i s ago reads %s", (seconds, text) => {
    expect(ago(seconds)).toBe(text);
  });
});
