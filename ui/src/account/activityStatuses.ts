// The presence statuses a user can choose, in the order they are offered.
import type { ActivityStatus } from "../store/types";

export const ACTIVITY_STATUSES: ReadonlyArray<{ id: ActivityStatus; label: string; hint: string }> = [
  { id: "online", label: "Online", hint: "Active and available" },
  { id: "away", label: "Away", hint: "Not at the keyboard right now" },
  { id: "busy", label: "Busy", hint: "Please do not disturb" },
  { id: "invisible", label: "Invisible", hint: "Appear offline to teammates" },
];
