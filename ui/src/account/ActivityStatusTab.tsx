// The Activity status tab: the presence status teammates see.
import { useApp } from "../store";
import { ACTIVITY_STATUSES } from "./activityStatuses";
import "./account.css";

export function ActivityStatusTab() {
  const current = useApp((s) => s.activityStatus);
  const setActivityStatus = useApp((s) => s.setActivityStatus);
  return (
    <div className="status-tab">
      <p className="muted">Your status shows next to your cursor for teammates working in the same note.</p>
      <div role="radiogroup" aria-label="Activity status" className="status-list">
        {ACTIVITY_STATUSES.map((s) => (
          <button
            key={s.id}
            type="button"
            role="radio"
            aria-checked={s.id === current}
            className={s.id === current ? "status-item is-on" : "status-item"}
            onClick={() => setActivityStatus(s.id)}
          >
            <span className={`status-dot ${s.id}`} aria-hidden="true" />
            <span className="status-text">
              <span className="status-label">{s.label}</span>
              <span className="status-hint muted">{s.hint}</span>
            </span>
            <span className="status-check" aria-hidden="true">
              {s.id === current ? "✓" : ""}
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
