// The one "flush before leaving" hook. The open note's bridge registers how
// to write its pending edits; every action that closes or changes the vault,
// switches organisation, reloads or restarts awaits it first, so a delayed
// write is not refused by the next vault's epoch.
type Flush = () => Promise<void> | void;

let registered: Flush | null = null;

// Registers the flush (replacing an earlier one); returns its removal.
export function registerFlushBeforeLeaving(flush: Flush): () => void {
  registered = flush;
  return () => {
    if (registered === flush) registered = null;
  };
}

// Never fails: a failed flush is logged and the caller goes on.
export async function flushBeforeLeaving(what: string): Promise<void> {
  const flush = registered;
  if (!flush) return;
  try {
    await flush();
  } catch (e) {
    console.error(`flush before ${what} failed`, e);
  }
}
