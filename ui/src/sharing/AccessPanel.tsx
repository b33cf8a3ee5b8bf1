// The vault settings' Access tab: the vault's default, every synced folder
// and note with its badge, and the selected item's mode and members.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { Avatar, ICONS, RoleSelect, Spinner } from "../components";
import { errorText, principalTypeOf, type AccessTree, type Json, type ServerClient, type Share } from "../server";
import { appServices, useApp } from "../store";
import {
  accessRowsFromLocal,
  accessRowsFromTree,
  displayName,
  folderRowAt,
  pathsToReveal,
  prepareAccessRows,
  rowByKey,
  visibleAccessRows,
  type AccessRow,
  type SortedAccessRow,
} from "./accessRows";
import {
  aiLevel,
  choiceOptions,
  directLocks,
  directUserDenies,
  itemAccess,
  lockedAncestor,
  lockEntryAt,
  MODE_LABEL,
  MODE_WORD,
  memberChoice,
  memberChoiceSteps,
  memberStatusLine,
  modeChangeSteps,
  myPermission,
  ownLevel,
  indexCovers,
  pathIndexOf,
  privateAncestor,
  privatePaths,
  rowBadge,
  vaultDefaultMode,
  vaultDefaultSteps,
  type AccessMode,
  type AccessStep,
  type MemberChoice,
  type ResolvedAccess,
} from "./accessModel";
import { failureText, runAccessSteps, type AccessCalls } from "./accessChange";
import "./access.css";

export type AccessApi = Pick<
  ServerClient,
  | "listShares"
  | "listVaultShares"
  | "listAccessTree"
  | "resolveAccess"
  | "createShare"
  | "revokeShare"
  | "listMcpConnections"
  | "listMcpOAuthGrants"
>;

// Whether any AI tool can act for the user: a token or a browser grant.
// Unknown (a failed read) counts as connected, so its access is still shown.
async function aiToolConnected(api: AccessApi): Promise<boolean> {
  try {
    const [connections, grants] = await Promise.all([api.listMcpConnections(), api.listMcpOAuthGrants()]);
    return connections.tokens.length > 0 || grants.length > 0;
  } catch {
    return true;
  }
}

const MODES: readonly AccessMode[] = ["open", "readonly", "private"];
const NO_SHARES: Share[] = [];
const NO_ROWS: AccessRow[] = [];

const VAULT_MODE_TEXT: Record<AccessMode, string> = {
  open: "Everyone reads & writes everything.",
  readonly: "Everyone can read everything, not edit.",
  private: "Members see only what they create or you share.",
};

const resolvedOf = (m: Json): ResolvedAccess & { label: string; image: string | null } => {
  const userId = (m.userId ?? m.user_id ?? "") as string;
  return {
    userId,
    role: m.role as string | undefined,
    permission: m.permission as string | undefined,
    denied: m.denied === true,
    capped: m.capped === true,
    label: (m.name as string) || (m.email as string) || userId,
    image: (m.image as string | null | undefined) ?? null,
  };
};

interface ItemState {
  key: string;
  shares: Share[];
  members: Array<ReturnType<typeof resolvedOf>>;
}

type Busy = "vault" | "item" | "member" | null;

