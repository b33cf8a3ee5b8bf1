// The places in the shell for screens that arrive with later work (editor,
// tree, search, graph, tabs, share control, version panel, push-to-talk,
// sync badge, update gate…). A screen registers its component here once it
// exists; an empty place renders nothing.
import type { ComponentType } from "react";

export interface SyncBadgeProps {
  status: string;
  enabled: boolean;
  lastSyncedAt: number | null;
  pending: boolean;
  progress: { phase: string; done: number; total: number; failed?: number } | null;
  noteOpen: boolean;
  onRetry?: () => void;
}

export interface ShellSlots {
  UpdateGate?: ComponentType;
  WhatsNew?: ComponentType;
  SearchModal?: ComponentType<{ onClose: () => void }>;
  SidebarHeader?: ComponentType;
  FileTree?: ComponentType;
  AccountMenu?: ComponentType;
  SidebarResizer?: ComponentType<{ width: number; onWidthChange: (width: number, commit: boolean) => void }>;
  TabStrip?: ComponentType;
  EditorPane?: ComponentType;
  BacklinksPanel?: ComponentType;
  VersionPanel?: ComponentType;
  GraphView?: ComponentType<{ onClose: () => void }>;
  SyncBadge?: ComponentType<SyncBadgeProps>;
  PushToTalk?: ComponentType;
  ShareMenu?: ComponentType<{ docId: string }>;
  HistoryButton?: ComponentType<{ docId: string }>;
}

export const shellSlots: ShellSlots = {};

export function registerShellSlot<K extends keyof ShellSlots>(name: K, component: ShellSlots[K]): void {
  shellSlots[name] = component;
}
