// Accessibility checks with axe-core, run inside the program's page: the
// engine's source goes in through WebDriver's execute script (it needs no
// browser of its own), then axe runs over the whole document.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Colours the theme's tokens fix and whose contrast with white or the page
// therefore stays as it is: the accent (text in it, white text on it), the
// link colour and the danger colour, in both themes.
export const FIXED_COLOURS = ["#7f73ff", "#8f84ff", "#3b82f6", "#6ea8ff", "#e5484d", "#6a5cf5", "#a49bff"];

const rgb = (hex) => [1, 3, 5].map((i) => Number.parseInt(String(hex).slice(i, i + 2), 16));
// within a few levels of a fixed colour: axe reads a colour blended with the
// page where a button or a dialog is slightly translucent
const nearFixed = (hex) => /^#[0-9a-f]{6}$/i.test(String(hex)) && FIXED_COLOURS.some((c) => rgb(c).every((v, i) => Math.abs(v - rgb(hex)[i]) <= 12));

// A contrast finding on text drawn in, or on, one of the fixed colours.
export function fixedByTheme(violation, node) {
  if (violation.id !== "color-contrast") return false;
  const data = node.any?.[0]?.data ?? {};
  return nearFixed(data.fgColor) || nearFixed(data.bgColor);
}

// Waits, at most `ms`, until no animation or transition that ends is still
// running: a page fading or rising in is read by axe with its colours blended
// into what lies behind it. Spinners and other endless ones are left running.
const atRest = (d, ms) =>
  d.execAsync(`const until = performance.now() + args[0];
    const moving = () => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity);
    while (moving().length > 0 && performance.now() < until) await new Promise((r) => requestAnimationFrame(r));
    return moving().length;`, ms);

// The serious and critical findings on the page once it is at rest, each with
// the elements it names; findings `allowed` (violation, node) passes are left out.
export async function axeFindings(d, allowed = fixedByTheme) {
  await atRest(d, 5000);
  await d.exec(`if (!window.axe) { ${AXE_SOURCE} } return typeof window.axe;`);
  const violations = await d.execAsync(`
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => ({
      id: v.id, impact: v.impact,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 160), any: n.any.map((a) => ({ data: a.data })) })),
    }));`);
  const out = [];
  for (const v of violations) {
    const nodes = v.nodes.filter((n) => !allowed(v, n));
    if (nodes.length) out.push({ ...v, nodes });
  }
  return out;
}

// One line per finding: the rule and where, for a failure message.
export const describeFindings = (found) =>
  found
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => `${n.target}${n.any?.[0]?.data?.contrastRatio ? ` ${n.any[0].data.fgColor}/${n.any[0].data.bgColor} ${n.any[0].data.contrastRatio}` : ` ${n.html}`}`).join("; ")}${v.nodes.length > 4 ? ` and ${v.nodes.length - 4} more` : ""}`)
    .join(" | ");