export function AccessPanel({ canManage, api = appServices.api as unknown as AccessApi }: { canManage: boolean; api?: AccessApi }) {
  const syncEnabled = useApp((s) => s.syncEnabled);
  const tree = useApp((s) => s.tree);
  const locks = useApp((s) => s.locks);
  const denies = useApp((s) => s.denies);
  const docIdByPath = useApp((s) => s.docIdByPath);
  const members = useApp((s) => s.members);
  const myId = useApp((s) => s.session?.user.id ?? null);
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const registry = appServices.sync.registry;
  const vaultId = syncEnabled ? registry.vaultId : null;

  const [vaultShares, setVaultShares] = useState<Share[]>(NO_SHARES);
  const [aiConnected, setAiConnected] = useState(false);
  const [accessTree, setAccessTree] = useState<AccessTree | null>(null);
  const [vaultLoaded, setVaultLoaded] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [loadingChildren, setLoadingChildren] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const [item, setItem] = useState<ItemState | null>(null);
  const [resolving, setResolving] = useState(false);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selected;

  // the AI row shows only while a tool can act for the user
  useEffect(() => {
    if (!canManage || !vaultId) return;
    let on = true;
    void aiToolConnected(api).then((yes) => on && setAiConnected(yes));
    return () => {
      on = false;
    };
  }, [api, canManage, vaultId]);
  const itemSeq = useRef(0);
  const vaultSeq = useRef(0);
  const busyRef = useRef(false);

  // The vault's shares, which every member may read (its default decides
  // what each row gives them), and the access tree, for managers only; a
  // failure counts as none.
  const loadVault = useCallback(async () => {
    const seq = ++vaultSeq.current;
    if (!vaultId) {
      setVaultShares(NO_SHARES);
      setAccessTree(null);
      setVaultLoaded(true);
      return;
    }
    const [shares, treeAnswer] = await Promise.all([
      orgId ? api.listVaultShares(orgId).catch(() => NO_SHARES) : Promise.resolve(NO_SHARES),
      canManage ? api.listAccessTree(vaultId).catch(() => null) : Promise.resolve(null),
    ]);
    if (!live.current || seq !== vaultSeq.current) return;
    // the rows show in the frame the answer arrives in, not a task later
    flushSync(() => {
      setVaultShares(shares);
      setAccessTree(treeAnswer);
      setVaultLoaded(true);
    });
  }, [api, canManage, orgId, vaultId]);

  // started before the first paint, so the answer can make it in the same frame
  useLayoutEffect(() => {
    void loadVault();
  }, [loadVault]);

  // Rows, lock entries and private paths, recomputed only when their inputs change.
  // The access tree is the source when it came; the local tree is walked
  // only without it, or for team denies on ids the access tree lacks (a
  // private folder leaves even the owner's access tree). A manager's rows
  // wait for the access tree's answer.
  const treeRows = useMemo(() => (accessTree ? accessRowsFromTree(accessTree) : null), [accessTree]);
  const teamDenies = useMemo(() => denies.filter((d) => principalTypeOf(d) === "org"), [denies]);
  const treeCoversDenies = useMemo(
    () => (treeRows ? indexCovers(pathIndexOf([treeRows], teamDenies), teamDenies) : false),
    [treeRows, teamDenies],
  );
  const needLocal = vaultId !== null && (treeRows ? !treeCoversDenies : vaultLoaded || !canManage);
  const localRows = useMemo(
    () => (needLocal ? accessRowsFromLocal(tree, registry) : NO_ROWS),
    // the registry's folder ids and documents move with the published path map
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [needLocal, tree, registry, docIdByPath],
  );
  const rows = treeRows ?? localRows;
  const prepared = useMemo(() => prepareAccessRows(rows), [rows]);
  const shown = useMemo(() => visibleAccessRows(prepared, expanded), [prepared, expanded]);
  const direct = useMemo(() => directLocks(pathIndexOf([rows, localRows], locks), locks), [rows, localRows, locks]);
  const privates = useMemo(() => privatePaths(pathIndexOf([rows, localRows], teamDenies), teamDenies), [rows, localRows, teamDenies]);
  const userDenies = useMemo(() => denies.filter((d) => principalTypeOf(d) !== "org"), [denies]);
  const hidden = useMemo(() => directUserDenies(pathIndexOf([rows, localRows], userDenies), userDenies), [rows, localRows, userDenies]);
  const vaultDefault = useMemo(() => vaultDefaultMode(vaultShares), [vaultShares]);

  const selectedRow = selected ? rowByKey(prepared, selected) : null;

  // The selected item's shares and resolved members; an answer for an item
  // left meanwhile, or overtaken by a newer read, is dropped.
  const loadItem = useCallback(
    async (row: Pick<SortedAccessRow, "key" | "kind" | "id">) => {
      const seq = ++itemSeq.current;
      setResolving(true);
      try {
        const [shares, resolved] = await Promise.all([api.listShares(row.kind, row.id), api.resolveAccess(row.kind, row.id)]);
        if (!live.current || seq !== itemSeq.current || selectedRef.current !== row.key) return;
        setItem({ key: row.key, shares, members: resolved.members.map(resolvedOf) });
      } catch (e) {
        if (!live.current || seq !== itemSeq.current || selectedRef.current !== row.key) return;
        setError(errorText(e));
      } finally {
        if (live.current && seq === itemSeq.current) setResolving(false);
      }
    },
    [api],
  );

  const select = (row: SortedAccessRow) => {
    if (selectedRef.current === row.key) return;
    selectedRef.current = row.key;
    setSelected(row.key);
    setItem(null);
    void loadItem(row);
  };

  const toggle = (row: SortedAccessRow) => {
    const open = expanded.has(row.path);
    const next = new Set(expanded);
    if (open) next.delete(row.path);
    else next.add(row.path);
    setExpanded(next);
    if (!open && row.hasChildren === null && !accessTree && !loadingChildren.has(row.path)) {
      setLoadingChildren((s) => new Set(s).add(row.path));
      void useApp
        .getState()
        .loadChildren(row.path)
        .catch(() => {})
        .finally(() => {
          if (!live.current) return;
          setLoadingChildren((s) => {
            const left = new Set(s);
            left.delete(row.path);
            return left;
          });
        });
    }
  };

  const reveal = (path: string) => {
    const target = folderRowAt(prepared, path);
    if (!target) return;
    setExpanded((s) => new Set([...s, ...pathsToReveal(path)]));
    select(target);
  };

  const calls: AccessCalls = {
    create: (fields) => api.createShare(fields) as Promise<{ id: string }>,
    revoke: (shareId) => api.revokeShare(shareId),
  };

  // One change at a time. After it, failed or not, the locks, the vault's
  // shares, the access tree and the item are read again, so the tab never
  // shows a mode the server no longer holds (a removed deny, say).
  const change = async (kind: Exclude<Busy, null>, steps: AccessStep[]) => {
    if (busyRef.current || steps.length === 0) return;
    busyRef.current = true;
    setBusy(kind);
    setError(null);
    const outcome = await runAccessSteps(steps, calls);
    if (!outcome.ok && live.current) setError(failureText(outcome, errorText(outcome.error)));
    try {
      const row = selectedRef.current ? rowByKey(prepared, selectedRef.current) : null;
      await Promise.all([useApp.getState().refreshLocks(), loadVault(), row ? loadItem(row) : null]);
    } finally {
      busyRef.current = false;
      if (live.current) setBusy(null);
    }
  };

  if (!syncEnabled || !vaultId) {
    return (
      <div className="access-panel">
        <p className="settings-hint">Access needs sync — sign in and connect this folder to a vault first.</p>
      </div>
    );
  }

  const itemShares = item && item.key === selected ? item.shares : null;
  const access =
    selectedRow && itemShares
      ? itemAccess({ path: selectedRow.path, shares: itemShares, direct, privates, vaultDefault })
      : null;

  return (
    <div className="access-panel">
      <p className="access-intro">
        Choose what the team can reach. Set the whole vault below, then override any folder or note — <b>Shared</b> (read &amp;
        write), <b>Read-only</b>, or <b>Private</b> (nobody until you name them — you included). Folder settings flow down to
        everything inside.
      </p>

      {canManage && orgId && (
        <section className="access-default">
          <h4>
            This vault, by default
            {busy === "vault" && (
              <span className="access-applying">
                {" Applying…"} <Spinner size="xs" />
              </span>
            )}
          </h4>
          <div className="access-modes">
            {MODES.map((m) => (
              <button
                key={m}
                type="button"
                className={`access-mode${vaultDefault === m ? " active" : ""}`}
                disabled={busy !== null}
                aria-pressed={vaultDefault === m}
                onClick={() => void change("vault", vaultDefaultSteps(orgId, vaultShares, m))}
              >
                <span className="access-mode-label">{MODE_LABEL[m]}</span>
                <span className="access-mode-text">{VAULT_MODE_TEXT[m]}</span>
              </button>
            ))}
          </div>
        </section>
      )}

      {error && (
        <p className="access-error" role="alert">
          {error}
        </p>
      )}

      <div className="access-body">
        <section className="access-list">
          <h4>Your vault</h4>
          {shown.length === 0 ? (
            (vaultLoaded || !canManage) && <p className="settings-hint">Nothing synced yet.</p>
          ) : (
            <ul className="access-rows">
              {shown.map((row) => (
                <AccessListRow
                  key={row.key}
                  row={row}
                  selected={row.key === selected}
                  open={expanded.has(row.path)}
                  loading={loadingChildren.has(row.path)}
                  isPrivate={privates.has(row.path) || privateAncestor(privates, row.path) !== null}
                  capped={lockEntryAt(direct, row.path)}
                  hidden={lockEntryAt(hidden, row.path)}
                  allMembers={members}
                  vaultDefault={vaultDefault}
                  onSelect={select}
                  onToggle={toggle}
                />
              ))}
            </ul>
          )}
        </section>

        <section className="access-detail">
          {!selectedRow ? (
            <p className="settings-hint">Select a folder or note to see who can reach it — and change it.</p>
          ) : (
            <ItemDetail
              row={selectedRow}
              access={access}
              anyLockAbove={lockedAncestor(direct, selectedRow.path, false)}
              ownLock={direct.has(selectedRow.path)}
              vaultDefault={vaultDefault}
              canManage={canManage}
              busy={busy}
              resolving={resolving}
              members={item && item.key === selected ? item.members : null}
              myId={myId}
              aiConnected={aiConnected}
              onReveal={reveal}
              onMode={(m) => {
                if (!access || !itemShares || m === access.mode) return;
                void change("item", modeChangeSteps(selectedRow, itemShares, m, vaultDefault));
              }}
              onMember={(userId, choice) => {
                if (!itemShares) return;
                void change("member", memberChoiceSteps(selectedRow, itemShares, userId, choice));
              }}
              choiceOf={(userId) => (itemShares ? memberChoice(itemShares, userId) : "default")}
            />
          )}
        </section>
      </div>
    </div>
  );
}

