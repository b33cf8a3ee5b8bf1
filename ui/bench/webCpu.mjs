// Processor time of the engine's web processes, read from /proc.
import { readdirSync, readFileSync } from "node:fs";

const TICKS_PER_S = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The engine's web processes started with this home folder.
export function webProcesses(home) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, "latin1").includes(`HOME=${home}\0`)) continue;
      if (readFileSync(`/proc/${entry}/comm`, "utf8").startsWith("WebKitWebProces")) pids.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return pids;
}

// User plus system time of a process, in clock ticks (100 a second here);
// null once it has gone.
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

// Cores these processes used over `ms` of quiet: processor time per second of
// wall clock. A process gone at either end counts for nothing rather than
// for minus its whole past.
export async function webCores(pids, ms) {
  const before = pids.map(cpuTicks);
  const t0 = performance.now();
  await sleep(ms);
  const seconds = (performance.now() - t0) / 1000;
  let used = 0;
  pids.forEach((pid, i) => {
    const after = cpuTicks(pid);
    if (after !== null && before[i] !== null) used += after - before[i];
  });
  return used / TICKS_PER_S / seconds;
}
