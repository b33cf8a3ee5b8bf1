// Mass-change guards: a pass that would trash, un-share or move too many
// notes at once is far more likely a server fault or a wrong binding than a
// real change, so every entry of that kind is refused and reported instead.
import type { InboundPlan, PlanRejection } from "./planTypes";

export const deletionLimit = (n: number) => Math.max(5, Math.ceil(0.2 * n));
export const revocationLimit = (n: number) => Math.max(20, Math.ceil(0.5 * n));
export const moveLimit = (n: number) => Math.max(20, Math.ceil(0.3 * n));

const refusal = (count: number, word: string, limit: number) =>
  `refused: ${count} ${word} in one pass exceeds the ${limit} safety limit`;

// n: the number of baseline entries. Refused documents stay in `suppress`,
// so their local copies are not registered on the server again either.
export function applySafetyLimits(plan: InboundPlan, n: number): void {
  const trashKinds = [
    { reason: "deleted", word: "deletions", limit: deletionLimit(n) },
    { reason: "revoked", word: "access removals", limit: revocationLimit(n) },
  ] as const;
  for (const { reason, word, limit } of trashKinds) {
    const ofKind = plan.trash.filter((t) => t.reason === reason);
    if (ofKind.length <= limit) continue;
    const why = refusal(ofKind.length, word, limit);
    plan.trash = plan.trash.filter((t) => t.reason !== reason);
    plan.rejected.push(...ofKind.map((t): PlanRejection => ({ kind: "trash", path: t.path, docId: t.docId, reason: why })));
  }
  const limit = moveLimit(n);
  if (plan.renames.length > limit) {
    const why = refusal(plan.renames.length, "moves", limit);
    plan.rejected.push(...plan.renames.map((r): PlanRejection => ({ kind: "rename", path: r.to, docId: r.docId, reason: why })));
    plan.renames = [];
  }
}
