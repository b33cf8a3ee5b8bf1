// Resident memory of the program's processes, read from /proc: the core (the
// program itself) and the engine's web processes, found by the home folder
// they were started with.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";
import { webCores, webProcesses } from "./webCpu.mjs";

// The program's own processes with this home folder (not the engine's helpers).
export function coreProcesses(home, program) {
  const exe = realpathSync(program);
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) continue;
      if (readlinkSync(`/proc/${entry}/exe`) === exe) pids.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return pids;
}

// Resident set in MB, 0 once the process has gone.
function residentMb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// Samples the core's and the web processes' resident memory every `everyMs`
// until stopped; stop() answers the peak of each side, in MB.
export function sampleMemory(home, program, everyMs = 100) {
  const peak = { core: 0, web: 0 };
  const take = () => {
    const core = coreProcesses(home, program).reduce((s, pid) => s + residentMb(pid), 0);
    const web = webProcesses(home).reduce((s, pid) => s + residentMb(pid), 0);
    peak.core = Math.max(peak.core, core);
    peak.web = Math.max(peak.web, web);
  };
  take();
  const timer = setInterval(take, everyMs);
  return {
    stop() {
      clearInterval(timer);
      take();
      return { ...peak };
    },
  };
}

// Waits until the program's processes (the core and its web processes) have
// used under `cores` of processor over a `windowMs` window, at most `capMs`;
// answers the milliseconds it waited. A fixed wait either wasted seconds or,
// on a loaded machine, sampled work still going on.
export async function waitUntilQuiet(home, program, { cores = 0.15, windowMs = 500, capMs }) {
  const t0 = performance.now();
  while (performance.now() - t0 < capMs) {
    const used = await webCores([...coreProcesses(home, program), ...webProcesses(home)], windowMs);
    if (used < cores) break;
  }
  return performance.now() - t0;
}
