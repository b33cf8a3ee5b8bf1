// The Members tab: for an owner or admin the join code and the invite bar;
// for everyone the members with their roles (changeable and removable where
// `canManageMember` allows) and the invitations not yet answered.
import { useEffect, useState, type FormEvent } from "react";
import { MemberRoleSelect } from "../account/MemberRoleSelect";
import { Avatar, useAsyncAction, useCopyMark } from "../components";
import { appServices, useApp } from "../store";
import { messageOf } from "../store/accountContext";
import type { Member } from "../store/types";
import { canManageMember, hasRolePicker, memberName, roleOf, type MemberViewer } from "./memberRules";
import type { VaultPanelProps } from "./vaultPanels";

export const MEMBERS_REFRESH_MS = 20_000;

// The code of the active organisation. The server names no organisation in
// its answer, so an answer that arrives after a switch is dropped and the
// code asked for again.
function useJoinCode(enabled: boolean, orgId: string | null): string | null {
  const [code, setCode] = useState<{ orgId: string; code: string } | null>(null);
  useEffect(() => {
    if (!enabled || !orgId) return;
    let live = true;
    appServices.api.getJoinCode().then(
      (c) => {
        const stillActive = useApp.getState().session?.activeOrganizationId === orgId;
        if (live && stillActive && typeof c === "string" && c) setCode({ orgId, code: c });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [enabled, orgId]);
  return enabled && code && code.orgId === orgId ? code.code : null;
}

function JoinCodeRow({ code }: { code: string }) {
  const { copied, copy } = useCopyMark();
  return (
    <section className="join-code">
      <h3 className="menu-label">Join code</h3>
      <div className="menu-row">
        <code className="join-code-value">{code}</code>
        <button type="button" className="sm" onClick={() => void copy("code", code)}>
          {copied ? "Copied ✓" : "Copy"}
        </button>
      </div>
      <p className="settings-hint">Teammates pick “Join with code” in their account menu after signing in.</p>
    </section>
  );
}

function InviteBar() {
  const [email, setEmail] = useState("");
  const [role, setRole] = useState("member");
  const sending = useAsyncAction(
    async (address: string) => {
      await useApp.getState().inviteMember(address, role);
      setEmail("");
    },
    { swallow: true },
  );
  const running = sending.pending;
  const error = sending.error ? messageOf(sending.error) : null;
  const invite = async (e: FormEvent) => {
    e.preventDefault();
    const address = email.trim();
    if (address) await sending.run(address);
  };
  return (
    <form className="invite-bar" onSubmit={(e) => void invite(e)}>
      <input
        type="email"
        autoFocus
        aria-label="E-mail address"
        placeholder="E-mail address"
        value={email}
        onChange={(e) => setEmail(e.currentTarget.value)}
      />
      <MemberRoleSelect value={role} onSelect={setRole} ariaLabel="Invite role" variant="field" />
      <button type="submit" className="primary sm" disabled={running || !email.trim()}>
        Invite
      </button>
      {error && <p className="auth-error invite-error">{error}</p>}
    </form>
  );
}

interface MemberRowProps {
  member: Member;
  viewer: MemberViewer;
  roleChanging: boolean;
  confirming: boolean;
  removing: boolean;
  onRole(role: string): void;
  onAskRemove(): void;
  onCancelRemove(): void;
  onRemove(): void;
}

function MemberRow({ member, viewer, roleChanging, confirming, removing, onRole, onAskRemove, onCancelRemove, onRemove }: MemberRowProps) {
  const name = memberName(member);
  const picture = (member.user as { image?: unknown } | undefined)?.image;
  const image = typeof picture === "string" ? picture : null;
  const manageable = canManageMember(viewer, member);
  return (
    <li className="member-row">
      <Avatar label={name} image={image} />
      <span className="member-name">
        {name}
        {member.userId === viewer.userId && <span className="member-you"> (you)</span>}
      </span>
      {hasRolePicker(viewer, member) ? (
        <MemberRoleSelect value={member.role} onSelect={onRole} disabled={roleChanging} ariaLabel={`Change role of ${name}`} />
      ) : (
        <span className={`member-role ${member.role}`}>{member.role}</span>
      )}
      {manageable &&
        (confirming ? (
          <span className="member-confirm">
            <button type="button" className="sm danger" disabled={removing} onClick={onRemove}>
              Confirm
            </button>
            <button type="button" className="sm" disabled={removing} onClick={onCancelRemove}>
              Cancel
            </button>
          </span>
        ) : (
          <button type="button" className="sm" onClick={onAskRemove}>
            Remove
          </button>
        ))}
    </li>
  );
}

export function MembersTab({ canManage }: VaultPanelProps) {
  const members = useApp((s) => s.members);
  const invitations = useApp((s) => s.pendingInvitations);
  const myUserId = useApp((s) => s.session?.user.id ?? null);
  const activeOrgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const code = useJoinCode(canManage, activeOrgId);
  const [confirming, setConfirming] = useState<string | null>(null);
  const roleChange = useAsyncAction((userId: string, role: string) => useApp.getState().updateMemberRole(userId, role), {
    swallow: true,
  });
  const removal = useAsyncAction(
    async (userId: string) => {
      await useApp.getState().removeMember(userId);
      setConfirming(null);
    },
    { swallow: true },
  );
  const roleChanging = roleChange.pending;
  const removing = removal.pending;
  const roleError = roleChange.error ? messageOf(roleChange.error) : null;
  const removeError = removal.error ? messageOf(removal.error) : null;

  // the list is read when the tab opens and every 20 s while it stays open
  useEffect(() => {
    const refresh = () => void useApp.getState().refreshVault().catch(() => {});
    refresh();
    const timer = setInterval(refresh, MEMBERS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [activeOrgId]);

  const viewer: MemberViewer = { canManage, userId: myUserId, role: roleOf(members, myUserId) };

  const changeRole = roleChange.run;
  const remove = removal.run;

  return (
    <div className="members-tab">
      {canManage && code && <JoinCodeRow code={code} />}
      {canManage && <InviteBar />}
      <section className="members-section">
        <h3 className="menu-label">In this vault ({members.length})</h3>
        <ul className="member-list">
          {members.map((m) => (
            <MemberRow
              key={m.userId}
              member={m}
              viewer={viewer}
              roleChanging={roleChanging}
              confirming={confirming === m.userId}
              removing={removing}
              onRole={(role) => void changeRole(m.userId, role)}
              onAskRemove={() => setConfirming(m.userId)}
              onCancelRemove={() => setConfirming(null)}
              onRemove={() => void remove(m.userId)}
            />
          ))}
        </ul>
        {removeError && <p className="auth-error remove-error">{removeError}</p>}
        {roleError && <p className="auth-error role-error">{roleError}</p>}
      </section>
      {invitations.length > 0 && (
        <section className="members-section invited">
          <h3 className="menu-label">Invited — awaiting response</h3>
          <ul className="member-list">
            {invitations.map((inv) => {
              const email = String(inv.email ?? "");
              return (
                <li key={String(inv.id)} className="member-row pending">
                  <Avatar label={email} />
                  <span className="member-name">{email}</span>
                  <span className="member-role pending">{`${String(inv.role ?? "member")} · pending`}</span>
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </div>
  );
}
