// The sign-in dialog asked for by a shared-note link while signed out.
import { SignInDialog } from "../auth";
import { clearPendingNoteLink, setRequestedOrgId, useApp } from "../store";
import { accountAction } from "./storeActions";

export function NoteLinkSignInPrompt() {
  const prompt = useApp((s) => s.authPrompt);
  if (prompt !== "note-link") return null;
  const setPrompt = (p: "note-link" | null) => {
    try {
      accountAction("setAuthPrompt")(p);
    } catch {
      useApp.setState({ authPrompt: p });
    }
  };
  return (
    <SignInDialog
      onSignedIn={() => setPrompt(null)}
      onClose={() => {
        clearPendingNoteLink();
        setRequestedOrgId(null);
        setPrompt(null);
      }}
    />
  );
}
