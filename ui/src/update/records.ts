// The flow's two records in local storage: the failed installs of one
// version, and the stash of the version being installed. Storage that is
// full or blocked is ignored; what cannot be read counts as absent.
export const FAILURES_KEY = "context.updateInstallFailures";
export const STASH_KEY = "context.justUpdated";

export interface InstallFailures {
  version: string;
  count: number;
}

export interface UpdateStash {
  version: string;
  notes: string | null;
  // This install's failure is already in the count; a later start must not
  // count it again.
  counted?: boolean;
}

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function write(key: string, value: unknown): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // the record is only a hint; the flow goes on without it
  }
}

export function readFailures(): InstallFailures | null {
  const v = readJson(FAILURES_KEY) as Partial<InstallFailures> | null;
  if (!v || typeof v !== "object" || typeof v.version !== "string" || typeof v.count !== "number") return null;
  return { version: v.version, count: v.count };
}

export function addFailure(version: string): void {
  const f = readFailures();
  write(FAILURES_KEY, { version, count: f && f.version === version ? f.count + 1 : 1 });
}

export const clearFailures = () => write(FAILURES_KEY, null);


export function readStash(): UpdateStash | null {
  const v = readJson(STASH_KEY) as Partial<UpdateStash> | null;
  if (!v || typeof v !== "object" || typeof v.version !== "string") return null;
  return { version: v.version, notes: typeof v.notes === "string" ? v.notes : null, counted: v.counted === true };
}

export const writeStash = (stash: UpdateStash) => write(STASH_KEY, stash);
export const clearStash = () => write(STASH_KEY, null);
