// A member removed from the organisation hears it once: the vault socket's
// refusal alone reads "No access", which does not say why.
import type { Organization } from "./types";

export const removedText = (orgName: string | null) =>
  `You were removed from ${orgName ? `“${orgName}”` : "this team"}. Its notes stay on this computer but no longer sync.`;

// The text to show when the organisation the user was working in is gone from
// his list, or null; each organisation is told once per run of the program.
export function removedNotice(
  orgId: string | null,
  known: readonly Pick<Organization, "id" | "name">[],
  listed: readonly Pick<Organization, "id">[],
  told: Set<string>,
): string | null {
  if (!orgId || told.has(orgId) || listed.some((o) => o.id === orgId)) return null;
  told.add(orgId);
  return removedText(known.find((o) => o.id === orgId)?.name || null);
}
