// The home screen, shown while no vault is open: the recent and remote
// vaults, and the ways to get a vault (new, existing folder, join a team).
import { useEffect, useMemo, useState, type FormEvent, type KeyboardEvent } from "react";
import { createVault, getRecentVaults, getVaultsRoot, peekVaultConfig, pickVault, removeRecentVault, type RecentVault } from "../commands";
import { Spinner, Wordmark } from "../components";
import { SignInDialog } from "../auth";
import { setJoiningWithCode, setRequestedOrgId, useApp } from "../store";
import { useFirstFrameMark } from "../shell/firstFrameMark";
import { usePrefersReducedMotion } from "../shell/reducedMotion";
import { accountAction } from "../shell/storeActions";
import { loadVaultLayoutParts } from "../shell/vaultLayoutParts";
import { parseVaultStamp } from "../shell/vaultStamp";
import { AllVaultsDialog } from "./AllVaultsDialog";
import { buildCards, isSynced, shortPath, VISIBLE_CARDS, type VaultCard } from "./cards";
import { Aurora } from "./Aurora";
import { useFaceSwitch, type FacePhase } from "./faceSwitch";
import { readKnownVaults, readOrgVaults } from "../store/orgMaps";
import { VaultCardRow } from "./VaultCardRow";
import "./home.css";

type SignInPurpose = "open" | "join";

// The landing face and the two forms rise and fall as they come and go; the
// three actions only fade (home.css).
const faceMotionClass = (phase: FacePhase, plain: boolean) =>
  phase === "still" ? "" : ` home-face-${phase}${plain ? " is-plain" : ""}`;

const PREFETCH_AFTER_MS = 2500;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const foreignAccountText = (name: string) =>
  `"${name}" was synced under a different account. Sign in with that account to open it.`;

