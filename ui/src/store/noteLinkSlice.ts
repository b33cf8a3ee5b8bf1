// Opening a shared-note link.
import { setPendingNoteLink, setRequestedOrgId } from "./linkMemory";
import { isNoteLinkWaitBusy, noteLinkFailureText, parseNoteLink } from "./noteLink";
import type { SliceContext } from "./slice";
import { waitForNotePath } from "./waitForNotePath";

export interface NoteLinkActions {
  openNoteLink(url: string): Promise<void>;
}

export const SIGN_IN_FOR_LINK_TEXT = "Sign in to open this shared note — it will open right after you sign in";
const SLOW_LINK_MS = 1000;

export function noteLinkSlice({ set, get, services }: SliceContext): NoteLinkActions {
  const orgName = (orgId: string) => get().organizations.find((o) => o.id === orgId)?.name;

  return {
    async openNoteLink(url) {
      const link = parseNoteLink(url);
      if (!link) return;

      const status = get().authStatus;
      if (status !== "signed-in") {
        // while the status is still unknown the link waits silently; the
        // landing after the sign-in opens it
        setPendingNoteLink(url);
        setRequestedOrgId(link.orgId);
        if (status === "signed-out") {
          set({ authPrompt: "note-link" });
          services.toast(SIGN_IN_FOR_LINK_TEXT, "neutral");
        }
        return;
      }

      const listed = () => get().organizations.some((o) => o.id === link.orgId);
      if (!listed()) {
        await get().refreshVault();
        if (!listed()) {
          services.toast("That note is in a vault you don't have access to", "error");
          return;
        }
      }

      if (get().session?.activeOrganizationId !== link.orgId) await get().setActiveOrganization(link.orgId);

      const pending = get().pendingVaultFolder;
      if (pending && pending.orgId === link.orgId) {
        setPendingNoteLink(url);
        const name = orgName(link.orgId) ?? pending.orgName;
        services.toast(`Choose a folder for “${name}” — the shared note will open once it's set`, "neutral");
        return;
      }

      let slowToast: string | number | null = null;
      const timer = setTimeout(() => {
        slowToast = services.toast(`Opening shared note — syncing “${orgName(link.orgId) ?? "the vault"}”…`, "neutral");
      }, SLOW_LINK_MS);
      let path: string | null;
      try {
        path = await waitForNotePath(link.docId, {
          pathFor: (docId) => services.sync.registry.pathForDocId(docId),
          isBusy: () => isNoteLinkWaitBusy(get()),
        });
      } finally {
        clearTimeout(timer);
        if (slowToast !== null) services.dismissToast(slowToast);
      }

      if (path) await get().openNoteByPath(path);
      else services.toast(noteLinkFailureText(get()), "error");
    },
  };
}
