// The Notifications tab's one row: whether the mention chime plays.
import { Switch } from "../components";
import { useApp } from "../store";
import "./account.css";

export function MentionChimeRow() {
  const on = useApp((s) => s.mentionSound);
  const setMentionSound = useApp((s) => s.setMentionSound);
  return (
    <div className="settings-row toggle-row">
      <span className="toggle-row-text">
        <span className="settings-row-label">Mention chime</span>
        <span className="toggle-row-hint muted">Play a sound when a teammate pings you.</span>
      </span>
      <Switch checked={on} onChange={setMentionSound} ariaLabel="Mention chime" />
    </div>
  );
}
