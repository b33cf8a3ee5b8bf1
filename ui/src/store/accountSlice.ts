// The sign-in, remote-vault and sync actions, built over one shared
// account context (switch counter, sign-in generation, broadcast, timers).
import { accountContext } from "./accountContext";
import { authSlice, type AuthActions } from "./authSlice";
import { liveSlice, type LiveActions } from "./liveSlice";
import { orgSlice, type OrgActions } from "./orgSlice";
import { panelsSlice, type PanelActions } from "./panelsSlice";
import type { SliceContext } from "./slice";
import { switchSlice, type SwitchActions } from "./switchSlice";

export type AccountActions = AuthActions & OrgActions & SwitchActions & PanelActions & LiveActions;

export function accountSlice(ctx: SliceContext): AccountActions {
  const account = accountContext(ctx);
  return {
    ...authSlice(account),
    ...orgSlice(account),
    ...switchSlice(account),
    ...panelsSlice(account),
    ...liveSlice(account),
  };
}
