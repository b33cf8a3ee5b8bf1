// Push-to-talk between two instances of the program and the team-server
// double on loopback, with the web view's fake capture devices:
//   voice_e2e_vs_rtt       — median from a batch reaching the talker's main
//                            thread to its scheduled start at the listener,
//                            less the 80 ms playback lead, over the median
//                            round trip of a 1,280-byte voice frame between
//                            the same two pages; and the last stretch of the
//                            hold over the first (5 s each; shorter with --quick)
//                          with the stages beside it: the talker's batch to
//                          its frame handed to the socket, that to the frame
//                          at the listener's socket, that to its scheduling;
//                          the first chunk's whole way (the stream's start
//                          point, which every later chunk keeps unless it
//                          underruns), and how often the start point was reset
//   voice_lost_frames      — (RELY) numbers sent but not scheduled, numbers
//                            given up, chunks whose PCM differs, and a stream
//                            that did not end with its final frame
//   voice_idle_vs_live_context — web-process time over quiet seconds after a
//                            press and a played message, less the same layout's
//                            without the talk button, over what one running
//                            audio context adds in the same run
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { mouseActions, performActions } from "../e2e/harness.mjs";
import { median, openVault, preparePage, seedTeam } from "./syncSetup.mjs";
import { webCores, webProcesses } from "./webCpu.mjs";

const LEAD_MS = 80;
const VAULT = "Voice Bench";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const voice = (d, script, ...args) => d.execAsync(`const v = window.__CORVELLE_AUTOMATION__.voice; ${script}`, ...args);
const store = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const talkCentre = (d) =>
  d.exec(`const b = document.querySelector(".talk-btn"); if (!b) return null; const r = b.getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`);

async function hold(d, ms) {
  const at = await talkCentre(d);
  if (!at) throw new Error("no talk button");
  await performActions(d, [
    mouseActions([
      { type: "pointerMove", origin: "viewport", x: at.x, y: at.y },
      { type: "pointerDown", button: 0 },
      { type: "pause", duration: ms },
      { type: "pointerUp", button: 0 },
    ]),
  ]);
}

export function voiceSuite({ holdMs, quietMs, pings, figures, startTestServer }) {
  return {
    name: "ui-voice",
    async run({ launchAs, home, tempDir, waitFor }) {
      const server = await startTestServer();
      try {
        const team = await seedTeam(server.state);
        server.state.createVault(team.org.id, { name: VAULT });
        const env = { CORVELLE_TEST_MOCK_CAPTURE: "1" };
        const [talker, listener] = team.members;
        const folders = [join(tempDir("talker"), VAULT), join(tempDir("listener"), VAULT)];
        folders.forEach((f) => mkdirSync(f, { recursive: true }));
        const homes = [home("talker").HOME, home("listener").HOME];
        const session = (m) => ({
          user: { id: m.user.id, name: m.user.name, email: m.user.email, image: null },
          activeOrganizationId: team.org.id,
        });

        await launchAs(
          "talker",
          async (a) => {
            await launchAs(
              "listener",
              async (b) => {
                const pages = [a, b];
                for (const [i, d] of pages.entries()) {
                  await preparePage(d, { url: server.url, member: team.members[i], pageScript: "", waitFor });
                  await waitFor(() => d.exec("return !!window.__CORVELLE_AUTOMATION__.voice"), 20000, "the voice handles");
                  await voice(d, "return v.showTalkButton(false);");
                  await openVault(d, folders[i]);
                }
                // the same layout without the talk button
                await sleep(1000);
                const without = await webCores(homes.flatMap(webProcesses), quietMs);
                for (const [i, d] of pages.entries()) {
                  await voice(d, "return v.showTalkButton(true);");
                  await store(d, "await s().closeLocalVault(); return true;");
                  await openVault(d, folders[i]);
                  await waitFor(() => talkCentre(d), 20000, "the talk button");
                  const on = await voice(d, "return await v.enableSync(args[0], args[1]);", session(team.members[i]), VAULT);
                  if (!on.ok) throw new Error(`sync did not start: ${on.reason}`);
                  await waitFor(() => voice(d, "return v.player().socket === 'synced';"), 30000, "the vault socket");
                }
                await voice(b, "return v.setEcho(true);");
                const rtt = await voice(a, "return await v.ping(args[0]);", pings);
                await voice(b, "return v.setEcho(false);");
                for (const d of pages) await voice(d, "return v.resetRecords();");

                await hold(a, holdMs);
                await waitFor(async () => (await voice(b, "return v.player().streams;")) === 0, 20000, "the listener's stream to end");
                // a short answer, so the talker plays a message too
                await hold(b, 600);
                await waitFor(async () => (await voice(a, "return v.player().streams;")) === 0, 20000, "the talker's stream to end");
                const sent = (await voice(a, "return v.records();")).sent;
                const heard = await voice(b, "return v.records();");

                await sleep(1000);
                const idle = await webCores(homes.flatMap(webProcesses), quietMs);
                await voice(a, "return await v.startBareContext();");
                await sleep(500);
                const bare = await webCores(homes.flatMap(webProcesses), quietMs);
                await voice(a, "return await v.stopBareContext();");
                figures.voice = { rtt, sent, heard, without, idle, bare, talkerId: talker.user.id, listenerId: listener.user.id };
              },
              env,
            );
          },
          env,
        );
      } finally {
        await server.stop();
      }
    },
  };
}

