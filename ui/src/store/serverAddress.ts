// The server address the store starts with: the one the server session uses.
// The session module alone, not the sign-in screens (which use the store).
import { authSession } from "../auth/AuthSession";

export function currentServerAddress(): string {
  return authSession.getServerUrl();
}
