// Line icons of the settings navigation: 24 x 24, stroked in the text colour.
import type { ReactNode } from "react";
import { LineIcon } from "../components/LineIcon";

export function MenuIcon({ children }: { children: ReactNode }) {
  return (
    <LineIcon className="menu-icon" size={16}>
      {children}
    </LineIcon>
  );
}

export const TAB_ICONS: Record<string, ReactNode> = {
  profile: (
    <MenuIcon>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21a8 8 0 0 1 16 0" />
    </MenuIcon>
  ),
  status: (
    <MenuIcon>
      <circle cx="12" cy="12" r="9" />
      <circle cx="12" cy="12" r="3" />
    </MenuIcon>
  ),
  appearance: (
    <MenuIcon>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 3v18a9 9 0 0 0 0-18z" />
    </MenuIcon>
  ),
  notifications: (
    <MenuIcon>
      <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9" />
      <path d="M10.3 21a1.94 1.94 0 0 0 3.4 0" />
    </MenuIcon>
  ),
  connection: (
    <MenuIcon>
      <rect x="3" y="4" width="18" height="7" rx="2" />
      <rect x="3" y="13" width="18" height="7" rx="2" />
      <path d="M7 7.5h.01M7 16.5h.01" />
    </MenuIcon>
  ),
  about: (
    <MenuIcon>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v5M12 8h.01" />
    </MenuIcon>
  ),
};
