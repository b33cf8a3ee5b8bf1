import { describe, expect, it } from "vitest";
import { decideLanding, decideSyncTarget, isSyncBlockedByStamp, pickRediscoveredFolder, type LandingInputs } from "./landing";
import { parseVaultStamp } from "./vaultStamp";

const landing = (over: Partial<LandingInputs>): LandingInputs => ({
  orgIds: ["a", "b", "c"],
  requestedOrgId: null,
  joiningWithCode: false,
  openPath: null,
  orgVaults: {},
  activeOrganizationId: null,
  rememberedOrgId: null,
  stampedOrgId: null,
  ...over,
});

describe("decideLanding", () => {
  it.each([
    ["joining with a code, even with a known request", { joiningWithCode: true, requestedOrgId: "a" }, { kind: "nothing" }],
    ["a known requested organisation wins over everything", { requestedOrgId: "c", openPath: "/v", orgVaults: { a: "/v" }, activeOrganizationId: "a" }, { kind: "switch", orgId: "c" }],
    ["an unknown request is passed over", { requestedOrgId: "zz", activeOrganizationId: "b" }, { kind: "switch", orgId: "b" }],
    ["open folder bound to the active organisation", { openPath: "/v", orgVaults: { b: "/v" }, activeOrganizationId: "b" }, { kind: "enable-sync" }],
    ["open folder bound to another known organisation", { openPath: "/v", orgVaults: { a: "/w", b: "/v" }, activeOrganizationId: "a" }, { kind: "switch", orgId: "b" }],
    ["unbound open folder stamped for the active organisation", { openPath: "/v", stampedOrgId: "c", activeOrganizationId: "c" }, { kind: "enable-sync" }],
    ["unbound open folder stamped for another known organisation", { openPath: "/v", stampedOrgId: "c", activeOrganizationId: "a" }, { kind: "switch", orgId: "c" }],
    ["unbound open folder without a known stamp stays local", { openPath: "/v", stampedOrgId: "gone", activeOrganizationId: "a", rememberedOrgId: "b" }, { kind: "stay-local" }],
    ["open folder bound to an unknown organisation falls through to the active one", { openPath: "/v", orgVaults: { gone: "/v" }, activeOrganizationId: "a" }, { kind: "switch", orgId: "a" }],
    ["a bound but unknown organisation with a known stamp lands on the stamp", { openPath: "/v", orgVaults: { gone: "/v" }, stampedOrgId: "b", activeOrganizationId: "b" }, { kind: "enable-sync" }],
    ["no vault open: the active organisation", { activeOrganizationId: "b", rememberedOrgId: "c" }, { kind: "switch", orgId: "b" }],
    ["no vault open: the remembered organisation when the active one is unknown", { activeOrganizationId: "zz", rememberedOrgId: "c" }, { kind: "switch", orgId: "c" }],
    ["no vault open: the first organisation", { rememberedOrgId: "zz" }, { kind: "switch", orgId: "a" }],
    ["no organisations at all", { orgIds: [], activeOrganizationId: "a" }, { kind: "nothing" }],
    ["a stamp without an open folder is ignored", { stampedOrgId: "c" }, { kind: "switch", orgId: "a" }],
  ])("%s", (_name, over, expected) => {
    expect(decideLanding(landing(over as Partial<LandingInputs>))).toEqual(expected);
  });
});

describe("decideSyncTarget", () => {
  const base = {
    orgIds: ["a", "b"],
    orgVaults: {},
    openPath: "/v",
    activeOrganizationId: "a",
    stampedOrgId: null,
    stampedServer: null,
    currentServer: "https://team.example",
  };
  it.each([
    ["folder bound to the active organisation", { orgVaults: { a: "/v" } }, { kind: "retry-active", orgId: "a" }],
    ["folder bound to another of the user's organisations", { orgVaults: { b: "/v" }, stampedOrgId: "a" }, { kind: "switch", orgId: "b" }],
    ["binding to an unknown organisation is passed over for the stamp", { orgVaults: { zz: "/v" }, stampedOrgId: "a" }, { kind: "retry-active", orgId: "a" }],
    ["stamp of another of the user's organisations", { stampedOrgId: "b" }, { kind: "switch", orgId: "b" }],
    ["stamp from a different server", { stampedOrgId: "x", stampedServer: "https://other.example" }, { kind: "foreign-server", staleOrgId: "x" }],
    ["stamp from the same server written differently", { stampedOrgId: "x", stampedServer: "https://TEAM.example/" }, { kind: "blocked-foreign", orgId: "x" }],
    ["stamp without a server", { stampedOrgId: "x" }, { kind: "blocked-foreign", orgId: "x" }],
    ["stamp while the current server is unknown", { stampedOrgId: "x", stampedServer: "https://other.example", currentServer: null }, { kind: "blocked-foreign", orgId: "x" }],
    ["no binding and no stamp", {}, { kind: "create-vault" }],
  ])("%s", (_name, over, expected) => {
    expect(decideSyncTarget({ ...base, ...over })).toEqual(expected);
  });
});

