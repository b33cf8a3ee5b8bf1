// @vitest-environment node
import { describe, expect, it } from "vitest";
import { VaultScopeManager } from "./vaultScope";

describe("vault scopes", () => {
  it.each([
    // what ensure is given after begin({org "a", "/v", 3}) → same scope?
    [{ orgId: "b", vaultPath: "/v", vaultEpoch: 3 }, true],
    [{ orgId: null, vaultPath: "/v", vaultEpoch: 3 }, true],
    [{ orgId: "a", vaultPath: "/v", vaultEpoch: 4 }, false],
    [{ orgId: "a", vaultPath: "/w", vaultEpoch: 3 }, false],
    [{ orgId: "a", vaultPath: "/v" }, false],
  ])("ensure(%j) keeps the scope: %s", (init, same) => {
    const m = new VaultScopeManager();
    const first = m.begin({ orgId: "a", vaultPath: "/v", vaultEpoch: 3 });
    const got = m.ensure(init);
    expect(got === first).toBe(same);
    expect(first.isCurrent()).toBe(same);
    expect(first.signal.aborted).toBe(!same);
    expect(got.isCurrent()).toBe(true);
    expect(m.generation()).toBe(same ? 1 : 3);
  });

  it("a missing epoch matches a scope begun without one", () => {
    const m = new VaultScopeManager();
    const s = m.begin({ vaultPath: "/v" });
    expect(s.vaultEpoch).toBeNull();
    expect(s.orgId).toBe("");
    expect(m.ensure({ vaultPath: "/v", vaultEpoch: null })).toBe(s);
  });

  it("begin after begin leaves only the second current and fires the first one's signal", () => {
    const m = new VaultScopeManager();
    const a = m.begin({ orgId: "o", vaultPath: "/v", vaultEpoch: 1 });
    let fired = 0;
    a.signal.addEventListener("abort", () => {
      fired++;
      // listeners already see the scope as replaced
      expect(a.isCurrent()).toBe(false);
    });
    const b = m.begin({ orgId: "o", vaultPath: "/v", vaultEpoch: 1 });
    expect([a.isCurrent(), b.isCurrent(), m.isCurrent(a), m.isCurrent(b)]).toEqual([false, true, false, true]);
    expect(fired).toBe(1);
    expect([a.generation, b.generation, m.generation()]).toEqual([1, 3, 3]);
    a.abort();
    expect(fired).toBe(1);
    expect(m.current()).toBe(b);
    expect(m.currentEpoch()).toBe(1);
  });

  it("end without a scope changes nothing; without a scope the epoch is null and null counts as current", () => {
    const m = new VaultScopeManager();
    m.end();
    expect([m.generation(), m.current(), m.currentEpoch(), m.isCurrent(null)]).toEqual([0, null, null, true]);
    const s = m.begin({ vaultPath: "/v", vaultEpoch: 2 });
    m.end();
    m.end();
    expect([m.generation(), s.isCurrent(), s.signal.aborted, m.current()]).toEqual([2, false, true, null]);
    // a replaced scope never comes back, even for the same folder and epoch
    expect(m.ensure({ vaultPath: "/v", vaultEpoch: 2 })).not.toBe(s);
    expect(s.isCurrent()).toBe(false);
  });
});
