import "./Switch.css";

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  ariaLabel?: string;
  title?: string;
}

// An on/off switch over a real checkbox, so keyboard and assistive
// technology treat it as one.
export function Switch({ checked, onChange, disabled = false, ariaLabel, title }: SwitchProps) {
  const classes = ["switch", checked ? "on" : "", disabled ? "is-disabled" : ""].filter(Boolean).join(" ");
  return (
    <span className={classes} title={title}>
      <input
        type="checkbox"
        className="switch-input"
        checked={checked}
        disabled={disabled}
        aria-label={ariaLabel}
        onChange={(e) => onChange(e.currentTarget.checked)}
      />
      <span className="switch-track" aria-hidden="true">
        <span className="switch-knob" />
      </span>
    </span>
  );
}
