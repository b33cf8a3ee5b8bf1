// The whole store: its fields and every slice's actions.
import type { AccountActions } from "./accountSlice";
import type { AppFields } from "./initialState";
import type { NoteActions } from "./noteSlice";
import type { NoteLinkActions } from "./noteLinkSlice";
import type { TabActions } from "./tabsSlice";
import type { TreeActions } from "./treeSlice";
import type { VaultActions } from "./vaultSlice";

export type AppState = AppFields & VaultActions & TreeActions & NoteActions & TabActions & NoteLinkActions & AccountActions;
