import "./Spinner.css";

export type SpinnerSize = "xs" | "sm" | "md";
export type SpinnerTone = "inherit" | "accent" | "on-accent" | "neutral";

export interface SpinnerProps {
  size?: SpinnerSize;
  tone?: SpinnerTone;
  className?: string;
}

export function Spinner({ size = "sm", tone = "inherit", className }: SpinnerProps) {
  const classes = ["spinner", `spinner-${size}`, `spinner-${tone}`];
  if (className) classes.push(className);
  return <span className={classes.join(" ")} aria-hidden="true" />;
}