describe("isSyncBlockedByStamp", () => {
  const here = "https://team.example";
  it.each([
    ["no stamp", null, null, "a", here, false],
    ["stamped for the target", "a", here, "a", here, false],
    ["stamped for another organisation of this server", "b", here, "a", here, true],
    ["stamped for another organisation, server not recorded", "b", null, "a", here, true],
    ["stamped for another organisation, current server unknown", "b", "https://other.example", "a", null, true],
    ["stamped for another organisation of another server", "b", "https://other.example", "a", here, false],
  ])("%s", (_name, stampedOrgId, stampedServer, targetOrgId, currentServer, blocked) => {
    expect(isSyncBlockedByStamp({ stampedOrgId, stampedServer, targetOrgId, currentServer })).toBe(blocked);
  });
});

describe("parseVaultStamp", () => {
  it.each([
    ["missing text", null, null],
    ["empty text", "", null],
    ["broken JSON", "{organizationId:", null],
    ["JSON null", "null", null],
    ["a number gives a stamp with nothing in it", "7", { organizationId: null, serverVaultId: null, server: null }],
    ["an array likewise", '["org"]', { organizationId: null, serverVaultId: null, server: null }],
    [
      "all three strings, other members ignored",
      '{"organizationId":"o","serverVaultId":"v","server":"https://s","docs":{}}',
      { organizationId: "o", serverVaultId: "v", server: "https://s" },
    ],
    ["non-string members read as none", '{"organizationId":5,"serverVaultId":null,"server":"s"}', { organizationId: null, serverVaultId: null, server: "s" }],
  ])("%s", (_name, text, expected) => {
    expect(parseVaultStamp(text)).toEqual(expected);
  });
});

describe("pickRediscoveredFolder", () => {
  const stamp = (o: Record<string, string>) => JSON.stringify(o);
  it.each([
    [
      "the first folder stamped for the organisation",
      [{ path: "/x", stamp: stamp({ organizationId: "other" }) }, { path: "/a1", stamp: stamp({ organizationId: "a" }) }, { path: "/a2", stamp: stamp({ organizationId: "a" }) }],
      {},
      "/a1",
    ],
    [
      "a folder bound to another organisation is never taken",
      [{ path: "/a1", stamp: stamp({ organizationId: "a" }) }, { path: "/a2", stamp: stamp({ organizationId: "a" }) }],
      { b: "/a1" },
      "/a2",
    ],
    [
      "a folder bound to this organisation stays a candidate",
      [{ path: "/a1", stamp: stamp({ organizationId: "a" }) }],
      { a: "/a1" },
      "/a1",
    ],
    [
      "an organisation stamp wins over an earlier server-vault match",
      [{ path: "/v", stamp: stamp({ serverVaultId: "sv1" }) }, { path: "/a", stamp: stamp({ organizationId: "a" }) }],
      {},
      "/a",
    ],
    [
      "else a stamp with only one of the organisation's server vaults",
      [{ path: "/n", stamp: null }, { path: "/w", stamp: stamp({ serverVaultId: "elsewhere" }) }, { path: "/v", stamp: stamp({ serverVaultId: "sv1" }) }],
      {},
      "/v",
    ],
    [
      "a server-vault match under another organisation's id does not count",
      [{ path: "/v", stamp: stamp({ organizationId: "b", serverVaultId: "sv1" }) }],
      {},
      null,
    ],
    ["broken stamps count as none", [{ path: "/b", stamp: "{" }, { path: "/n", stamp: "null" }], {}, null],
  ])("%s", (_name, candidates, orgVaults, expected) => {
    expect(pickRediscoveredFolder("a", candidates, orgVaults, new Set(["sv1"]))).toBe(expected);
  });
});
