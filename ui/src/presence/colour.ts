// Colours that come from another client's awareness end up in CSS variables,
// where anything but a plain hex colour (say `url(…)`) would make the page
// fetch from wherever the sender chose. Same rule as the vault presence.
const HEX_COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOUR.test(value);
}

export function hexColourOr(value: unknown, fallback: string): string {
  return isHexColour(value) ? value : fallback;
}
