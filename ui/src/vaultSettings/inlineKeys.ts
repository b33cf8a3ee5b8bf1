import type { KeyboardEvent } from "react";

// Enter submits and Escape closes an inline field; the Escape is claimed so
// the settings page around it stays open.
export const inlineKeys = (enter: () => void, escape: () => void) => (e: KeyboardEvent) => {
  if (e.key === "Enter") {
    e.preventDefault();
    enter();
  } else if (e.key === "Escape") {
    e.preventDefault();
    escape();
  }
};
