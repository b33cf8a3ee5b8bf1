// What the account menu's identity bar says: the presence light and its
// label, the bar's two lines and its tooltip.
import type { ActivityStatus, Session } from "../store/types";

export type PresenceLight = "active" | "away" | "busy" | "idle" | "blocked" | "offline";

const BY_STATUS: Record<ActivityStatus, PresenceLight> = {
  online: "active",
  away: "away",
  busy: "busy",
  invisible: "offline",
};

export function presenceLight(syncStatus: string, activityStatus: ActivityStatus): PresenceLight {
  if (syncStatus === "no-access") return "blocked";
  if (syncStatus === "connecting" || syncStatus === "error") return "idle";
  if (syncStatus === "synced" || syncStatus === "read-only") return BY_STATUS[activityStatus] ?? "offline";
  return "offline";
}

const LABELS: Record<Exclude<PresenceLight, "offline">, string> = {
  active: "Active",
  away: "Away",
  busy: "Busy",
  idle: "Idle",
  blocked: "No access",
};

export function presenceLabel(light: PresenceLight, syncEnabled: boolean): string {
  if (light === "offline") return syncEnabled ? "Offline" : "Local only";
  return LABELS[light];
}

export interface IdentityText {
  title: string;
  first: string;
  second: string;
}

// Nobody signed in: the open vault (stamped by an earlier synced run or not).
export function signedOutIdentity(vaultName: string | null, stamped: boolean): IdentityText {
  if (vaultName === null) return { title: "Sign in to sync & collaborate", first: "Sign in", second: "Sync & collaborate" };
  return stamped
    ? { title: `${vaultName} · Synced vault, signed out`, first: vaultName, second: "Synced · signed out" }
    : { title: `${vaultName} · Local`, first: vaultName, second: "Local · not synced" };
}

export function signedInIdentity(
  session: Session,
  label: string,
  context: { syncEnabled: boolean; activeOrgName: string | null; vaultName: string | null },
): IdentityText {
  const { user } = session;
  const shown = user.name || user.email;
  const place = context.syncEnabled && context.activeOrgName !== null ? context.activeOrgName : context.vaultName;
  return {
    title: place !== null ? `${shown} · ${label} · ${place}` : `${shown} · ${label}`,
    first: shown,
    second: user.name ? user.email : label,
  };
}
