// The server address the store starts with: the server session's address in
// use. Until the session object exists that is the built-in default address,
// which is also what the session starts with.
import { DEFAULT_SERVER_URL } from "../server";

export function currentServerAddress(): string {
  return DEFAULT_SERVER_URL;
}
