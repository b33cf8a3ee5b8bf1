import type { ReactElement, SVGProps } from "react";
import { LineIcon } from "./LineIcon";

export type IconName = "folder" | "note" | "open" | "lock" | "shield" | "chevron" | "spark";

function Stroked({ width, children }: { width: number; children: SVGProps<SVGSVGElement>["children"] }) {
  // sized in the text's em, so an icon never draws at no size where no
  // style sizes it; a style may still set its own
  return (
    <LineIcon size="1em" strokeWidth={width}>
      {children}
    </LineIcon>
  );
}

// The app's line icons, drawn in the current text colour.
export const ICONS: Readonly<Record<IconName, ReactElement>> = {
  folder: (
    <Stroked width={1.8}>
      <path d="M3 7a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
    </Stroked>
  ),
  note: (
    <Stroked width={1.8}>
      <path d="M7 3h7l5 5v13a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
      <path d="M14 3v5h5" />
    </Stroked>
  ),
  open: (
    <Stroked width={2}>
      <rect x={4} y={11} width={16} height={10} rx={2} />
      <path d="M7 11V7a5 5 0 0 1 9.9-1" />
    </Stroked>
  ),
  lock: (
    <Stroked width={2}>
      <rect x={4} y={11} width={16} height={10} rx={2} />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </Stroked>
  ),
  shield: (
    <Stroked width={2}>
      <path d="M12 3l7 3v6c0 4.5-3 7.5-7 9-4-1.5-7-4.5-7-9V6z" />
    </Stroked>
  ),
  chevron: (
    <Stroked width={2.4}>
      <path d="M9 6l6 6-6 6" />
    </Stroked>
  ),
  spark: (
    <svg viewBox="0 0 24 24" width="1em" height="1em" fill="currentColor" stroke="none" aria-hidden="true">
      <path d="M12 2l1.9 5.6L19.5 9l-4.4 3.2L16.7 18 12 14.7 7.3 18l1.6-5.8L4.5 9l5.6-1.4z" />
    </svg>
  ),
};
