// How hard an offered update insists, from the manifest's own keys.
import { compareVersions } from "./version";

export type UpdateSeverity = "advisory" | "required";

export function updateSeverity(manifest: unknown, installed: string): UpdateSeverity {
  const m = manifest !== null && typeof manifest === "object" ? (manifest as Record<string, unknown>) : {};
  if (m.required === false) return "advisory";
  const min = m.minSupportedVersion;
  if (typeof min === "string" && min.trim() !== "") {
    const c = compareVersions(installed, min);
    return c === null || c < 0 ? "required" : "advisory";
  }
  return "required";
}
