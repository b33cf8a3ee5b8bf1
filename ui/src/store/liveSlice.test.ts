// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { settle } from "../testkit";
import { signedIn, vaultCommands } from "./accountTestKit";
import { MIC_BLOCKED_TEXT, MIC_FAILED_TEXT } from "./liveSlice";
import { storeTestSetup } from "./testStore";

const { setup } = storeTestSetup();
afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("celebrateMemberJoined", () => {
  it("names a blank arrival, restarts its 6 s timer on a second one and plays the chime only when on", () => {
    vi.useFakeTimers();
    const s = setup();
    s.state().celebrateMemberJoined("   ");
    expect(s.state().memberJoined?.name).toBe("A new teammate");
    expect(s.services.chimes).toBe(1);
    vi.advanceTimersByTime(4000);
    s.store.setState({ mentionSound: false });
    s.state().celebrateMemberJoined(" Bo ");
    expect(s.state().memberJoined?.name).toBe("Bo");
    expect(s.services.chimes).toBe(1);
    vi.advanceTimersByTime(5999);
    expect(s.state().memberJoined).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(s.state().memberJoined).toBeNull();
  });

  it("is dismissed at once, and its old timer does nothing to a later one", () => {
    vi.useFakeTimers();
    const s = setup();
    s.state().celebrateMemberJoined("Bo");
    s.state().dismissMemberJoined();
    expect(s.state().memberJoined).toBeNull();
    vi.advanceTimersByTime(3000);
    s.state().celebrateMemberJoined("Cy");
    vi.advanceTimersByTime(3001);
    expect(s.state().memberJoined?.name).toBe("Cy");
  });
});

describe("push-to-talk", () => {
  it("stops a broadcast released while the microphone was still opening", async () => {
    const s = setup();
    const starting = s.state().startBroadcast();
    await s.state().startBroadcast(); // ignored while one is starting
    expect(s.services.sync.broadcasts).toHaveLength(1);
    await s.state().stopBroadcast();
    const stop = vi.fn(async () => {});
    s.services.sync.broadcasts[0]!.resolve({ stop });
    await starting;
    expect(stop).toHaveBeenCalledTimes(1);
    expect(s.state().broadcasting).toBe(false);
  });

  it("press, release, press while the microphone opens: the first capture stops itself, the second stays", async () => {
    const s = setup();
    const first = s.state().startBroadcast();
    await s.state().stopBroadcast();
    const second = s.state().startBroadcast();
    expect(s.services.sync.broadcasts).toHaveLength(2);
    const stops = [vi.fn(async () => {}), vi.fn(async () => {})];
    s.services.sync.broadcasts[0]!.resolve({ stop: stops[0]! });
    s.services.sync.broadcasts[1]!.resolve({ stop: stops[1]! });
    await Promise.all([first, second]);
    expect(stops[0]).toHaveBeenCalledTimes(1);
    expect(stops[1]).not.toHaveBeenCalled();
    expect(s.state().broadcasting).toBe(true);
    await s.state().stopBroadcast();
    expect(stops[1]).toHaveBeenCalledTimes(1);
    expect(stops[0]).toHaveBeenCalledTimes(1);
  });

  it("the same race with the opens in the other order leaves no capture behind either", async () => {
    const s = setup();
    const first = s.state().startBroadcast();
    await s.state().stopBroadcast();
    const second = s.state().startBroadcast();
    const stops = [vi.fn(async () => {}), vi.fn(async () => {})];
    s.services.sync.broadcasts[1]!.resolve({ stop: stops[1]! });
    await second;
    s.services.sync.broadcasts[0]!.resolve({ stop: stops[0]! });
    await first;
    await s.state().stopBroadcast();
    expect(stops.map((f) => f.mock.calls.length)).toEqual([1, 1]);
  });

  it("a replaced press that fails leaves the newer broadcast alone", async () => {
    const s = setup();
    const first = s.state().startBroadcast();
    await s.state().stopBroadcast();
    const second = s.state().startBroadcast();
    const stop = vi.fn(async () => {});
    s.services.sync.broadcasts[1]!.resolve({ stop });
    await second;
    s.services.sync.broadcasts[0]!.reject(new Error("no microphone"));
    await first;
    expect(s.state().broadcasting).toBe(true);
    await s.state().stopBroadcast();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it.each([
    [Object.assign(new Error("Microphone access was refused."), { name: "MicPermissionError", denied: true }), MIC_BLOCKED_TEXT],
    [Object.assign(new Error("No microphone is available."), { name: "MicPermissionError", denied: false }), MIC_FAILED_TEXT],
    [new Error("other"), MIC_FAILED_TEXT],
  ])("a failed start shows %s as %j", async (failure, text) => {
    const s = setup();
    const starting = s.state().startBroadcast();
    s.services.sync.broadcasts[0]!.reject(failure);
    await starting;
    expect(s.state()).toMatchObject({ broadcasting: false, voiceError: text });
    s.state().clearVoiceError();
    expect(s.state().voiceError).toBeNull();
  });
});

describe("joins and removal", () => {
  const TEAM = { id: "o1", name: "Team" };

  it("joins with the trimmed code, switches and celebrates a new member only", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM]);
    localStorage.setItem("context.orgVaults", JSON.stringify({ o1: "/vaults/team" }));
    s.services.server.answer("joinVault", () => ({ organizationId: "o1", alreadyMember: false }));
    await s.state().joinVault("  K7MPX2RA ");
    expect(s.services.server.callsOf("joinVault")).toEqual([["K7MPX2RA"]]);
    expect(s.state().vault?.path).toBe("/vaults/team");
    expect(s.state().memberJoined?.name).toBe("Ana");
  });

  it("accepting an invitation of an unknown organisation switches to the one that appeared", async () => {
    const s = setup(vaultCommands({ folder_exists: true }));
    signedIn(s, [TEAM], "o1");
    localStorage.setItem("context.orgVaults", JSON.stringify({ o1: "/vaults/team", o2: "/vaults/new" }));
    s.services.server.answer("acceptInvitation", () => void s.services.server.organizations.push({ id: "o2", name: "New" }));
    await s.state().acceptInvitation("inv-9");
    expect(s.state().vault?.path).toBe("/vaults/new");
    expect(s.state().session?.activeOrganizationId).toBe("o2");
  });

  it("removing the active and only vault from this device closes it", async () => {
    const s = setup(vaultCommands());
    signedIn(s, [TEAM], "o1");
    localStorage.setItem("context.orgVaults", JSON.stringify({ o1: "/vaults/team" }));
    localStorage.setItem("context.lastVault", "o1");
    s.store.setState({ vault: { path: "/vaults/team", name: "team", epoch: 2 }, syncEnabled: true });
    await s.state().removeVaultLocally("o1");
    await settle();
    expect(s.state()).toMatchObject({ vault: null, syncEnabled: false });
    expect(localStorage.getItem("context.orgVaults")).toBe("{}");
    expect(localStorage.getItem("context.lastVault")).toBeNull();
    expect(s.core.callsOf("clear_last_vault")).toHaveLength(1);
  });

  it("member changes need an active organisation", async () => {
    const s = setup();
    signedIn(s, [TEAM], null);
    await expect(s.state().removeMember("u2")).rejects.toThrow("No active vault");
    await expect(s.state().updateMemberRole("u2", "admin")).rejects.toThrow("No active vault");
  });
});
