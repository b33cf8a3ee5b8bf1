// The Appearance tab's one row: the theme toggle.
import { ThemeToggle } from "./ThemeToggle";

export function ThemeRow() {
  return (
    <div className="settings-row">
      <span className="settings-row-label">Theme</span>
      <ThemeToggle />
    </div>
  );
}
