// The name of one trash batch: the time as ISO-8601 UTC with every ":" and "."
// made "-", so it is a valid folder name on every platform and sorts by time.
export function trashStamp(now: Date = new Date()): string {
  return now.toISOString().replace(/[:.]/g, "-");
}