export function reportVoice(figures, bench, ratio, { windowMs }) {
  const { rtt, sent, heard, without, idle, bare } = figures.voice;
  const streamId = sent[0]?.streamId;
  const played = new Map(heard.scheduled.filter((c) => c.streamId === streamId).map((c) => [c.seq, c]));
  const latency = sent.filter((c) => played.has(c.seq)).map((c) => ({ at: c.at, ms: played.get(c.seq).startsAt - c.at - LEAD_MS }));
  const rttMs = median(rtt);
  bench("voice_chunks_sent", sent.length, "count");
  bench("voice_frame_rtt_ms", rttMs, "ms");
  if (latency.length > 0) {
    const e2e = median(latency.map((l) => l.ms));
    bench("voice_e2e_ms", e2e, "ms");
    ratio("voice_e2e_vs_rtt", e2e / rttMs);
    const t0 = latency[0].at;
    const tEnd = latency.at(-1).at;
    const first = latency.filter((l) => l.at - t0 < windowMs).map((l) => l.ms);
    const last = latency.filter((l) => tEnd - l.at < windowMs).map((l) => l.ms);
    // the lead's share taken back: a drift shows as growth of the whole delay
    ratio("voice_e2e_last_vs_first", (median(last) + LEAD_MS) / (median(first) + LEAD_MS));
  }
  // stages, where the pages report them
  const arrived = new Map((heard.arrived ?? []).filter((a) => a.streamId === streamId).map((a) => [a.seq, a.at]));
  const staged = sent.filter((c) => c.sentAt !== undefined && arrived.has(c.seq) && played.has(c.seq));
  if (staged.length > 0) {
    bench("voice_stage_send_ms", median(staged.map((c) => c.sentAt - c.at)), "ms");
    bench("voice_stage_socket_to_socket_ms", median(staged.map((c) => arrived.get(c.seq) - c.sentAt)), "ms");
    bench("voice_stage_schedule_ms", median(staged.map((c) => played.get(c.seq).at - arrived.get(c.seq))), "ms");
    const first = staged[0];
    if (first.seq === 0) {
      bench("voice_first_chunk_socket_to_socket_ms", arrived.get(0) - first.sentAt, "ms");
      bench("voice_first_chunk_schedule_ms", played.get(0).at - arrived.get(0), "ms");
    }
  }
  const starts = [...played.values()].sort((x, y) => x.seq - y.seq);
  let resets = 0;
  for (let i = 1; i < starts.length; i++) {
    // back to back, a chunk starts where the one before ended (40 ms for a full one)
    if (starts[i].seq === starts[i - 1].seq + 1 && Math.abs(starts[i].clockAt - starts[i - 1].clockAt - 0.04) > 0.002) resets += 1;
  }
  bench("voice_start_point_resets", resets, "count");
  let lost = 0;
  for (const c of sent) {
    const p = played.get(c.seq);
    if (!p || p.sum !== c.sum) lost += 1;
  }
  const ended = heard.ended.find((e) => e.streamId === streamId);
  lost += ended ? ended.skipped : 0;
  if (!ended || ended.how !== "final") lost += 1;
  console.log(`RELY voice_lost_frames ${lost}`);
  bench("voice_idle_web_cores", idle, "cores");
  bench("voice_idle_without_button_web_cores", without, "cores");
  bench("voice_bare_context_web_cores", bare - idle, "cores");
  ratio("voice_idle_vs_live_context", Math.max(0, idle - without) / Math.max(bare - idle, 1e-3));
}
