// The eight colours an item can be tinted with, in menu order.
export interface PaletteColor {
  id: string;
  label: string;
  value: string;
}

export const PALETTE: readonly PaletteColor[] = [
  { id: "violet", label: "Violet", value: "#7c5cff" },
  { id: "blue", label: "Blue", value: "#2f7de1" },
  { id: "teal", label: "Teal", value: "#0d9488" },
  { id: "green", label: "Green", value: "#3f9d54" },
  { id: "amber", label: "Amber", value: "#d99114" },
  { id: "orange", label: "Orange", value: "#e0702f" },
  { id: "rose", label: "Rose", value: "#d94f77" },
  { id: "slate", label: "Slate", value: "#64748b" },
];

export const colorValue = (id: string | undefined): string | null => PALETTE.find((c) => c.id === id)?.value ?? null;

export const SORT_MODES = [
  { id: "recent", label: "Recently modified", hint: "Newest notes first" },
  { id: "name", label: "Name (A–Z)", hint: "Alphabetical" },
] as const;

export const sortLabel = (mode: string) => SORT_MODES.find((m) => m.id === mode)?.label ?? SORT_MODES[0].label;
