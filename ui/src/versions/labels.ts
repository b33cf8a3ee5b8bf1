// Small texts of the version history, the checkpoints and the "edited by"
// lines, and the keyboard step of the version list.
import { relativeTime } from "../components/relativeTime";

export function parseIsoMs(iso: string | null | undefined): number | null {
  if (typeof iso !== "string" || iso.trim() === "") return null;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? ms : null;
}

// A missing or unreadable time reads as relativeTime's dash.
export function relativeIso(iso: string | null | undefined, now: number): string {
  return relativeTime(iso, now);
}

export function versionCauseLabel(cause: unknown): string {
  return cause === "pre-revert" ? "Before revert" : "Auto-saved";
}

export function authorLabel(name: unknown): string {
  const trimmed = typeof name === "string" ? name.trim() : "";
  return trimmed || "Unknown";
}

// One decimal under 10 of a unit, else a whole number.
function scaled(value: number, unit: string): string {
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${unit}`;
}

export function formatBytes(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return scaled(bytes / 1024, "KB");
  return scaled(bytes / (1024 * 1024), "MB");
}

export function listKeyStep(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case "ArrowDown":
      return (index + 1) % count;
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function revertedToast(iso: string | null | undefined, now: number): string {
  return `Reverted to the version from ${relativeIso(iso, now)}`;
}

export function editedByLabel(name: unknown, time: string | number | null | undefined, now: number): string {
  const trimmed = typeof name === "string" ? name.trim() : "";
  const head = `Edited by ${trimmed || "Someone"}`;
  const ms = typeof time === "number" ? (Number.isFinite(time) ? time : null) : parseIsoMs(time);
  return ms === null ? head : `${head} · ${relativeTime(ms, now)}`;
}

export function checkpointTitle(label: unknown, kind: unknown, iso: string | null | undefined, now: number): string {
  const trimmed = typeof label === "string" ? label.trim() : "";
  if (trimmed) return trimmed;
  // the copy a vault revert takes first is no daily checkpoint
  const head = kind === "manual" ? "Manual checkpoint · " : kind === "pre-revert" ? "Before revert · " : "Daily checkpoint · ";
  return `${head}${relativeIso(iso, now)}`;
}

export function noteCountLabel(n: number): string {
  return `${n} ${n === 1 ? "note" : "notes"}`;
}

// The toast after a vault went back to a checkpoint: neutral when some notes
// or folders were left as they were.
export function vaultRevertedToast(r: {
  docsChanged: number;
  docsRestored: number;
  docsDeleted: number;
  skipped: number;
}): { text: string; tone: "success" | "neutral" } {
  const head = `Vault reverted — ${noteCountLabel(r.docsChanged)} changed, ${r.docsRestored} restored, ${r.docsDeleted} removed`;
  return r.skipped > 0
    ? { text: `${head}, ${r.skipped} left alone (locked or private)`, tone: "neutral" }
    : { text: head, tone: "success" };
}
