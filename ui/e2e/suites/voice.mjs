// Push-to-talk between two real instances of the program through the
// team-server double, each with its own home and sign-in, sync turned on by
// the store, and the web view's fake capture devices (a tone at 44.1 kHz):
// one member holds the talk button for 2 s in one pointer action; the other
// sees who is talking, schedules every chunk in order with the same PCM,
// then clears. After that release and after every other way a hold ends (a
// failed start, focus leaving the button, a hidden page, another vault, the
// button unmounting) no captured track is left live.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { seedTeam, signInAndSync, startSignedInDouble } from "../teamDouble.mjs";
import { mouseActions, performActions } from "../harness.mjs";

export const name = "voice";

const PASSWORD = "correct horse battery";
const LONG = 90000;
const HOLD_MS = 2000;

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const voice = (d, script, ...args) => d.execAsync(`const v = window.__CORVELLE_AUTOMATION__.voice; ${script}`, ...args);
const talkButton = (d) =>
  d.exec(`const b = document.querySelector(".talk-btn"); if (!b) return null;
    const r = b.getBoundingClientRect(); const note = document.querySelector(".talk-note.talking");
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, cls: b.className, pressed: b.getAttribute("aria-pressed"), note: note ? note.textContent : null };`);
const liveTracks = (d) => voice(d, "return v.liveTracks();");

