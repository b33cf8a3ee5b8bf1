// The role picker for a member: a member or an admin (nobody is made an
// owner here).
import { RoleSelect, type RoleOption } from "../components";

const ROLES: readonly RoleOption[] = [
  { value: "member", label: "member" },
  { value: "admin", label: "admin" },
];

export interface MemberRoleSelectProps {
  value: string;
  onSelect(role: string): void;
  disabled?: boolean;
  ariaLabel?: string;
  variant?: "pill" | "field";
}

export function MemberRoleSelect({ value, onSelect, disabled, ariaLabel, variant = "pill" }: MemberRoleSelectProps) {
  const trigger = `member-role ${value} ${variant === "pill" ? "role-trigger" : "role-field-trigger"}`;
  return (
    <RoleSelect
      value={value}
      options={ROLES}
      onSelect={onSelect}
      disabled={disabled}
      ariaLabel={ariaLabel}
      triggerClassName={trigger}
    />
  );
}
