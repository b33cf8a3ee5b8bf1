import type { ComponentPropsWithRef, ReactNode } from "react";
import { Checkmark } from "./Checkmark";
import { Spinner, type SpinnerTone } from "./Spinner";
import { useAsyncAction } from "./useAsyncAction";
import "./AsyncButton.css";

export interface AsyncButtonProps extends Omit<ComponentPropsWithRef<"button">, "onClick" | "children"> {
  onClick: () => unknown;
  children?: ReactNode;
  confirm?: boolean;
  spinnerTone?: SpinnerTone;
  replaceLabel?: boolean;
}

// A button that runs its action once at a time, shows a spinner only when the
// action is slow, and a checkmark after success when asked to. Failures are
// swallowed: the caller reports them its own way.
export function AsyncButton({
  onClick,
  children,
  confirm = false,
  spinnerTone,
  replaceLabel = false,
  disabled,
  className,
  ref,
  ...rest
}: AsyncButtonProps) {
  const { run, pending, showPending, done } = useAsyncAction(async () => {
    await onClick();
  }, { confirm, swallow: true });

  const given = className ?? "";
  const classes = ["async-btn", given, showPending ? "is-busy" : "", done ? "is-done" : ""]
    .filter(Boolean)
    .join(" ");
  const tone: SpinnerTone = spinnerTone ?? (/\bprimary\b/.test(given) ? "on-accent" : "inherit");
  const hideLabel = replaceLabel && (showPending || done);

  return (
    <button
      {...rest}
      ref={ref}
      className={classes}
      disabled={Boolean(disabled) || pending}
      aria-busy={pending || undefined}
      onClick={() => void run()}
    >
      {!hideLabel && <span className="async-btn-label">{children}</span>}
      {showPending && <Spinner size="xs" tone={tone} />}
      {done && <Checkmark size="xs" />}
    </button>
  );
}
