// One card of the vault list.
import { Spinner } from "../components";
import { badgeOf, cardTime, isSynced, pathLine, type VaultCard } from "./cards";

export interface VaultCardRowProps {
  card: VaultCard;
  signedIn: boolean;
  opening: boolean;
  busy: boolean;
  now: number;
  onOpen: (card: VaultCard) => void;
  onRemove: (card: VaultCard) => void;
}

export function VaultCardRow({ card, signedIn, opening, busy, now, onOpen, onRemove }: VaultCardRowProps) {
  const badge = badgeOf(card);
  const local = card.kind === "local";
  const classes = ["recent-card"];
  if (local) classes.push("removable");
  if (opening) classes.push("is-opening");
  if (isSynced(card)) classes.push("is-synced");
  return (
    <li className={classes.join(" ")}>
      <button type="button" className="recent-open" title={card.path ?? card.name} disabled={busy} onClick={() => onOpen(card)}>
        <span className="recent-name">{card.name}</span>
        <span className="recent-meta recent-badge">
          {opening ? (
            <Spinner size="xs" tone="accent" />
          ) : (
            <>
              {local && (card.openedAt ?? 0) > 0 && <span className="recent-time">{cardTime(card.openedAt!, now)}</span>}
              <span className={badge.className}>{badge.text}</span>
            </>
          )}
        </span>
        <span className="recent-path">{pathLine(card, signedIn, opening)}</span>
      </button>
      {local && (
        <button
          type="button"
          className="recent-remove"
          aria-label={`Remove ${card.name} from recents`}
          title="Remove from recents"
          disabled={busy}
          onClick={() => onRemove(card)}
        >
          ×
        </button>
      )}
    </li>
  );
}