// The recent list, reloaded when the sign-in state or the organisations
// change, and the stamps of its folders.
function useRecentVaults(): [RecentVault[], (next: RecentVault[]) => void, Record<string, string>] {
  const organizations = useApp((s) => s.organizations);
  const authStatus = useApp((s) => s.authStatus);
  const [recent, setRecent] = useState<RecentVault[]>([]);
  const [stamps, setStamps] = useState<Record<string, string>>({});

  useEffect(() => {
    let live = true;
    getRecentVaults().then(
      (list) => live && Array.isArray(list) && setRecent(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [organizations, authStatus]);

  useEffect(() => {
    let live = true;
    Promise.all(
      recent.map((r) =>
        peekVaultConfig(r.path).then(
          (text) => [r.path, parseVaultStamp(text)?.organizationId ?? null] as const,
          () => [r.path, null] as const,
        ),
      ),
    ).then((pairs) => {
      if (!live) return;
      const map: Record<string, string> = {};
      for (const [path, org] of pairs) if (org !== null) map[path] = org;
      setStamps(map);
    });
    return () => {
      live = false;
    };
  }, [recent]);

  return [recent, setRecent, stamps];
}

export function HomeScreen() {
  const authStatus = useApp((s) => s.authStatus);
  const organizations = useApp((s) => s.organizations);
  const serverUrl = useApp((s) => s.serverUrl);
  const landingVault = useApp((s) => s.landingVault);
  const signedIn = authStatus === "signed-in";
  const reduced = usePrefersReducedMotion();

  const [recent, setRecent, stamps] = useRecentVaults();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [openingKey, setOpeningKey] = useState<string | null>(null);
  const [parent, setParent] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [joinOpen, setJoinOpen] = useState(false);
  const [code, setCode] = useState("");
  const [joinError, setJoinError] = useState<string | null>(null);
  const [allOpen, setAllOpen] = useState(false);
  const [signInFor, setSignInFor] = useState<SignInPurpose | null>(null);

  useFirstFrameMark("corvelle:home-interactive");
  // once the entrance has played, the vault layout's code loads in the background
  useEffect(() => {
    const timer = setTimeout(() => void loadVaultLayoutParts(), PREFETCH_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => () => setJoiningWithCode(false), []);

  const cards = useMemo(
    () =>
      buildCards({
        recent,
        stamps,
        remote: signedIn ? organizations.map((o) => ({ id: o.id, name: o.name })) : readKnownVaults(serverUrl),
        orgVaults: readOrgVaults(),
      }),
    [recent, stamps, organizations, signedIn, serverUrl],
  );

  // Runs one action with the shared busy flag; its failure goes to the message line.
  const act = async (body: () => Promise<void>) => {
    setBusy(true);
    setMessage(null);
    try {
      await body();
    } catch (e) {
      setMessage(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  const openCard = async (card: VaultCard) => {
    setOpeningKey(card.key);
    try {
      if (!isSynced(card)) {
        await act(() => useApp.getState().openLocalVault(card.path!));
        return;
      }
      const target = card.kind === "remote" ? card.orgId! : card.syncedOrgId!;
      if (signedIn && organizations.some((o) => o.id === target)) {
        await act(() => useApp.getState().setActiveOrganization(target));
      } else if (signedIn) {
        setMessage(foreignAccountText(card.name));
        try {
          await accountAction("signOut")();
        } catch (e) {
          console.error("[home] sign-out failed", e);
        }
        setRequestedOrgId(target);
        setSignInFor("open");
      } else {
        setRequestedOrgId(target);
        setSignInFor("open");
      }
    } finally {
      setOpeningKey(null);
    }
  };

  const removeCard = (card: VaultCard) => {
    setRecent(recent.filter((r) => r.path !== card.path));
    removeRecentVault(card.path!).catch(() => {});
  };

  const openExisting = () =>
    act(async () => {
      const info = await pickVault();
      if (info) await useApp.getState().adoptOpenedVault(info);
    });

  const startNewVault = async () => {
    setMessage(null);
    try {
      const root = await getVaultsRoot();
      setName("");
      setParent(root);
    } catch (e) {
      setMessage(messageOf(e));
    }
  };
  const closeNewVault = () => {
    setParent(null);
    setName("");
    setMessage(null);
  };
  const submitNewVault = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (busy || trimmed === "" || parent === null) return;
    void act(async () => {
      const info = await createVault(parent, trimmed);
      await useApp.getState().adoptOpenedVault(info, { seed: true });
    });
  };

  const startJoin = () => {
    setMessage(null);
    setJoinError(null);
    setCode("");
    setJoiningWithCode(true);
    if (signedIn) setJoinOpen(true);
    else setSignInFor("join");
  };
  const cancelJoin = () => {
    setJoiningWithCode(false);
    setJoinOpen(false);
    setCode("");
    setJoinError(null);
    const s = useApp.getState();
    if (s.authStatus === "signed-in" && s.organizations.length === 0) {
      void accountAction("landAfterAuth")().catch((e) => console.error("[home] landing failed", e));
    }
  };
  const submitJoin = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = code.trim();
    if (busy || trimmed === "") return;
    setBusy(true);
    setJoinError(null);
    try {
      await accountAction("joinVault")(trimmed);
      setJoinOpen(false);
      setCode("");
    } catch (err) {
      setJoinError(messageOf(err));
    } finally {
      setBusy(false);
    }
  };

  const closeSignIn = () => {
    const purpose = signInFor;
    setSignInFor(null);
    if (purpose === "join") cancelJoin();
    else setRequestedOrgId(null);
  };
  const signedInFromDialog = () => {
    const purpose = signInFor;
    setSignInFor(null);
    if (purpose === "join") setJoinOpen(true);
  };

  const escapeTo = (close: () => void) => (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const { face, phase } = useFaceSwitch(landingVault ? "landing" : joinOpen ? "join" : parent !== null ? "new" : "actions", reduced);
  const faceClass = (name: string, plain = false) => `${name}${faceMotionClass(phase, plain)}`;
  const now = Date.now();
  const renderCard = (card: VaultCard) => (
    <VaultCardRow
      key={card.key}
      card={card}
      signedIn={signedIn}
      opening={openingKey === card.key}
      busy={busy}
      now={now}
      onOpen={(c) => {
        setAllOpen(false);
        void openCard(c);
      }}
      onRemove={removeCard}
    />
  );

  return (
    <div className="vault-picker">
      <div className="titlebar-drag" data-drag-region="deep" />
      {!reduced && <Aurora />}
      <div className="vault-picker-card">
        <h1 className="product-name">
          <Wordmark />
        </h1>

        <div className="vault-actions">
          {face === "landing" && (
            <div key="landing" className={faceClass("picker-landing")}>
              <Spinner size="sm" tone="accent" />
              <span className="picker-landing-label" role="status">
                Opening your vault…
              </span>
            </div>
          )}
          {face === "join" && (
            <form key="join" className={faceClass("new-vault-form")} onSubmit={submitJoin}>
              <label className="new-vault-label" htmlFor="join-code">
                Enter your team's join code
              </label>
              <input
                id="join-code"
                className="new-vault-input join-code-input"
                autoFocus
                value={code}
                placeholder="K7QX2M9P"
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => setCode(e.target.value.toUpperCase())}
                onKeyDown={escapeTo(cancelJoin)}
              />
              <p className="new-vault-loc">Ask a teammate for it — Vault settings → Members.</p>
              {joinError && <p className="error join-error">{joinError}</p>}
              <div className="new-vault-buttons">
                <button type="button" className="ghost-pill" disabled={busy} onClick={cancelJoin}>
                  Cancel
                </button>
                <button type="submit" className={busy ? "primary sm is-busy" : "primary sm"} disabled={busy || code.trim() === ""}>
                  {busy && <Spinner size="xs" tone="on-accent" />}
                  <span className="async-btn-label">{busy ? "Joining…" : "Join team"}</span>
                </button>
              </div>
            </form>
          )}
          {face === "new" && (
            <form key="new" className={faceClass("new-vault-form")} onSubmit={submitNewVault}>
              <label className="new-vault-label" htmlFor="new-vault-name">
                Name your vault
              </label>
              <input
                id="new-vault-name"
                className="new-vault-input"
                autoFocus
                value={name}
                placeholder="Untitled Vault"
                spellCheck={false}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={escapeTo(closeNewVault)}
              />
              <p className="new-vault-loc">
                in <code title={parent ?? ""}>{shortPath(parent ?? "")}</code>
              </p>
              <div className="new-vault-buttons">
                <button type="button" className="ghost-pill" disabled={busy} onClick={closeNewVault}>
                  Cancel
                </button>
                <button type="submit" className={busy ? "primary sm is-busy" : "primary sm"} disabled={busy || name.trim() === ""}>
                  {busy && <Spinner size="xs" tone="on-accent" />}
                  <span className="async-btn-label">{busy ? "Creating…" : "Create vault"}</span>
                </button>
              </div>
            </form>
          )}
          {face === "actions" && (
            <div key="actions" className={faceClass("vault-primary-actions", true)}>
              <button type="button" className="primary hero" disabled={busy} onClick={startNewVault}>
                New vault
              </button>
              <button type="button" className="ghost-pill lg" disabled={busy} onClick={openExisting}>
                {busy ? (
                  <>
                    <Spinner size="xs" tone="accent" /> Opening…
                  </>
                ) : (
                  "Open existing"
                )}
              </button>
              <button type="button" className="ghost-pill lg" disabled={busy} onClick={startJoin}>
                Join a team
              </button>
            </div>
          )}
          {message && <p className="error">{message}</p>}
        </div>

        {face === "actions" && (
          <>
            {cards.length > 0 && (
              <div className="recent-list">
                <h2 className="recent-heading">Recent vaults</h2>
                <ul className="recent-scroll">{cards.slice(0, VISIBLE_CARDS).map(renderCard)}</ul>
                {cards.length > VISIBLE_CARDS && (
                  <button type="button" className="recent-more" disabled={busy} onClick={() => setAllOpen(true)}>
                    Show all ({cards.length})
                  </button>
                )}
              </div>
            )}
            <p className="hint">
              A vault is any folder of <code>.md</code> files.
            </p>
            {!signedIn && (
              <p className="hint picker-signin">
                Have an account?{" "}
                <button type="button" className="linkish" disabled={busy || authStatus === "unknown"} onClick={() => setSignInFor("open")}>
                  Sign in
                </button>{" "}
                to sync and collaborate.
              </p>
            )}
          </>
        )}
      </div>

      {allOpen && <AllVaultsDialog cards={cards} renderCard={renderCard} onClose={() => setAllOpen(false)} />}
      {signInFor && (
        <SignInDialog
          initialMode={signInFor === "join" ? "sign-up" : "sign-in"}
          onSignedIn={signedInFromDialog}
          onClose={closeSignIn}
        />
      )}
    </div>
  );
}
