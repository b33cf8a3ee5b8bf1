// Every card, synced ones first, when the list has more than fits.
import type { ReactNode } from "react";
import { isSynced, type VaultCard } from "./cards";

export interface AllVaultsDialogProps {
  cards: readonly VaultCard[];
  renderCard: (card: VaultCard) => ReactNode;
  onClose: () => void;
}

export function AllVaultsDialog({ cards, renderCard, onClose }: AllVaultsDialogProps) {
  const synced = cards.filter(isSynced);
  const local = cards.filter((c) => !isSynced(c));
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal vault-list-modal" role="dialog" aria-modal="true" aria-label="All vaults" onClick={(e) => e.stopPropagation()}>
        <div className="modal-header">
          <h2>All vaults ({cards.length})</h2>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="vault-list-scroll">
          {synced.length > 0 && (
            <section>
              <h3 className="vault-list-section">Synced vaults</h3>
              <ul className="recent-scroll">{synced.map(renderCard)}</ul>
            </section>
          )}
          {local.length > 0 && (
            <section>
              <h3 className="vault-list-section">On this device only</h3>
              <ul className="recent-scroll">{local.map(renderCard)}</ul>
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
