// The theme choice: light, dark or following the system. "light" and "dark"
// are kept in local storage; "system" is the absence of the key. The applied
// theme is `data-theme` on the root element, always "light" or "dark".
//
// The page's inline start script in index.html paints the stored theme with
// the same rule before any module loads; keep the two in step.

export type ThemeChoice = "light" | "dark" | "system";
export type AppliedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "pelmo-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

const THEME_ORDER: readonly ThemeChoice[] = ["light", "dark", "system"];

// Any stored value other than "light" or "dark" (or none) reads as "system".
export function parseThemeChoice(stored: string | null | undefined): ThemeChoice {
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function resolveTheme(choice: ThemeChoice, systemPrefersDark: boolean): AppliedTheme {
  if (choice === "system") return systemPrefersDark ? "dark" : "light";
  return choice;
}

export function nextThemeChoice(choice: ThemeChoice): ThemeChoice {
  return THEME_ORDER[(THEME_ORDER.indexOf(choice) + 1) % THEME_ORDER.length];
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

// Blocked or missing storage reads as no stored choice.
export function readTheme(): ThemeChoice {
  try {
    return parseThemeChoice(localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return "system";
  }
}

const listeners = new Set<() => void>();

// Tells every subscriber (the toggles) that the choice may have changed.
export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Sets `data-theme` from the choice and the system's scheme; returns what it set.
export function applyTheme(choice: ThemeChoice = readTheme()): AppliedTheme {
  const applied = resolveTheme(choice, darkQuery()?.matches ?? false);
  document.documentElement.setAttribute("data-theme", applied);
  return applied;
}

export function setTheme(choice: ThemeChoice): void {
  try {
    if (choice === "system") localStorage.removeItem(THEME_STORAGE_KEY);
    else localStorage.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // Storage unavailable: the choice still applies for this run.
  }
  applyTheme(choice);
  listeners.forEach((l) => l());
}

// Light → dark → system → light; returns the new choice.
export function cycleTheme(): ThemeChoice {
  const next = nextThemeChoice(readTheme());
  setTheme(next);
  return next;
}

let started = false;

// Applies the stored choice and, for the life of the page, re-applies it when
// the system's scheme changes; the stored choice is read again each time, so
// an explicit light or dark stays put. Calling it again does nothing.
export function startTheme(): void {
  applyTheme();
  if (started) return;
  started = true;
  const query = darkQuery();
  if (!query) return;
  const onChange = () => {
    if (readTheme() === "system") applyTheme("system");
  };
  if (typeof query.addEventListener === "function") query.addEventListener("change", onChange);
  else query.addListener?.(onChange);
}