function AccessListRow({
  row,
  selected,
  open,
  loading,
  isPrivate,
  capped,
  hidden,
  allMembers,
  vaultDefault,
  onSelect,
  onToggle,
}: {
  row: SortedAccessRow;
  selected: boolean;
  open: boolean;
  loading: boolean;
  isPrivate: boolean;
  capped: { org: boolean; users: string[] } | undefined;
  hidden: { org: boolean; users: string[] } | undefined;
  allMembers: ReadonlyArray<{ userId: string; user: { name: string; email: string } }>;
  vaultDefault: AccessMode;
  onSelect(row: SortedAccessRow): void;
  onToggle(row: SortedAccessRow): void;
}) {
  const badge = rowBadge(isPrivate, capped, vaultDefault, hidden);
  const cappedWho = capped && !isPrivate ? (capped.org ? allMembers.map((m) => m.userId) : capped.users) : [];
  const who = [...new Set([...(isPrivate ? [] : hidden?.users ?? []), ...cappedWho])].slice(0, 3);
  const label = (id: string) => {
    const m = allMembers.find((x) => x.userId === id);
    return m?.user.name || m?.user.email || id;
  };
  return (
    <li
      className={`access-row${selected ? " is-selected" : ""}`}
      style={{ paddingLeft: 10 + 16 * row.depth }}
      data-access-path={row.path}
      aria-selected={selected}
      onClick={() => onSelect(row)}
    >
      {row.expandable ? (
        <button
          type="button"
          className={`access-twisty${open ? " is-open" : ""}`}
          aria-label={`${open ? "Collapse" : "Expand"} ${row.name}`}
          aria-expanded={open}
          onClick={(e) => {
            e.stopPropagation();
            onToggle(row);
          }}
        >
          {loading ? <Spinner size="xs" /> : ICONS.chevron}
        </button>
      ) : (
        <span className="access-twisty-space" />
      )}
      <span className="access-glyph">{row.kind === "folder" ? ICONS.folder : ICONS.note}</span>
      <span className="access-name">{row.name}</span>
      {who.length > 0 && (
        <span className="access-avatars" title={who.map(label).join(", ")}>
          {who.map((id) => (
            <Avatar key={id} label={label(id)} />
          ))}
        </span>
      )}
      <span className={`access-badge ${badge.cls}`}>
        {ICONS[badge.icon]}
        {badge.text}
      </span>
    </li>
  );
}

