import "./Checkmark.css";

export type CheckmarkSize = "xs" | "sm" | "md";

export function Checkmark({ size = "sm" }: { size?: CheckmarkSize }) {
  return (
    <svg
      className={`checkmark checkmark-${size}`}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={3}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M20 6 9 17l-5-5" />
    </svg>
  );
}
