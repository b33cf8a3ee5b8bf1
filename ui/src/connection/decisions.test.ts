import { describe, expect, it } from "vitest";
import type { ProbeResult } from "../commands";
import { reviewServerAddress, withHttps } from "./addressReview";
import { describeHttpProblem, firstProblem, verdictOf, type ConnectionCheckResult, type SocketOutcome } from "./problems";
import { decideCommit, READY_CONFIRMATION, versionSkew } from "./saveOutcome";
import { topicToPage } from "./topics";

const info = (version: string | null = null, betterAuthUrl: string | null = null) => ({
  version,
  migrations: null,
  betterAuthUrl,
});
const OK: ProbeResult = { kind: "ok", latencyMs: 12, server: info("0.1.11") };
const URL_ = "https://srv.test";

function check(http: ProbeResult, editing?: SocketOutcome, vault?: SocketOutcome, url = URL_): ConnectionCheckResult {
  const ws =
    editing && vault
      ? [
          { channel: "editing" as const, url: `${url}/sync`, outcome: editing },
          { channel: "vault" as const, url: `${url}/vault-sync`, outcome: vault },
        ]
      : [];
  return { url, http, ws };
}

const ok: SocketOutcome = { kind: "ok" };
const blocked: SocketOutcome = { kind: "blocked", code: 1006 };
const timeout: SocketOutcome = { kind: "timeout" };

describe("verdict and save outcome", () => {
  it.each<[string, ConnectionCheckResult, string, string | null, string | null, string | null]>([
    // name, check, verdict, committed address, warning message, confirmation
    ["ready", check(OK, ok, ok), "ready", URL_, null, READY_CONFIRMATION],
    ["both sockets refused", check(OK, blocked, blocked), "syncBlocked", URL_, "Connected, but live editing sync is blocked.", null],
    ["vault socket timed out", check(OK, ok, timeout), "syncBlocked", URL_, "Connected, but couldn't confirm background sync.", null],
    [
      "misconfigured",
      check({ kind: "misconfigured", latencyMs: 3, reason: "migrations pending", server: info() }, ok, ok),
      "misconfigured",
      URL_,
      "The server answered, but it isn't ready to use.",
      null,
    ],
    ["unreachable", check({ kind: "unreachable", detail: "refused" }), "failed", null, "Couldn't reach that address.", null],
    ["tls", check({ kind: "tls", detail: "x" }), "failed", null, "The address was reached, but its security certificate wasn't accepted.", null],
    ["not our server", check({ kind: "notOurServer", status: 404 }), "failed", null, "Something answered (HTTP 404), but it isn't a Corvelle server.", null],
    ["timeout", check({ kind: "timeout" }), "failed", null, "The server didn't answer in time.", null],
  ])("%s", (_name, c, verdict, commit, warning, confirmation) => {
    expect(verdictOf(c)).toBe(verdict);
    const outcome = decideCommit(c, "0.1.11");
    expect([outcome.commit, outcome.warning?.message ?? null, outcome.confirmation]).toEqual([commit, warning, confirmation]);
  });

  it("a ready server of another version is saved with the skew warning instead of the confirmation", () => {
    const outcome = decideCommit(check({ ...OK, server: info("0.3.0") }, ok, ok), "0.1.11");
    expect(outcome.commit).toBe(URL_);
    expect(outcome.confirmation).toBeNull();
    expect(outcome.warning).toMatchObject({ message: "That server is running 0.3.0; this app is 0.1.11.", topic: "trouble-version-skew" });
  });

  it.each(["http://192.168.1.20:3010", "http://team.example"])(
    "never saves plain http to another machine (%s), whatever the server answered",
    (url) => {
      const outcome = decideCommit(check(OK, ok, ok, url), "0.1.11");
      expect(outcome.commit).toBeNull();
      expect(outcome.confirmation).toBeNull();
      expect(outcome.warning?.message).toMatch(/^Plain http:\/\/ isn't encrypted/);
    },
  );

  it("saves plain http to this machine", () => {
    expect(decideCommit(check(OK, ok, ok, "http://127.0.0.1:3010"), null).commit).toBe("http://127.0.0.1:3010");
  });
});

describe("problems", () => {
  it("a misconfigured server's remedy is its reason, with its public address when it names one", () => {
    const p = describeHttpProblem({ kind: "misconfigured", latencyMs: 1, reason: "db down", server: info(null, "https://x.test") });
    expect(p?.remedy).toBe(
      "db down The server says its public address is https://x.test — if that isn't the address people will type, every invitation and share link it sends will point at the wrong host.",
    );
    expect(describeHttpProblem({ kind: "notOurServer", status: null })?.message).toBe(
      "Something answered, but it isn't a Corvelle server.",
    );
  });

  it("the first problem is the probe's, else the first socket leg's", () => {
    expect(firstProblem(check(OK, ok, blocked))?.topic).toBe("trouble-vault-ws-blocked");
    expect(firstProblem(check(OK, timeout, blocked))?.topic).toBe("trouble-editing-ws-blocked");
    expect(firstProblem(check(OK, ok, ok))).toBeNull();
  });
});

describe("version skew", () => {
  it.each<[string | null, string | null, string | null]>([
    ["0.2.0", "0.1.0", "versioned separately"],
    ["0.1.0", "0.2.0", "higher version than this app"],
    ["0.1.0", "v0.1.0", null],
    ["0.1.0", "unknown", null],
    ["0.1.0", "nightly", null],
    [null, "0.1.0", null],
    ["0.1.0", null, null],
  ])("app %j, server %j", (app, server, remedyPart) => {
    const skew = versionSkew(app, server);
    if (remedyPart === null) expect(skew).toBeNull();
    else expect(skew?.remedy).toContain(remedyPart);
  });
});

describe("address review", () => {
  it("an address without a scheme is rejected with the https fix offered", () => {
    const r = reviewServerAddress("  notes.example.com ", URL_);
    expect(r.rejectMessage).toBe("The address needs to start with https:// — or http:// for a server on this computer.");
    expect([r.offerHttpsFix, r.canSave, r.wsUrls]).toEqual([true, false, []]);
    expect(withHttps("  notes.example.com ")).toBe("https://notes.example.com");
  });

  it("plain http to another machine is rejected without the fix", () => {
    const r = reviewServerAddress("http://10.1.2.3:3010", URL_);
    expect(r.rejectMessage).toMatch(/^Plain http:\/\/ isn't encrypted/);
    expect([r.offerHttpsFix, r.canSave]).toEqual([false, false]);
  });

  it.each([
    ["HTTPS://SRV.test/", false],
    ["https://srv.test///", false],
    ["https://other.test", true],
  ])("%s against the current address: can save %s", (typed, canSave) => {
    const r = reviewServerAddress(typed, URL_);
    expect(r.canSave).toBe(canSave);
    expect(r.rejectMessage).toBeNull();
  });

  it("names both socket addresses of the checked address", () => {
    expect(reviewServerAddress("https://Srv.test/team/", "").wsUrls).toEqual([
      { channel: "editing", label: "Live editing", url: "wss://srv.test/team/sync" },
      { channel: "vault", label: "Background sync", url: "wss://srv.test/team/vault-sync" },
    ]);
  });
});

describe("guide pages", () => {
  it.each([
    [undefined, "managed"],
    ["join", "join"],
    ["advanced", "advanced"],
    ["trouble-tls", "trouble"],
    ["no-such-topic", "trouble"],
  ])("%s opens %s", (topic, page) => {
    expect(topicToPage(topic)).toBe(page);
  });
});