function ItemDetail({
  row,
  access,
  anyLockAbove,
  ownLock,
  vaultDefault,
  canManage,
  busy,
  resolving,
  members,
  myId,
  aiConnected,
  onReveal,
  onMode,
  onMember,
  choiceOf,
}: {
  row: SortedAccessRow;
  access: ReturnType<typeof itemAccess> | null;
  anyLockAbove: string | null;
  ownLock: boolean;
  vaultDefault: AccessMode;
  canManage: boolean;
  busy: Busy;
  resolving: boolean;
  members: Array<ReturnType<typeof resolvedOf>> | null;
  myId: string | null;
  aiConnected: boolean;
  onReveal(path: string): void;
  onMode(mode: AccessMode): void;
  onMember(userId: string, choice: MemberChoice): void;
  choiceOf(userId: string): MemberChoice;
}) {
  const noun = row.kind === "folder" ? "folder" : "note";
  const parents = row.path.split("/").slice(0, -1);
  const nameOf = (path: string) => displayName({ kind: "folder", path });
  const openButton = (path: string) => (
    <button type="button" className="link-button access-open-ancestor" onClick={() => onReveal(path)}>
      Open {nameOf(path)} ›
    </button>
  );

  let banner: ReactNode = null;
  if (anyLockAbove && !ownLock) {
    banner = (
      <>
        Access is managed by <b>{nameOf(anyLockAbove)}</b> — this {noun} is read-only. {openButton(anyLockAbove)}
      </>
    );
  } else if (access?.privateBy) {
    banner = (
      <>
        <b>{nameOf(access.privateBy)}</b> is private, so this {noun} is too — the team can't reach it. {openButton(access.privateBy)}
      </>
    );
  } else if (access?.mode === "readonly") {
    banner = (
      <>
        <b>Read-only caps everyone</b> — vault admins included. Only someone who manages access can lift it.
      </>
    );
  }

  const locked = !canManage || !access || access.managedBy !== null || access.privateBy !== null || busy !== null;
  const modeText: Record<AccessMode, string> = {
    open: "The whole team can read & write.",
    readonly: "The team can read, not edit. Claude reads only.",
    private: access?.privateByDefault
      ? "Vault default: members you add below. Owners & admins keep access."
      : "Nobody reaches it — including you — until you add them below.",
  };

  const others = (members ?? []).filter((m) => m.role !== "owner");
  const mine = members ? myPermission(members, myId) : "edit";
  const ai = aiLevel(mine);

  return (
    <div className="access-item">
      {parents.length > 0 && <div className="access-crumbs">{parents.join(" / ")} ›</div>}
      <h4 className="access-item-title">
        <span className="access-glyph">{row.kind === "folder" ? ICONS.folder : ICONS.note}</span>
        {row.name}
      </h4>
      {banner && <p className="access-banner">{banner}</p>}

      <h5>
        {row.kind === "folder" ? "Access for this folder & everything inside" : "Access mode"}
        {busy === "item" && " Applying…"}
      </h5>
      <div className="access-modes">
        {MODES.map((m) => (
          <button
            key={m}
            type="button"
            className={`access-mode${access?.mode === m ? " active" : ""}`}
            aria-pressed={access?.mode === m}
            disabled={locked}
            onClick={() => onMode(m)}
          >
            <span className="access-mode-label">{MODE_LABEL[m]}</span>
            <span className="access-mode-text">{modeText[m]}</span>
          </button>
        ))}
      </div>
      {access?.privateByDefault && (
        <p className="access-note">
          Private because this vault is <b>Private</b> by default. Members reach this {noun} only if you add them below (and keep the
          notes they created themselves); owners and admins keep full access.
        </p>
      )}
      {access?.ownDeny && (
        <p className="access-note">
          Nobody reaches this {noun}
          {vaultDefault !== "private" && (
            <>
              {" "}— the vault being <b>{MODE_WORD[vaultDefault]}</b> doesn't override it
            </>
          )}
          . Not the team, not vault admins, and not you: add someone below by name to give them access, yourself included.{" "}
          <b>Your local files are untouched</b> — this stops the {noun} syncing and takes it out of every teammate's vault, but never
          deletes anything off a disk.
        </p>
      )}

      <h5>
        Who can access
        {resolving && " Resolving…"}
      </h5>
      {!canManage ? (
        <p className="settings-hint">Only owners and admins can view and manage access.</p>
      ) : (
        <ul className="access-members">
          {aiConnected && (
          <li className="access-member access-ai">
            <span className="access-ai-mark">{ICONS.spark}</span>
            <span className="access-member-text">
              <span className="access-member-name">
                Claude <span className="access-tag">AI · MCP</span>
              </span>
              <span className="access-member-status">acts with your access · Private will blind it</span>
            </span>
            <span className={`access-level ${ai.cls}`}>{ai.text}</span>
          </li>
          )}
          {(members ?? []).map((m) => {
            const isMe = m.userId === myId;
            const choice = choiceOf(m.userId);
            const own = ownLevel(m.permission ?? "edit");
            return (
              <li key={m.userId} className="access-member">
                <Avatar label={m.label} image={m.image} />
                <span className="access-member-text">
                  <span className="access-member-name">
                    {m.label}
                    {isMe && " (you)"}
                  </span>
                  <span className="access-member-status">{memberStatusLine(m, choice, isMe)}</span>
                </span>
                {isMe ? (
                  <span className={`access-level ${own.cls}`}>{own.text}</span>
                ) : (
                  <RoleSelect
                    value={choice}
                    options={choiceOptions(access?.mode === "readonly")}
                    ariaLabel={`Access for ${m.label}`}
                    disabled={busy !== null}
                    triggerClassName="access-choice"
                    onSelect={(v) => onMember(m.userId, v as MemberChoice)}
                  />
                )}
              </li>
            );
          })}
          {members && others.length === 0 && (
            <li className="access-only-you settings-hint">
              You're the only member. Invite teammates in <b>Members</b>, then each one gets a per-person control here —{" "}
              <b>Can edit</b>, <b>Can view</b>, or <b>Private</b> — so you can lock this {noun} for some people while others keep
              editing.
            </li>
          )}
        </ul>
      )}
    </div>
  );
}
