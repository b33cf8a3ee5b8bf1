// The pill that shows the theme choice and cycles it on click.
import { useSyncExternalStore } from "react";
import "./themeToggle.css";
import { cycleTheme, readTheme, subscribeTheme, type ThemeChoice } from "./theme";

export const THEME_LABELS: Record<ThemeChoice, string> = { light: "Light", dark: "Dark", system: "System" };

// Reads the stored choice again whenever any toggle changes it.
export function useThemeChoice(): ThemeChoice {
  return useSyncExternalStore(subscribeTheme, readTheme, readTheme);
}

const iconProps = {
  viewBox: "0 0 24 24",
  width: 16,
  height: 16,
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 2,
  strokeLinecap: "round" as const,
  strokeLinejoin: "round" as const,
  "aria-hidden": true,
};

function ThemeIcon({ choice }: { choice: ThemeChoice }) {
  if (choice === "light")
    return (
      <svg {...iconProps} className="theme-toggle-icon" data-icon="sun">
        <circle cx="12" cy="12" r="4" />
        <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
      </svg>
    );
  if (choice === "dark")
    return (
      <svg {...iconProps} className="theme-toggle-icon" data-icon="moon">
        <path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z" />
      </svg>
    );
  return (
    <svg {...iconProps} className="theme-toggle-icon" data-icon="screen">
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8M12 16v4" />
    </svg>
  );
}

export function ThemeToggle() {
  const choice = useThemeChoice();
  const label = THEME_LABELS[choice];
  return (
    <button
      type="button"
      className="theme-toggle"
      title={`Theme: ${label} (click to change)`}
      aria-label={`Theme: ${label}. Click to change.`}
      onClick={() => cycleTheme()}
    >
      <ThemeIcon choice={choice} />
      <span className="theme-toggle-label">{label}</span>
    </button>
  );
}
