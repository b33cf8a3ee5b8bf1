// Who may change whom in the Members tab, and how a member is named.
import type { Member } from "../store/types";

export interface MemberViewer {
  // an owner or admin of the active organisation
  canManage: boolean;
  userId: string | null;
  role: string | null;
}

export interface MemberTarget {
  userId: string;
  role: string;
}

// Owners manage admins and members, admins manage members only, and nobody
// changes an owner or themselves.
export function canManageMember(viewer: MemberViewer, target: MemberTarget): boolean {
  if (!viewer.canManage || !viewer.userId || target.userId === viewer.userId) return false;
  if (target.role === "owner") return false;
  return viewer.role === "owner" || target.role === "member";
}

// The picker offers only these two, so any other role is shown as text.
export const hasRolePicker = (viewer: MemberViewer, target: MemberTarget) =>
  canManageMember(viewer, target) && (target.role === "member" || target.role === "admin");

export const memberName = (m: Pick<Member, "userId"> & { user?: Partial<Member["user"]> | null }): string =>
  m.user?.name || m.user?.email || m.userId;

export const roleOf = (members: readonly Member[], userId: string | null): string | null =>
  (userId && members.find((m) => m.userId === userId)?.role) || null;
