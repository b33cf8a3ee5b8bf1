// The full-window settings layout shared by the account and vault settings:
// a header with eyebrow, title and close button, the section navigation and
// the selected section. Escape closes it.
import { useEffect, useRef, type ReactNode } from "react";
import "./settings.css";

export interface SettingsSection {
  id: string;
  label: string;
  icon?: ReactNode;
  // extra class, tooltip and trailing mark of the navigation entry (a locked tab)
  className?: string;
  title?: string;
  trailing?: ReactNode;
}

export interface SettingsLayoutProps {
  eyebrow: string;
  title: string;
  navLabel: string;
  sections: readonly SettingsSection[];
  activeId: string | null;
  onSelect(id: string): void;
  onClose(): void;
  className?: string;
  children?: ReactNode;
}

export function SettingsLayout(props: SettingsLayoutProps) {
  const { eyebrow, title, navLabel, sections, activeId, onSelect, onClose, className, children } = props;
  const active = sections.find((s) => s.id === activeId) ?? null;

  // The latest callback, so the key listener is installed once per opening.
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className={`settings-page${className ? ` ${className}` : ""}`} role="dialog" aria-modal="true" aria-label={eyebrow}>
      <header className="settings-page-header">
        <div className="settings-heading">
          <div className="settings-eyebrow">{eyebrow}</div>
          <h1 className="settings-title">{title}</h1>
        </div>
        <button type="button" className="icon-btn settings-close" aria-label="Close settings" title="Close (Esc)" onClick={onClose}>
          ✕
        </button>
      </header>
      <div className="settings-body">
        <nav className="settings-nav" aria-label={navLabel}>
          <div role="menu" aria-label={navLabel}>
            {sections.map((s) => (
              <button
                key={s.id}
                type="button"
                role="menuitem"
                className={`menu-item settings-nav-item${s.id === activeId ? " active" : ""}${s.className ? ` ${s.className}` : ""}`}
                aria-current={s.id === activeId ? "page" : undefined}
                title={s.title}
                onClick={() => onSelect(s.id)}
              >
                {s.icon}
                <span>{s.label}</span>
                {s.trailing}
              </button>
            ))}
          </div>
        </nav>
        {active && (
          <section className="settings-content" aria-label={active.label}>
            <h2 className="settings-section-title">{active.label}</h2>
            {children}
          </section>
        )}
      </div>
    </div>
  );
}
