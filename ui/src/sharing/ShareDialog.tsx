// Sharing one folder or note with other members of the organisation.
import { useEffect, useState } from "react";
import { Avatar } from "../components";
import type { ResourceType, Share, SharePermission } from "../server";
import { appServices, useApp } from "../store";
import type { Member } from "../store/types";

export interface ShareTarget {
  resourceType: "folder" | "file";
  resourceId: string;
  title: string;
}

export interface ShareApi {
  listShares(resourceType: ResourceType, resourceId: string): Promise<Share[]>;
  createShare(fields: {
    resourceType: ResourceType;
    resourceId: string;
    principalId?: string;
    permission: SharePermission;
  }): Promise<unknown>;
  revokeShare(id: string): Promise<void>;
}

const memberLabel = (m: Member | undefined, fallback: string) => m?.user.name || m?.user.email || fallback;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function ShareDialog({
  target,
  onClose,
  api = appServices.api as unknown as ShareApi,
}: {
  target: ShareTarget;
  onClose: () => void;
  api?: ShareApi;
}) {
  const members = useApp((s) => s.members);
  const me = useApp((s) => s.session?.user.id ?? null);
  const others = members.filter((m) => m.userId !== me);
  const [shares, setShares] = useState<Share[]>([]);
  const [chosen, setChosen] = useState<string>("");
  const [permission, setPermission] = useState<"view" | "edit">("view");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const reload = async () => setShares(await api.listShares(target.resourceType, target.resourceId));

  useEffect(() => {
    void run(reload);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target.resourceType, target.resourceId]);

  const firstOther = others[0]?.userId ?? "";
  useEffect(() => {
    if (!chosen && firstOther) setChosen(firstOther);
  }, [chosen, firstOther]);

  const share = () =>
    run(async () => {
      await api.createShare({ resourceType: target.resourceType, resourceId: target.resourceId, principalId: chosen, permission });
      await reload();
    });
  const revoke = (id: string) =>
    run(async () => {
      await api.revokeShare(id);
      await reload();
    });

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal share-dialog" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <header className="modal-header">
          <h2>
            Share <b>{target.title}</b> ({target.resourceType})
          </h2>
          <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="share-form">
          {others.length === 0 ? (
            <p className="share-empty">No other members</p>
          ) : (
            <select aria-label="Member" value={chosen} onChange={(e) => setChosen(e.target.value)}>
              {others.map((m) => (
                <option key={m.userId} value={m.userId}>
                  {memberLabel(m, m.userId)}
                </option>
              ))}
            </select>
          )}
          <select aria-label="Permission" value={permission} onChange={(e) => setPermission(e.target.value as "view" | "edit")}>
            <option value="view">view</option>
            <option value="edit">edit</option>
          </select>
          <button type="button" className="btn-primary" disabled={busy || !chosen} onClick={() => void share()}>
            Share
          </button>
        </div>
        <h3>People with access</h3>
        {shares.length === 0 ? (
          <p className="share-empty">Not shared with anyone yet.</p>
        ) : (
          <ul className="share-list">
            {shares.map((s) => {
              const principal = String(s.principalId ?? "");
              const label = memberLabel(members.find((m) => m.userId === principal), principal);
              return (
                <li key={s.id} className="share-row">
                  <Avatar label={label} />
                  <span className="share-name">{label}</span>
                  <span className="share-permission">{s.permission}</span>
                  <button type="button" disabled={busy} onClick={() => void revoke(s.id)}>
                    Revoke
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {error && <p className="auth-error">{error}</p>}
      </div>
    </div>
  );
}
