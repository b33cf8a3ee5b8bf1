// The dialog in which the user signs in, creates an account, or continues
// with Google, with the server address at its foot.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Spinner } from "../components";
import "../components/modalBackdrop.css";
import { ConnectionGuide } from "../connection/ConnectionGuide";
import { ServerAddressField } from "../connection/ServerAddressField";
import type { GuideTopic } from "../connection/topics";
import { authSession, isStaleSignIn } from "./AuthSession";
import { setAuthError, useSignInStore } from "./signInStore";
import "./auth.css";

export type SignInMode = "sign-in" | "sign-up";

export interface SignInDialogProps {
  onClose: () => void;
  onSignedIn?: () => void;
  initialMode?: SignInMode;
}

const NO_PASSWORD_HINT =
  "First joined with Google? That account has no password — use “Continue with Google” above.";

function GoogleMark() {
  return (
    <svg className="google-mark" viewBox="0 0 48 48" width="18" height="18" aria-hidden="true">
      <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.2l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z" />
      <path fill="#FBBC05" d="M10.6 28.7c-.5-1.4-.8-3-.8-4.7s.3-3.2.8-4.7l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.8l7.9-6.1z" />
      <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.2-8.5 2.2-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z" />
    </svg>
  );
}

export function SignInDialog({ onClose, onSignedIn, initialMode = "sign-in" }: SignInDialogProps) {
  const serverUrl = useSignInStore((s) => s.serverUrl);
  const authStatus = useSignInStore((s) => s.authStatus);
  const authError = useSignInStore((s) => s.authError);
  const signIn = useSignInStore((s) => s.signIn);
  const signUp = useSignInStore((s) => s.signUp);
  const signInWithGoogle = useSignInStore((s) => s.signInWithGoogle);
  const setServerUrl = useSignInStore((s) => s.setServerUrl);

  const [mode, setMode] = useState<SignInMode>(initialMode);
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [googleOffered, setGoogleOffered] = useState(false);
  const [guideTopic, setGuideTopic] = useState<GuideTopic | null>(null);
  const attempt = useRef(0);
  const shownServer = useRef(serverUrl);
  const shownStatus = useRef(authStatus);

  // Asked again for every server; a late answer is dropped.
  useEffect(() => {
    let live = true;
    setGoogleOffered(false);
    authSession.api.getAuthMethods().then((m) => live && setGoogleOffered(m.google));
    return () => {
      live = false;
    };
  }, [serverUrl]);

  // A Google attempt started on another server shows nothing of its end.
  useEffect(() => {
    if (shownServer.current === serverUrl) return;
    shownServer.current = serverUrl;
    attempt.current++;
    setWaiting(false);
  }, [serverUrl]);

  useEffect(() => {
    if (shownStatus.current === authStatus) return;
    shownStatus.current = authStatus;
    if (authStatus === "signed-in") (onSignedIn ?? onClose)();
  }, [authStatus, onSignedIn, onClose]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  async function submit(e: FormEvent) {
    e.preventDefault();
    setBusy(true);
    try {
      if (mode === "sign-in") await signIn(email.trim(), password);
      else await signUp(name.trim(), email.trim(), password);
      setPassword("");
    } catch {
      // The store has put the failure into authError.
    } finally {
      setBusy(false);
    }
  }

  async function google() {
    const mine = ++attempt.current;
    setAuthError(null);
    setWaiting(true);
    try {
      await signInWithGoogle();
    } catch (e) {
      if (mine === attempt.current && !isStaleSignIn(e)) setAuthError(e instanceof Error ? e.message : String(e));
    }
    if (mine === attempt.current) setWaiting(false);
  }

  // The listener and the waiting command run on until they end by themselves.
  function cancelGoogle() {
    attempt.current++;
    setWaiting(false);
    setAuthError(null);
  }

  const locked = busy || waiting;
  const showHint =
    mode === "sign-in" && googleOffered && authError !== null && /invalid email or password/i.test(authError);

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal auth-dialog" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <header className="modal-header">
          <h2>{mode === "sign-in" ? "Welcome back" : "Create your account"}</h2>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="segmented">
          <button type="button" className={mode === "sign-in" ? "active" : undefined} onClick={() => setMode("sign-in")}>
            Sign in
          </button>
          <button type="button" className={mode === "sign-up" ? "active" : undefined} onClick={() => setMode("sign-up")}>
            Sign up
          </button>
        </div>
        {googleOffered && (
          <div className="oauth-block">
            <button type="button" className="oauth-btn google" disabled={locked} onClick={() => void google()}>
              {waiting ? (
                <>
                  <Spinner size="xs" tone="neutral" />
                  <span>Waiting for your browser…</span>
                </>
              ) : (
                <>
                  <GoogleMark />
                  <span>Continue with Google</span>
                </>
              )}
            </button>
            {waiting && (
              <button type="button" className="link-btn oauth-cancel" onClick={cancelGoogle}>
                Cancel
              </button>
            )}
            <div className="auth-divider">
              <span>or</span>
            </div>
          </div>
        )}
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          {mode === "sign-up" && (
            <label>
              <span>Name</span>
              <input value={name} required autoComplete="name" onChange={(e) => setName(e.target.value)} />
            </label>
          )}
          <label>
            <span>Email</span>
            <input
              type="email"
              value={email}
              required
              autoFocus
              autoComplete="email"
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label>
            <span>Password</span>
            <input
              type="password"
              value={password}
              required
              minLength={8}
              autoComplete={mode === "sign-in" ? "current-password" : "new-password"}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <button type="submit" className="primary" disabled={locked}>
            {mode === "sign-in" ? "Sign in" : "Create account"}
            {busy && <Spinner size="xs" tone="on-accent" />}
          </button>
        </form>
        {authError && <p className="auth-error">{authError}</p>}
        {showHint && <p className="auth-hint muted">{NO_PASSWORD_HINT}</p>}
        <footer className="auth-server">
          <ServerAddressField current={serverUrl} onCommit={setServerUrl} variant="compact" onOpenGuide={setGuideTopic} />
          <button type="button" className="link-btn" onClick={() => setGuideTopic("managed")}>
            How do I connect to a server?
          </button>
        </footer>
        {guideTopic && <ConnectionGuide initialTopic={guideTopic} onClose={() => setGuideTopic(null)} />}
      </div>
    </div>
  );
}
