// A 24 x 24 line icon stroked in the current text colour: the one frame the
// app's icon sets draw their paths in.
import type { ReactNode } from "react";

export interface LineIconProps {
  children: ReactNode;
  className?: string;
  // width and height; left to the style when absent
  size?: number | string;
  strokeWidth?: number;
}

export function LineIcon({ children, className, size, strokeWidth = 2 }: LineIconProps) {
  return (
    <svg
      className={className}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}
