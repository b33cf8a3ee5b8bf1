import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A system colour scheme the test can switch, as matchMedia reports it.
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal("matchMedia", (q: string) => {
    expect(q).toBe("(prefers-color-scheme: dark)");
    return query;
  });
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((l) => l());
    },
    listenerCount: () => listeners.size,
  };
}

// A fresh module per test: startTheme installs its listener once per page.
const loadTheme = async () => {
  vi.resetModules();
  return import("./theme");
};
const applied = () => document.documentElement.getAttribute("data-theme");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("theme choice", () => {
  it.each([
    // stored value, system dark, choice read, data-theme
    [null, true, "system", "dark"],
    [null, false, "system", "light"],
    ["dark", false, "dark", "dark"],
    ["light", true, "light", "light"],
    ["sepia", true, "system", "dark"],
    ["Dark", false, "system", "light"],
  ] as const)("stored %s with a dark system %s reads %s and applies %s", async (stored, dark, choice, theme) => {
    if (stored !== null) localStorage.setItem("pelmo-theme", stored);
    fakeSystemScheme(dark);
    const t = await loadTheme();
    expect(t.readTheme()).toBe(choice);
    t.startTheme();
    expect(applied()).toBe(theme);
  });

  it("follows the system at once while the choice is system, and not after an explicit choice", async () => {
    const system = fakeSystemScheme(true);
    const t = await loadTheme();
    t.startTheme();
    t.startTheme();
    expect(system.listenerCount()).toBe(1);
    expect(applied()).toBe("dark");
    system.set(false);
    expect(applied()).toBe("light");

    t.setTheme("dark");
    system.set(true);
    system.set(false);
    expect(applied()).toBe("dark");
  });

  it("cycles light → dark → system → light, removing the key for system", async () => {
    fakeSystemScheme(true);
    const t = await loadTheme();
    t.setTheme("light");
    const steps = [t.cycleTheme(), localStorage.getItem("pelmo-theme"), applied()];
    steps.push(t.cycleTheme(), localStorage.getItem("pelmo-theme"), applied());
    steps.push(t.cycleTheme(), localStorage.getItem("pelmo-theme"), applied());
    expect(steps).toEqual(["dark", "dark", "dark", "system", null, "dark", "light", "light", "light"]);
  });

  it("without matchMedia, system resolves to light", async () => {
    vi.stubGlobal("matchMedia", undefined);
    const t = await loadTheme();
    t.startTheme();
    expect(applied()).toBe("light");
  });

  it("blocked storage reads as system and a set still applies", async () => {
    fakeSystemScheme(false);
    const t = await loadTheme();
    const blocked = () => {
      throw new Error("SecurityError");
    };
    const spies = [
      vi.spyOn(Storage.prototype, "getItem").mockImplementation(blocked),
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(blocked),
    ];
    try {
      expect(t.readTheme()).toBe("system");
      t.setTheme("dark");
      expect(applied()).toBe("dark");
    } finally {
      spies.forEach((s) => s.mockRestore());
    }
  });
});

describe("ThemeToggle", () => {
  it("shows the choice, cycles it on click and names it for tooltips and assistive technology", async () => {
    fakeSystemScheme(false);
    localStorage.setItem("pelmo-theme", "something else");
    await loadTheme();
    const { ThemeToggle } = await import("./ThemeToggle");
    render(<ThemeToggle />);
    const seen: Array<[string | null, string | null, string | null, string | undefined]> = [];
    for (let i = 0; i < 4; i++) {
      const b = screen.getByRole("button");
      seen.push([
        b.querySelector(".theme-toggle-label")!.textContent,
        b.getAttribute("title"),
        b.getAttribute("aria-label"),
        (b.querySelector(".theme-toggle-icon") as HTMLElement | null)?.dataset.icon,
      ]);
      if (i < 3) act(() => fireEvent.click(b));
    }
    expect(seen).toEqual([
      ["System", "Theme: System (click to change)", "Theme: System. Click to change.", "screen"],
      ["Light", "Theme: Light (click to change)", "Theme: Light. Click to change.", "sun"],
      ["Dark", "Theme: Dark (click to change)", "Theme: Dark. Click to change.", "moon"],
      ["System", "Theme: System (click to change)", "Theme: System. Click to change.", "screen"],
    ]);
    expect(localStorage.getItem("pelmo-theme")).toBeNull();
  });

  it("two toggles on screen stay in step", async () => {
    fakeSystemScheme(false);
    await loadTheme();
    const { ThemeToggle } = await import("./ThemeToggle");
    render(
      <>
        <ThemeToggle />
        <ThemeToggle />
      </>,
    );
    act(() => fireEvent.click(screen.getAllByRole("button")[0]));
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Light", "Light"]);
  });
});
