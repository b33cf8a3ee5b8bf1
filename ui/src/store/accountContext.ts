// What the sign-in, remote-vault and sync actions share beyond the store:
// the switch counter, the sign-in generation, the running broadcast and the
// celebration timer, and small helpers over the session.
import type { Session as ServerSession } from "../server";
import type { BroadcastHandle } from "../sync";
import type { SliceContext } from "./slice";
import type { Session } from "./types";

export interface AccountContext extends SliceContext {
  // raised by every switch of organisation and every vault creation; a step
  // that finds it changed after a wait stops, a newer switch has taken over
  switches: { count: number };
  // raised by signing out and by changing servers, so an answer for the
  // earlier sign-in is not applied to the next one
  signIns: { generation: number };
  // `presses` numbers the talk button's presses and releases: a broadcast
  // that opens after its press ended stops itself
  live: { broadcast: BroadcastHandle | null; presses: number; celebration: ReturnType<typeof setTimeout> | null };
  // reads the session again into the store
  reloadSession(): Promise<Session | null>;
  activeOrgId(): string | null;
}

export function toSession(s: ServerSession | null): Session | null {
  if (!s) return null;
  const u = s.user;
  return {
    user: { id: u.id, name: u.name ?? "", email: u.email ?? "", image: u.image ?? null },
    activeOrganizationId: s.activeOrganizationId ?? null,
  };
}

export const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function accountContext(ctx: SliceContext): AccountContext {
  return {
    ...ctx,
    switches: { count: 0 },
    signIns: { generation: 0 },
    live: { broadcast: null, presses: 0, celebration: null },
    async reloadSession() {
      const session = toSession(await ctx.services.session.currentSession());
      ctx.set({ session });
      return session;
    },
    activeOrgId: () => ctx.get().session?.activeOrganizationId ?? null,
  };
}
