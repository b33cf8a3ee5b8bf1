// The server address the store starts with: the one the server session uses.
import { authSession } from "../auth";

export function currentServerAddress(): string {
  return authSession.getServerUrl();
}
