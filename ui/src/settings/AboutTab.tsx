// The About tab: the installed version, the place of the update controls,
// the legal notices and, when signed in, signing out.
import type { ReactNode } from "react";
import { LegalView } from "../legal/LegalView";
import { useApp, type AppState } from "../store";
import { UpdateControls } from "../update";
import { CurrentVersionRow } from "./CurrentVersionRow";

export interface AboutTabProps {
  onClose(): void;
  // The update flow's controls, placed under the version when that flow is present.
  updateControls?: ReactNode;
}

type SignOut = () => Promise<void>;

// The store's sign-out action, once the store has one.
const selectSignOut = (s: AppState): SignOut | undefined => (s as AppState & { signOut?: SignOut }).signOut;

export function AboutTab({ onClose, updateControls = <UpdateControls /> }: AboutTabProps) {
  const signedIn = useApp((s) => s.session !== null);
  const signOut = useApp(selectSignOut);

  // The page goes first, so nothing it shows outlives the session.
  const onSignOut = () => {
    onClose();
    signOut?.().catch((e) => console.error("[auth] sign-out failed", e));
  };

  return (
    <div className="about-tab">
      <CurrentVersionRow />
      {updateControls}
      <div className="menu-sep" role="separator" />
      <div className="subhead">Legal</div>
      <LegalView />
      {signedIn && signOut && (
        <>
          <div className="menu-sep" role="separator" />
          <button type="button" className="menu-item danger" onClick={onSignOut}>
            Sign out
          </button>
        </>
      )}
    </div>
  );
}