// Holds Space on the focused talk button without letting go; `letGo` releases it.
async function holdKey(d) {
  await d.exec(`document.querySelector(".talk-btn").focus();`);
  await d.request("POST", d.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: " " }] }] });
}
const letGo = (d) => d.request("DELETE", d.s("/actions")).catch(() => {});

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "push-to-talk between two instances");
  if (!double) return;
  const { srv, state } = double;
  const env = { ...double.env, CORVELLE_TEST_MOCK_CAPTURE: "1" };

  const { alice, bob, org } = await seedTeam(state, PASSWORD);

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");
  const otherA = tempDir("alice-other");
  for (const v of [vaultA, vaultB]) mkdirSync(v, { recursive: true });

  async function turnOn(d, user, folder) {
    await signInAndSync(d, { state, waitFor, url: srv.url, user, password: PASSWORD, orgId: org.id, folder, timeout: LONG });
    await waitFor(() => d.exec("return !!window.__CORVELLE_AUTOMATION__.voice"), LONG, "the voice handles");
    await waitFor(() => voice(d, "return v.player().socket === 'synced';"), LONG, `${user.name}'s vault socket`);
    await waitFor(() => talkButton(d), LONG, `${user.name}'s talk button`);
  }

  try {
    await launchAs(
      "alice",
      async (a) => {
        await launchAs(
          "bob",
          async (b) => {
            await check("a 2 s hold reaches the other member in order, shows who talks, then clears", async () => {
              // one after the other: a sign-in read back from the keyring,
              // which the two homes share, must be the member's own
              await turnOn(a, alice, vaultA);
              await turnOn(b, bob, vaultB);
              await voice(a, "return v.resetRecords();");
              await voice(b, "return v.resetRecords();");
              const at = await talkButton(a);
              const hold = performActions(a, [
                mouseActions([
                  { type: "pointerMove", origin: "viewport", x: Math.round(at.x), y: Math.round(at.y) },
                  { type: "pointerDown", button: 0 },
                  { type: "pause", duration: HOLD_MS },
                  { type: "pointerUp", button: 0 },
                ]),
              ]);
              const seenOnB = new Set();
              const shown = waitFor(
                async () => {
                  const t = await talkButton(b);
                  seenOnB.add(`${t?.note}|${t?.cls}`);
                  return t?.note === "Alice is talking" && t.cls.includes("receiving") ? t : null;
                },
                HOLD_MS + 10000,
                "bob's note that Alice is talking",
              );
              const [, seen] = await Promise.all([hold, shown]).catch(async (e) => {
                const ra = await voice(a, "const r = v.records(); return { sent: r.sent.length, received: r.received, player: v.player() };");
                const rb = await voice(b, "const r = v.records(); return { scheduled: r.scheduled.length, received: r.received, ended: r.ended, player: v.player() };");
                throw new Error(`${e.message}: alice ${JSON.stringify(ra)}, bob ${JSON.stringify(rb)}, bob showed ${[...seenOnB].join(", ")}`);
              });
              expect(seen.cls === "icon-btn talk-btn receiving", `bob's button ${seen.cls}`);
              await waitFor(async () => (await talkButton(b))?.note === null, 10000, "bob's note to clear");
              const t = await talkButton(b);
              expect(t.cls === "icon-btn talk-btn", `bob's button after ${t.cls}`);

              const sent = (await voice(a, "return v.records();")).sent;
              const heard = await voice(b, "return v.records();");
              expect(sent.length >= 40, `alice sent ${sent.length} chunks in ${HOLD_MS} ms`);
              expect(sent.every((c, i) => c.seq === i), "alice's numbers run 0, 1, 2, ... without a gap");
              const streamId = sent[0].streamId;
              const played = heard.scheduled.filter((c) => c.streamId === streamId);
              expect(played.length === sent.length, `bob scheduled ${played.length} of ${sent.length}`);
              expect(played.every((c, i) => c.seq === i && c.sum === sent[i].sum && c.userId === alice.id), "bob's chunks in order with alice's PCM");
              expect(played.every((c, i) => i === 0 || c.clockAt > played[i - 1].clockAt), "bob's chunks start one after the other on the audio clock");
              const ended = heard.ended.find((e) => e.streamId === streamId);
              expect(ended?.how === "final" && ended.skipped === 0, `bob's stream ended ${JSON.stringify(ended)}`);
              expect((await liveTracks(a)) === 0, "alice still has a live track after the release");
              expect((await act(a, "return s().broadcasting;")) === false, "alice still broadcasting");
            });

            await check("a start that fails after the microphone was granted leaves no live track", async () => {
              await a.exec(`window.__realWorkletNode = window.AudioWorkletNode;
                window.AudioWorkletNode = function () { throw new Error("no worklet node"); };`);
              try {
                const at = await talkButton(a);
                await performActions(a, [
                  mouseActions([
                    { type: "pointerMove", origin: "viewport", x: Math.round(at.x), y: Math.round(at.y) },
                    { type: "pointerDown", button: 0 },
                    { type: "pause", duration: 500 },
                    { type: "pointerUp", button: 0 },
                  ]),
                ]);
                await waitFor(() => act(a, "return s().voiceError;"), 10000, "the error note");
                const error = await act(a, "return s().voiceError;");
                expect(error === "Couldn't open the microphone.", `error ${error}`);
                expect((await liveTracks(a)) === 0, "a live track after the failed start");
              } finally {
                await a.exec(`window.AudioWorkletNode = window.__realWorkletNode;`);
              }
              await waitFor(async () => (await act(a, "return s().voiceError;")) === null, 8000, "the error note to go after 4 s");
            });

            const releasePath = (what, end) =>
              check(`a held press ends with no live track when ${what}`, async () => {
                await holdKey(a);
                try {
                  await waitFor(async () => (await liveTracks(a)) === 1 && (await act(a, "return s().broadcasting;")), 10000, "the microphone open");
                  await end();
                  await waitFor(async () => (await liveTracks(a)) === 0, 10000, "no live track");
                  await waitFor(async () => (await act(a, "return s().broadcasting;")) === false, 10000, "the button idle");
                } finally {
                  await letGo(a);
                }
              });

            await releasePath("focus leaves the button", () => a.exec(`document.querySelector(".talk-btn").blur();`));
            await releasePath("the page is hidden", () =>
              a.exec(`Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
                document.dispatchEvent(new Event("visibilitychange"));
                delete document.visibilityState;`),
            );
            await releasePath("another vault opens", () => act(a, "await s().openLocalVault(args[0]);", otherA));
            await releasePath("the button unmounts", async () => {
              await act(a, "await s().closeLocalVault();");
              await waitFor(async () => (await talkButton(a)) === null, 10000, "the vault layout gone");
            });
          },
          env,
        );
      },
      env,
    );
  } finally {
    await srv.stop();
  }
}
