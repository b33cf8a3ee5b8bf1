// What the server address field makes of the typed text, before any check
// goes out on the network.
import { checkServerUrl, serverUrlProblemText, type ServerUrlCheck } from "../commands";
import { noteSyncUrl, vaultSyncUrl } from "../server";

export type SocketChannel = "editing" | "vault";

export interface SocketAddress {
  channel: SocketChannel;
  label: string;
  url: string;
}

export interface AddressReview {
  parse: ServerUrlCheck;
  rejectMessage: string | null;
  offerHttpsFix: boolean;
  canSave: boolean;
  wsUrls: SocketAddress[];
}

export const CHANNEL_LABELS: Record<SocketChannel, string> = { editing: "Live editing", vault: "Background sync" };

export function socketAddresses(url: string): SocketAddress[] {
  return [
    { channel: "editing", label: CHANNEL_LABELS.editing, url: noteSyncUrl(url) },
    { channel: "vault", label: CHANNEL_LABELS.vault, url: vaultSyncUrl(url) },
  ];
}

export function reviewServerAddress(typed: string, current: string): AddressReview {
  const parse = checkServerUrl(typed);
  if (!parse.ok) {
    return {
      parse,
      rejectMessage: serverUrlProblemText(parse.reason),
      offerHttpsFix: parse.reason.code === "no-scheme",
      canSave: false,
      wsUrls: [],
    };
  }
  // The current address goes through the same check, so letter case and
  // trailing "/" make no difference.
  const now = checkServerUrl(current);
  const currentUrl = now.ok ? now.value.url : current;
  return {
    parse,
    rejectMessage: null,
    offerHttpsFix: false,
    canSave: parse.value.url !== currentUrl,
    wsUrls: socketAddresses(parse.value.url),
  };
}

export const withHttps = (typed: string) => `https://${typed.trim()}`;
