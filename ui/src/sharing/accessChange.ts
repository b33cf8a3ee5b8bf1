// Runs the steps of an access change. When one fails, the steps already
// taken are undone in reverse (a made record removed, a removed record made
// again), so the item keeps the access it had; the outcome says whether that
// worked.
import type { AccessStep } from "./accessModel";

type ShareFields = {
  resourceType: "vault" | "folder" | "file";
  resourceId: string;
  principalType?: "org" | "user";
  principalId?: string;
  permission: "edit" | "view" | "denied" | "locked";
};

export interface AccessCalls {
  create(fields: ShareFields): Promise<{ id: string }>;
  revoke(shareId: string): Promise<void>;
}

export type ChangeOutcome =
  | { ok: true }
  // undid: some step had been taken and was undone (or tried)
  | { ok: false; error: unknown; restored: boolean; undid: boolean };

export const RESTORED_NOTE = "The earlier access was put back.";
export const NOT_RESTORED_NOTE = "The earlier access could not all be put back — check this item's access.";

type Undo = () => Promise<unknown>;

function fieldsOf(step: AccessStep): ShareFields | null {
  if (step.op === "createShare") return step.share;
  if (step.op === "createLock") {
    return step.userId
      ? { resourceType: step.kind, resourceId: step.id, permission: "locked", principalType: "user", principalId: step.userId }
      : { resourceType: step.kind, resourceId: step.id, permission: "locked", principalType: "org" };
  }
  return null;
}

// The fields to make a removed record again.
function recreateFields(was: Record<string, unknown>): ShareFields {
  const principalType = (was.principalType ?? was.principal_type) as "org" | "user" | undefined;
  const principalId = (was.principalId ?? was.principal_id) as string | undefined;
  return {
    resourceType: (was.resourceType ?? was.resource_type) as ShareFields["resourceType"],
    resourceId: (was.resourceId ?? was.resource_id) as string,
    permission: was.permission as ShareFields["permission"],
    ...(principalType === "org" ? { principalType: "org" as const } : { principalType: "user" as const, principalId }),
  };
}

export async function runAccessSteps(steps: readonly AccessStep[], calls: AccessCalls): Promise<ChangeOutcome> {
  const undo: Undo[] = [];
  try {
    for (const step of steps) {
      const fields = fieldsOf(step);
      if (fields) {
        const made = await calls.create(fields);
        undo.push(() => calls.revoke(made.id));
      } else if (step.op === "removeLock" || step.op === "revokeShare") {
        await calls.revoke(step.shareId);
        undo.push(() => calls.create(recreateFields(step.was)));
      }
    }
    return { ok: true };
  } catch (error) {
    const undid = undo.length > 0;
    let restored = true;
    for (const back of undo.reverse()) {
      try {
        await back();
      } catch {
        restored = false;
      }
    }
    return { ok: false, error, restored, undid };
  }
}

// The line shown for a failed change: the server's words, then what became of
// the steps already taken.
export function failureText(outcome: Extract<ChangeOutcome, { ok: false }>, words: string): string {
  if (!outcome.undid) return words;
  return `${words} ${outcome.restored ? RESTORED_NOTE : NOT_RESTORED_NOTE}`;
}
