// The graph's settings in local storage, with the move from the older key.
export type ColorMode = "folder" | "degree" | "uniform";

export interface GraphSettings {
  scope: "global" | "local";
  localDepth: number;
  charge: number;
  linkDistance: number;
  linkStrength: number;
  gravity: number;
  nodeSize: number;
  edgeThickness: number;
  labelScale: number;
  colorMode: ColorMode;
  search: string;
  minDegree: number;
  hideOrphans: boolean;
}

export const GRAPH_SETTINGS_KEY = "context.graph.settings.v6";
export const OLD_GRAPH_SETTINGS_KEY = "context.graph.settings.v5";

export const DEFAULT_GRAPH_SETTINGS: Readonly<GraphSettings> = Object.freeze({
  scope: "global",
  localDepth: 1,
  charge: -10.8,
  linkDistance: 337,
  linkStrength: 0.44,
  gravity: 0.21,
  nodeSize: 0.4,
  edgeThickness: 1.3,
  labelScale: 0.25,
  colorMode: "folder",
  search: "",
  minDegree: 1,
  hideOrphans: true,
});

export type SliderKey = "charge" | "linkDistance" | "linkStrength" | "gravity" | "nodeSize" | "edgeThickness" | "labelScale" | "minDegree";

export interface SliderControl {
  key: SliderKey;
  label: string;
  min: number;
  max: number;
  step: number;
}

export const FORCE_SLIDERS: readonly SliderControl[] = [
  { key: "charge", label: "Repulsion", min: -1500, max: -1, step: 0.2 },
  { key: "linkDistance", label: "Link distance", min: 1, max: 400, step: 0.5 },
  { key: "linkStrength", label: "Link force", min: 0, max: 1, step: 0.02 },
  { key: "gravity", label: "Gravity", min: 0, max: 1, step: 0.01 },
];
export const APPEARANCE_SLIDERS: readonly SliderControl[] = [
  { key: "nodeSize", label: "Node size", min: 0.4, max: 4, step: 0.1 },
  { key: "edgeThickness", label: "Edge width", min: 0.4, max: 4, step: 0.1 },
  { key: "labelScale", label: "Labels", min: 0, max: 2, step: 0.05 },
];
export const MIN_DEGREE_SLIDER: SliderControl = { key: "minDegree", label: "Min links", min: 0, max: 20, step: 1 };

// Whole numbers for a whole step, two decimals below 0.1, else one.
export function formatSliderValue(value: number, step: number): string {
  if (Number.isInteger(step)) return String(Math.round(value));
  return value.toFixed(step < 0.1 ? 2 : 1);
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function loadGraphSettings(storage: Store = localStorage): GraphSettings {
  try {
    let raw = storage.getItem(GRAPH_SETTINGS_KEY);
    let stored: Record<string, unknown> | null = raw === null ? null : JSON.parse(raw);
    if (raw === null) {
      raw = storage.getItem(OLD_GRAPH_SETTINGS_KEY);
      if (raw !== null) {
        const old = JSON.parse(raw) as Record<string, unknown>;
        delete old.colorMode;
        storage.setItem(GRAPH_SETTINGS_KEY, JSON.stringify(old));
        storage.removeItem(OLD_GRAPH_SETTINGS_KEY);
        stored = old;
      }
    }
    const base = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
    return { ...DEFAULT_GRAPH_SETTINGS, ...(base as Partial<GraphSettings>), scope: "global" };
  } catch {
    return { ...DEFAULT_GRAPH_SETTINGS };
  }
}

export function saveGraphSettings(settings: GraphSettings, storage: Store = localStorage): void {
  try {
    storage.setItem(GRAPH_SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // a full or refused storage keeps the settings for this opening only
  }
}

export type SettingsEffect = "rebuild" | "forces" | "recolor" | "redraw";

export function settingsEffect(key: keyof GraphSettings): SettingsEffect {
  if (key === "minDegree" || key === "hideOrphans") return "rebuild";
  if (key === "charge" || key === "linkDistance" || key === "linkStrength" || key === "gravity") return "forces";
  if (key === "colorMode") return "recolor";
  return "redraw";
}
