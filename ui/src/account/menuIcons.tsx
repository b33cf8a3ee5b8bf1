// The account menu's line icons.
import type { ReactNode } from "react";
import { LineIcon } from "../components/LineIcon";

function MenuIcon({ children }: { children: ReactNode }) {
  return <LineIcon className="menu-icon">{children}</LineIcon>;
}

export const HomeIcon = () => (
  <MenuIcon>
    <path d="M3 11l9-7 9 7" />
    <path d="M5 10v10h14V10" />
  </MenuIcon>
);
export const FolderOpenIcon = () => (
  <MenuIcon>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v1" />
    <path d="M3 7v11a1 1 0 0 0 1 1h14l3-8H6l-3 8" />
  </MenuIcon>
);
export const SettingsIcon = () => (
  <MenuIcon>
    <circle cx="12" cy="12" r="3" />
    <path d="M19 12a7 7 0 0 0-.1-1.2l2-1.6-2-3.4-2.4 1a7 7 0 0 0-2-1.2L14 3h-4l-.5 2.6a7 7 0 0 0-2 1.2l-2.4-1-2 3.4 2 1.6a7 7 0 0 0 0 2.4l-2 1.6 2 3.4 2.4-1a7 7 0 0 0 2 1.2L10 21h4l.5-2.6a7 7 0 0 0 2-1.2l2.4 1 2-3.4-2-1.6c.1-.4.1-.8.1-1.2z" />
  </MenuIcon>
);
export const PersonIcon = () => (
  <MenuIcon>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 21a8 8 0 0 1 16 0" />
  </MenuIcon>
);
export const SignInIcon = () => (
  <MenuIcon>
    <path d="M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4" />
    <path d="M10 17l5-5-5-5" />
    <path d="M15 12H3" />
  </MenuIcon>
);
export const SignOutIcon = () => (
  <MenuIcon>
    <path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4" />
    <path d="M16 17l5-5-5-5" />
    <path d="M21 12H9" />
  </MenuIcon>
);
export const CheckIcon = () => (
  <MenuIcon>
    <path d="M5 12l5 5L20 7" />
  </MenuIcon>
);
