// The invitations sent to the signed-in user: read again on a timer, so one
// sent while the program runs shows without a restart, each with the team,
// who invited, Accept and Decline.
import { useEffect, useState } from "react";
import { useApp } from "../store";
import type { ServerRecord } from "../store/types";

export const INVITATION_POLL_MS = 30_000;

const textOf = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);

// "Team · invited by Ana", from the fields the server gives.
export function invitationDetail(inv: ServerRecord): string | null {
  const team = textOf(inv.organizationName ?? inv.organization_name);
  const inviter = textOf(inv.inviterName ?? inv.inviter_name ?? inv.inviterEmail ?? inv.inviter_email);
  const parts = [team, inviter ? `invited by ${inviter}` : null].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : null;
}

export function useInvitationPoll(signedIn: boolean) {
  useEffect(() => {
    if (!signedIn) return;
    const poll = () => void useApp.getState().refreshUserInvitations();
    const timer = setInterval(poll, INVITATION_POLL_MS);
    return () => clearInterval(timer);
  }, [signedIn]);
}

export function InvitationInbox({ invitations }: { invitations: ServerRecord[] }) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (invitations.length === 0) return null;
  const run = (id: string, work: () => Promise<void>) => {
    if (busy) return;
    setBusy(id);
    setError(null);
    work()
      .catch((e) => setError(e instanceof Error ? e.message : String(e)))
      .finally(() => setBusy(null));
  };
  return (
    <div className="invite-inbox">
      <div className="menu-label">You're invited</div>
      {invitations.map((inv) => {
        const id = String(inv.id);
        const detail = invitationDetail(inv);
        return (
          <div key={id} className="invite-row">
            <span className="invite-text" title={String(inv.organizationId ?? "")}>
              <span>Vault invitation · {String(inv.role ?? "")}</span>
              {detail && <span className="invite-detail">{detail}</span>}
            </span>
            <span className="invite-actions">
              <button type="button" className="link-btn" disabled={busy !== null} onClick={() => run(id, () => useApp.getState().declineInvitation(id))}>
                Decline
              </button>
              <button type="button" className="primary sm" disabled={busy !== null} onClick={() => run(id, () => useApp.getState().acceptInvitation(id))}>
                Accept
              </button>
            </span>
          </div>
        );
      })}
      {error && <div className="auth-error">{error}</div>}
    </div>
  );
}
