// Preferences the store keeps in local storage. Every read falls back to a
// default when storage is unavailable or holds something unreadable; every
// write ignores failures, because a preference is never worth an error.
import type { ActivityStatus, ItemColors, ItemOrder, TreeSort } from "./types";

export function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function write(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // storage full or unavailable
  }
}

export function remove(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    // storage unavailable
  }
}

export function readObject<T extends object>(key: string): T {
  const text = read(key);
  if (text === null) return {} as T;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as T) : ({} as T);
  } catch {
    return {} as T;
  }
}

const colorsKey = (vaultPath: string) => `context.itemColors:${vaultPath}`;
const orderKey = (vaultPath: string) => `context.itemOrder:${vaultPath}`;
const adoptedKey = (vaultPath: string) => `context.itemColors.adopted:${vaultPath}`;

export const loadItemColors = (vaultPath: string) => readObject<ItemColors>(colorsKey(vaultPath));
export const saveItemColors = (vaultPath: string, colors: ItemColors) => write(colorsKey(vaultPath), JSON.stringify(colors));
export const loadItemOrder = (vaultPath: string) => readObject<ItemOrder>(orderKey(vaultPath));
export const saveItemOrder = (vaultPath: string, order: ItemOrder) => write(orderKey(vaultPath), JSON.stringify(order));
export const colorsAdopted = (vaultPath: string) => read(adoptedKey(vaultPath)) === "1";
export const markColorsAdopted = (vaultPath: string) => write(adoptedKey(vaultPath), "1");

export function loadTreeSort(): TreeSort {
  return read("context.treeSort") === "name" ? "name" : "recent";
}
export const saveTreeSort = (mode: TreeSort) => write("context.treeSort", mode);

const STATUSES: readonly ActivityStatus[] = ["online", "away", "busy", "invisible"];
export function loadActivityStatus(): ActivityStatus {
  const stored = read("context.activityStatus");
  return STATUSES.find((s) => s === stored) ?? "online";
}

export const saveActivityStatus = (status: ActivityStatus) => write("context.activityStatus", status);

export function loadMentionSound(): boolean {
  return read("context.mentionSound") !== "off";
}
export const saveMentionSound = (on: boolean) => write("context.mentionSound", on ? "on" : "off");
