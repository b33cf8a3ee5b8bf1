// The small sync status element of the header, the vault settings and the
// connection guide.
import { Checkmark } from "../components/Checkmark";
import { ICONS } from "../components/icons";
import {
  badgeClockRuns,
  isActiveProgress,
  syncBadgeLabel,
  syncBadgeTone,
  syncPercent,
  syncTooltip,
  type SyncBadgeInputs,
} from "./syncBadgeRules";
import { useClock } from "../components/useClock";

export const BADGE_CLOCK_MS = 30_000;

export interface SyncBadgeProps extends SyncBadgeInputs {
  onRetry?: () => void;
}

function BadgeIcon({ tone, pending, percent }: { tone: string; pending: boolean; percent: number | null }) {
  if (tone === "connecting" || (tone === "synced" && pending)) {
    return (
      <span className={percent !== null ? "sync-progress determinate" : "sync-progress"} aria-hidden="true">
        {percent !== null && <span className="sync-progress-fill" style={{ width: `${percent}%` }} />}
      </span>
    );
  }
  if (tone === "read-only") return <span className="sync-lock" aria-hidden="true">{ICONS.lock}</span>;
  if (tone === "synced") return <Checkmark size="xs" />;
  return <span className="sync-dot" aria-hidden="true" />;
}

export function SyncBadge(props: SyncBadgeProps) {
  const { onRetry, ...inputs } = props;
  const now = useClock(BADGE_CLOCK_MS, badgeClockRuns(inputs));
  const tone = syncBadgeTone(inputs);
  const label = syncBadgeLabel(inputs, now);
  const percent = syncPercent(inputs.progress);
  const icon = <BadgeIcon tone={tone} pending={inputs.pending} percent={percent} />;
  if (onRetry && !isActiveProgress(inputs.progress) && inputs.progress?.phase === "error") {
    return (
      <button type="button" className={`sync-badge sync-badge-retry ${tone}`} title="Click to sync now" onClick={onRetry}>
        {icon}
        <span className="sync-label">{label}</span>
        <span className="sync-cta">Sync now</span>
      </button>
    );
  }
  return (
    <span className={`sync-badge ${tone}${inputs.pending ? " pending" : ""}`} title={syncTooltip(inputs.progress)} role="status">
      {icon}
      <span className="sync-label">{label}</span>
    </span>
  );
}
