// What this computer knows of each AI tool's connection: the id of the token
// it gave the tool, and which browser grants already existed when the tool
// was sent to sign in, so a grant is told apart from a same-named one made on
// another computer by its id, never by its name.
import type { CliKind, Connection } from "../commands";
import { matchingGrants } from "./aiToolRules";

export interface ToolDeviceRecord {
  tokenId?: string;
  // the grant ids present before this computer's browser sign-in
  grantsBefore?: string[];
}

type Store = Pick<Storage, "getItem" | "setItem">;

const KEY = "corvelle.aiToolDevice";

const recordKey = (serverUrl: string, kind: CliKind, connection: Connection) => `${serverUrl}|${kind}:${connection}`;

function readAll(storage: Store): Record<string, ToolDeviceRecord> {
  try {
    const parsed = JSON.parse(storage.getItem(KEY) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, ToolDeviceRecord>) : {};
  } catch {
    return {};
  }
}

const deviceStore = (): Store | null => globalThis.localStorage ?? null;

export function loadToolRecord(serverUrl: string, kind: CliKind, connection: Connection, storage = deviceStore()): ToolDeviceRecord {
  if (!storage) return {};
  const found = readAll(storage)[recordKey(serverUrl, kind, connection)];
  return found && typeof found === "object" ? found : {};
}

export function saveToolRecord(
  serverUrl: string,
  kind: CliKind,
  connection: Connection,
  record: ToolDeviceRecord,
  storage = deviceStore(),
): void {
  if (!storage) return;
  const all = readAll(storage);
  all[recordKey(serverUrl, kind, connection)] = record;
  try {
    storage.setItem(KEY, JSON.stringify(all));
  } catch {
    // a refused storage keeps the record for this opening only
  }
}

// The tool's grants this computer made: those of its name that were not there
// before its sign-in. With no record of a sign-in here, none.
export function ownGrants<G extends { clientId: string; clientName: string }>(
  grants: readonly G[],
  kind: CliKind,
  connection: Connection,
  record: ToolDeviceRecord,
): G[] {
  const before = record.grantsBefore;
  if (!Array.isArray(before)) return [];
  return matchingGrants(grants, kind, connection).filter((g) => !before.includes(g.clientId));
}
