import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { placePopover } from "./placePopover";
import "./contextMenu.css";

export interface RoleOption {
  value: string;
  label: string;
  hint?: string;
}

export interface RoleSelectProps {
  value: string;
  options: readonly RoleOption[];
  onSelect: (value: string) => void;
  disabled?: boolean;
  ariaLabel?: string;
  triggerClassName?: string;
  menuClassName?: string;
}

// Unmeasured, the menu waits invisibly in the corner so it can be measured.
const UNPLACED: CSSProperties = { position: "fixed", left: 0, top: 0, visibility: "hidden" };

export function RoleSelect({
  value,
  options,
  onSelect,
  disabled = false,
  ariaLabel,
  triggerClassName,
  menuClassName,
}: RoleSelectProps) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>(UNPLACED);
  const wrapRef = useRef<HTMLSpanElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const current = options.find((o) => o.value === value);

  useLayoutEffect(() => {
    if (!open) return;
    const trigger = triggerRef.current;
    const menu = menuRef.current;
    if (!trigger || !menu) return;
    const t = trigger.getBoundingClientRect();
    const m = menu.getBoundingClientRect();
    const place = placePopover(
      { x: t.right - m.width, y: t.bottom + 6, flipY: t.top - 6 },
      { width: m.width, height: m.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setStyle({ position: "fixed", left: place.left, top: place.top, maxHeight: place.maxHeight });
  }, [open, options.length]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onPointer = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (target && (wrapRef.current?.contains(target) || menuRef.current?.contains(target))) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    window.addEventListener("resize", close);
    // Any scroll anywhere would leave the fixed menu behind its trigger.
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  const toggle = () => {
    if (disabled) return;
    if (!open) setStyle(UNPLACED);
    setOpen(!open);
  };

  const choose = (next: string) => {
    setOpen(false);
    if (next !== value) onSelect(next);
  };

  const menuClasses = ["context-menu", "role-menu", "menu-portal", menuClassName].filter(Boolean).join(" ");

  return (
    // Clicks here (also on the menu, whose React parent this is) stay here.
    <span className="role-select-wrap" ref={wrapRef} onClick={(e) => e.stopPropagation()}>
      <button
        ref={triggerRef}
        type="button"
        className={triggerClassName}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={ariaLabel}
        disabled={disabled}
        onClick={toggle}
      >
        <span className="role-trigger-label">{current ? current.label : value}</span>
        <span className="role-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open &&
        createPortal(
          <div ref={menuRef} role="menu" className={menuClasses} style={style}>
            {options.map((o) => {
              const on = o.value === value;
              return (
                <button
                  key={o.value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={on}
                  className={on ? "menu-item is-on" : "menu-item"}
                  onClick={() => choose(o.value)}
                >
                  <span className="menu-tick" aria-hidden="true">{on ? "✓" : ""}</span>
                  <span className="role-option-label">{o.label}</span>
                  {o.hint && <span className="menu-option-hint">{o.hint}</span>}
                </button>
              );
            })}
          </div>,
          document.body,
        )}
    </span>
  );
}
