// The graph's WebGL2 renderer and its layout worker in the real engine: the
// renderer draws into a canvas of the test's own and is read back with
// readPixels; the worker is started as the app starts it, from the app's
// own origin under the page's security policy.
export const name = "graph-engine";

// Shared page-side setup: a fresh canvas of 200 × 200 CSS pixels at ratio 1,
// the renderer on it and a pixel reader (GL rows count from the bottom).
const SETUP = `
  const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:fixed;left:0;top:0;width:200px;height:200px;z-index:99999";
  document.body.appendChild(canvas);
  const r = engine.createGraphRenderer(canvas);
  r.resize(200, 200, 1);
  const gl = canvas.getContext("webgl2");
  const px = (x, yFromTop) => {
    const out = new Uint8Array(4);
    gl.readPixels(x, canvas.height - 1 - yFromTop, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return [...out];
  };
  const none = new Float32Array(0);
  const cleanup = () => { r.dispose(); canvas.remove(); };
`;

const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

export async function run({ launch, check, expect }) {
  await launch(async (d) => {
    await check("the backdrop is #0f111b at its centre, 44% from the top, and #030409 at the rim", async () => {
      const got = await d.execAsync(`${SETUP}
        r.setNodes([]); r.setEdges(none); r.setHighlightEdges(none); r.setCometEdges(none);
        r.draw(1, 100, 100, 2.1, 0, 1, 1);
        const res = { centre: px(100, 88), corner: px(1, 1), error: r.getError(), size: [canvas.width, canvas.height] };
        cleanup();
        return res;`);
      expect(got.error === 0, `GL error ${got.error}`);
      expect(got.size.join() === "200,200", `drawing buffer ${got.size}`);
      // the dither moves a channel by at most one level
      expect(near(got.centre, [15, 17, 27, 255], 1), `centre ${got.centre}`);
      expect(near(got.corner, [3, 4, 9, 255], 1), `corner ${got.corner}`);
    });

    await check("edges without nodes: the backdrop and the lines only, nothing where a node was before", async () => {
      const got = await d.execAsync(`${SETUP}
        // the line runs through pixel centres on row 100
        r.setNodes([{ x: 60.5, y: 0.5, r: 6, color: [1, 1, 1], depth: 1 }]);
        r.draw(1, 100, 100, 2.1, 0, 1, 1);
        const withNode = px(160, 100);
        r.setNodes([]);
        r.setEdges(new Float32Array([-50, 0.5, 50, 0.5]));
        r.draw(1, 100, 100, 2.1, 0, 1, 1);
        const res = { withNode, onLine: px(100, 100), offLine: px(100, 60), nodeGone: px(160, 100), beyond: px(170, 100), error: r.getError() };
        cleanup();
        return res;`);
      expect(got.error === 0, `GL error ${got.error}`);
      expect(got.withNode[0] > 120, `the node drew ${got.withNode}`);
      // (0.44, 0.56, 0.9) at opacity 0.3 over the backdrop
      const line = [0.3 * 112 + 0.7 * 15, 0.3 * 143 + 0.7 * 17, 0.3 * 230 + 0.7 * 27];
      expect(near(got.onLine.slice(0, 3), line, 6), `on the line ${got.onLine}, expected about ${line.map(Math.round)}`);
      expect(got.offLine[2] < 32, `off the line ${got.offLine}`);
      expect(near(got.nodeGone, got.beyond, 2), `where the node was ${got.nodeGone}, beside it ${got.beyond}`);
    });

    await check("a node 0.5 device pixels across in radius is drawn about 2.16 pixels in radius", async () => {
      const got = await d.execAsync(`${SETUP}
        const lit = (scale, minPx, radius, cx, cy, span) => {
          r.setNodes([{ x: (cx + 0.5 - 100) / scale, y: (cy + 0.5 - 100) / scale, r: radius, color: [0.9, 0.9, 0.9], depth: 1 }]);
          r.draw(scale, 100, 100, minPx, 0, 0, 1); // no glow: the disc alone
          const w = 2 * span + 1;
          const out = new Uint8Array(w * w * 4);
          gl.readPixels(cx - span, canvas.height - 1 - (cy + span), w, w, gl.RGBA, gl.UNSIGNED_BYTE, out);
          let count = 0, row = 0;
          for (let i = 0; i < w * w; i++) {
            const on = out[i * 4] > 40;
            if (on) count++;
            if (on && Math.floor(i / w) === span) row++;
          }
          return { count, row };
        };
        const res = {
          tiny: lit(1, 2.1, 0.5, 100, 100, 6),
          bare: lit(1, 0, 0.5, 100, 100, 6),
          // the same scene 20 times larger: radius √(10² + 42²) ≈ 43.2 px
          large: lit(20, 42, 0.5, 100, 100, 60),
          // a floor in quadrature, not a hard minimum: √(40² + 42²) ≈ 58 px, not 42
          mid: lit(20, 42, 2, 100, 100, 70),
          error: r.getError(),
        };
        cleanup();
        return res;`);
      expect(got.error === 0, `GL error ${got.error}`);
      // π · 2.16² ≈ 14.6 pixels; without the floor at most a couple
      expect(got.tiny.count >= 9 && got.tiny.count <= 21, `tiny node covers ${got.tiny.count} pixels`);
      expect(got.bare.count <= 3, `without the floor ${got.bare.count} pixels`);
      expect(Math.abs(got.large.row - 2 * 43.17) <= 2, `large node is ${got.large.row} pixels across`);
      expect(Math.abs(got.mid.row - 2 * 58) <= 2, `mid node is ${got.mid.row} pixels across`);
    });

    await check("a node's glow reaches as far as its formula shows anything: the drawn rim matches it pixel for pixel", async () => {
      const got = await d.execAsync(`${SETUP}
        const region = () => {
          const out = new Uint8Array(81 * 81 * 4);
          gl.readPixels(60, canvas.height - 1 - 140, 81, 81, gl.RGBA, gl.UNSIGNED_BYTE, out);
          return out;
        };
        r.setNodes([]);
        r.draw(1, 100, 100, 0, 0, 2.2, 1);
        const base = region();
        // radius 10 px at (100, 100): the glow quad reaches 32 px each way
        r.setNodes([{ x: 0.5, y: 0.5, r: 10, color: [1, 1, 1], depth: 1 }]);
        r.draw(1, 100, 100, 0, 0, 2.2, 1);
        const lit = region();
        // amplitude at time 0 for the first node: 2.2 × (0.55 + 0.45 × 0.5) × 1
        const amp = 2.2 * 0.775;
        let worst = 0, reach = 0;
        for (let row = 0; row < 81; row++) for (let col = 0; col < 81; col++) {
          const dist = Math.hypot(col - 40, row - 40);
          if (dist < 11) continue; // the sphere itself
          const t = Math.max(0, 1 - dist / 32);
          const g = Math.pow(t, 2.4);
          const add = 255 * 0.9 * g * g * amp * amp;
          const i = ((80 - row) * 81 + col) * 4; // GL rows from the bottom
          const want = Math.min(255, base[i + 2] + add);
          worst = Math.max(worst, Math.abs(lit[i + 2] - want));
          if (add >= 2) reach = Math.max(reach, dist);
        }
        const res = { worst, reach, error: r.getError() };
        cleanup();
        return res;`);
      expect(got.error === 0, `GL error ${got.error}`);
      expect(got.reach > 18, `the glow shows out to ${got.reach} px`);
      expect(got.worst <= 1.5, `the glow differs from its formula by up to ${got.worst} levels`);
    });

    await check("a comet runs from the hovered end at 190 px a second, slower on edges under 64 px", async () => {
      const got = await d.execAsync(`${SETUP}
        // the head along a comet edge on row 100 at time t: the last pixel still saturated (blue
        // clips a few pixels behind the head; just ahead of it the tail has wrapped to nothing)
        const head = (len, t) => {
          r.setNodes([]);
          r.setCometEdges(new Float32Array([-80, 0.5, -80 + len, 0.5]));
          r.draw(1, 100, 100, 2.1, t, 1, 1);
          const out = new Uint8Array(200 * 4);
          gl.readPixels(0, canvas.height - 1 - 100, 200, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
          let at = -1;
          for (let x = 20; x < 20 + len; x++) if (out[x * 4 + 2] >= 250) at = x;
          return at - 20;
        };
        const res = { long: head(160, 0.5), short: head(40, 0.25), error: r.getError() };
        cleanup();
        return res;`);
      expect(got.error === 0, `GL error ${got.error}`);
      // the first comet edge starts at phase 0: 160 px at 190 px/s after 0.5 s is 95 px along
      expect(Math.abs(got.long - 95) <= 2, `long edge head at ${got.long}`);
      // under 64 px the speed is divided by 64: fract(0.25 · 190 / 64) · 40 ≈ 29.7 px
      expect(Math.abs(got.short - 29.7) <= 2, `short edge head at ${got.short}`);
    });

    await check("links look the same drawn as wide lines and, on an engine without them, as quads", async () => {
      const got = await d.execAsync(`
        const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
        const shot = (wide, links) => {
          const canvas = document.createElement("canvas");
          canvas.style.cssText = "position:fixed;left:0;top:0;width:200px;height:200px;z-index:99999";
          document.body.appendChild(canvas);
          const gl = canvas.getContext("webgl2", { antialias: false, alpha: true, premultipliedAlpha: false });
          if (!wide) {
            // an engine whose lines are one pixel wide at most, as some are
            const own = gl.getParameter.bind(gl);
            gl.getParameter = (p) => (p === gl.ALIASED_LINE_WIDTH_RANGE ? new Float32Array([1, 1]) : own(p));
          }
          const r = engine.createGraphRenderer(canvas);
          const none = new Float32Array(0);
          r.resize(200, 200, 1);
          r.setNodes([]);
          r.setEdges(links ? new Float32Array([-90, -80, 85, 70, -90, 30.5, 90, 30.5, 10, -90, 20, 90]) : none);
          r.setHighlightEdges(links ? new Float32Array([-80, 60, 60, -10]) : none);
          r.setCometEdges(links ? new Float32Array([-70, -60, 80, -40]) : none);
          r.draw(1, 100, 100, 2.1, 0.4, 1, 1);
          const out = new Uint8Array(200 * 200 * 4);
          gl.readPixels(0, 0, 200, 200, gl.RGBA, gl.UNSIGNED_BYTE, out);
          const error = r.getError();
          r.dispose();
          canvas.remove();
          return { out, error };
        };
        const base = shot(true, false).out;
        const a = shot(true, true);
        const b = shot(false, true);
        // ink: how far the links lift the pixels above the backdrop, summed
        let inkA = 0, inkB = 0, far = 0, lit = 0;
        for (let i = 0; i < base.length; i += 4) {
          const l0 = base[i] + base[i + 1] + base[i + 2];
          const la = a.out[i] + a.out[i + 1] + a.out[i + 2] - l0;
          const lb = b.out[i] + b.out[i + 1] + b.out[i + 2] - l0;
          inkA += la;
          inkB += lb;
          if (Math.max(la, lb) > 60) lit++;
          if (Math.abs(la - lb) > 24) far++;
        }
        return { inkA, inkB, far, lit, errors: [a.error, b.error] };`);
      expect(got.errors.every((e) => e === 0), `GL errors ${got.errors}`);
      expect(got.lit > 400, `the links lit ${got.lit} pixels`);
      expect(Math.abs(got.inkA - got.inkB) / got.inkB < 0.03, `ink ${got.inkA} as lines, ${got.inkB} as quads`);
      expect(got.far < got.lit * 0.05, `${got.far} pixels differ visibly of ${got.lit} lit`);
    });

    await check("links and glows drawn through the single-sampled layer look as drawn straight onto the canvas", async () => {
      const got = await d.execAsync(`
        const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
        const shot = (layered) => {
          const canvas = document.createElement("canvas");
          canvas.style.cssText = "position:fixed;left:0;top:0;width:200px;height:200px;z-index:99999";
          document.body.appendChild(canvas);
          const gl = canvas.getContext("webgl2", { antialias: true, alpha: true, premultipliedAlpha: false });
          // an engine that cannot render into the layer: every pass goes straight onto the canvas
          if (!layered) gl.checkFramebufferStatus = () => 0;
          const r = engine.createGraphRenderer(canvas);
          r.resize(200, 200, 1);
          const spots = [[-60, -50, 9], [55, -40, 5], [-20, 45, 7], [70, 60, 3], [5, -5, 12], [-75, 70, 2]];
          r.setNodes(spots.map(([x, y, radius], i) => ({ x, y, r: radius, color: [0.3 + 0.1 * i, 0.6, 0.9 - 0.1 * i], depth: i / 5 })));
          const seg = (pairs) => new Float32Array(pairs.flatMap(([a, b]) => [spots[a][0], spots[a][1], spots[b][0], spots[b][1]]));
          r.setEdges(seg([[0, 1], [1, 2], [2, 3], [3, 0], [0, 2], [1, 3], [5, 1]]));
          r.setHighlightEdges(seg([[4, 0], [4, 1]]));
          r.setCometEdges(seg([[4, 2], [4, 3], [4, 5]]));
          r.draw(1, 100, 100, 2.1, 1.3, 1.6, 1);
          const out = new Uint8Array(200 * 200 * 4);
          gl.readPixels(0, 0, 200, 200, gl.RGBA, gl.UNSIGNED_BYTE, out);
          const error = r.getError();
          r.dispose();
          canvas.remove();
          return { out, error };
        };
        const a = shot(true);
        const b = shot(false);
        let worst = 0, over1 = 0, lit = 0;
        for (let i = 0; i < a.out.length; i++) {
          const diff = Math.abs(a.out[i] - b.out[i]);
          worst = Math.max(worst, diff);
          if (diff > 1) over1++;
          if (i % 4 === 2 && b.out[i] > 60) lit++;
        }
        return { worst, over1, lit, alpha: [a.out[3], b.out[3]], errors: [a.error, b.error] };`);
      expect(got.errors.every((e) => e === 0), `GL errors ${got.errors}`);
      expect(got.lit > 1000, `the scene lit ${got.lit} pixels`);
      expect(got.alpha.join() === "255,255", `canvas alpha ${got.alpha}`);
      // only a few pixels may differ by more than a level: a line's end, which multisampling
      // shades by coverage, and the sphere's rim, where the glow's formula jumps and rounding decides
      expect(got.over1 <= 40, `${got.over1} channels differ by more than one level (worst ${got.worst})`);
    });

    await check("a canvas without WebGL2 fails with \u201cWebGL2 is not available\u201d", async () => {
      const got = await d.execAsync(`
        const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
        const canvas = document.createElement("canvas");
        canvas.getContext("2d"); // a canvas holds one kind of context only
        try { engine.createGraphRenderer(canvas); return "created"; } catch (e) { return e.message; }`);
      expect(got === "WebGL2 is not available", `got ${got}`);
    });

    await check("the page may run WebAssembly under its policy, as the layout forces' WebAssembly build needs", async () => {
      const got = await d.exec(`
        try { new WebAssembly.Instance(new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0))); return "ran"; } catch (e) { return String(e); }`);
      expect(got === "ran", `got ${got}`);
    });

    await check("the layout worker loads from the app's own origin under its policy and settles", async () => {
      const got = await d.execAsync(`
        const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
        const w = engine.createLayoutWorker();
        const seen = [];
        const errors = [];
        w.onerror = (e) => errors.push(e.message || "worker error");
        const settled = new Promise((res) => {
          w.onmessage = (e) => { seen.push(e.data); if (e.data.type === "settled") res(true); };
          setTimeout(() => res(false), 15000);
        });
        const nodes = Array.from({ length: 40 }, (_, i) => ({ id: "n" + i, radius: 4, weight: 0.3 }));
        const links = Array.from({ length: 40 }, (_, i) => ({ source: i, target: (i + 1) % 40 }));
        w.postMessage({ type: "init", generation: 7, nodes, links, settings: { charge: -10.8, linkDistance: 60, linkStrength: 0.44, gravity: 0.21 }, width: 1200, height: 800, intro: true });
        const ok = await settled;
        w.terminate();
        const pos = seen.filter((m) => m.type === "positions");
        const entry = performance.getEntriesByType("resource").map((e) => e.name).find((n) => n.includes("simWorker"));
        return { ok, errors, positions: pos.length, last: pos.length ? [pos.at(-1).buf.constructor.name, pos.at(-1).buf.length, pos.at(-1).generation] : null, entry: entry ?? null, origin: location.origin };`);
      expect(got.errors.length === 0, `worker errors: ${got.errors.join("; ")}`);
      expect(got.ok, `no "settled" (${got.positions} positions messages)`);
      expect(got.last?.join() === "Float32Array,80,7", `last positions ${got.last}`);
      expect(!got.entry || got.entry.startsWith(got.origin), `worker script ${got.entry} outside ${got.origin}`);
    });

    await check("a big layout's worker shares every tick's many-body sums with helpers it starts from the app's origin", async () => {
      const got = await d.execAsync(`
        const engine = await window.__CORVELLE_AUTOMATION__.graphEngine();
        const w = engine.createLayoutWorker();
        const errors = [];
        w.onerror = (e) => errors.push(e.message || "worker error");
        const settled = new Promise((res) => {
          w.onmessage = (e) => { if (e.data.type === "settled") res(e.data); };
          setTimeout(() => res(null), 60000);
        });
        const nodes = Array.from({ length: 8001 }, (_, i) => ({ id: "n" + i, radius: 3.2 + (i % 7), weight: 0.3 }));
        w.postMessage({ type: "init", generation: 3, nodes, links: [], settings: { charge: -10.8, linkDistance: 60, linkStrength: 0.44, gravity: 0.21 }, width: 1200, height: 800, intro: false, timeForces: true });
        const done = await settled;
        w.terminate();
        return { errors, cores: navigator.hardwareConcurrency, ticks: done?.ticks ?? null, helpedTicks: done?.helpedTicks ?? null };`);
      expect(got.errors.length === 0, `worker errors: ${got.errors.join("; ")}`);
      expect(got.ticks >= 227, `settled after ${got.ticks} ticks`);
      const want = got.cores >= 3 ? got.ticks : 0;
      expect(got.helpedTicks === want, `${got.helpedTicks} of ${got.ticks} ticks helped on ${got.cores} cores`);
    });
  });
}
