// "Currently using": the server address in use and whether somebody is signed in there.
import { useApp } from "../store";

export function ConnectionStatusRow() {
  const serverUrl = useApp((s) => s.serverUrl);
  const authStatus = useApp((s) => s.authStatus);
  const signedIn = authStatus === "signed-in" ? "Signed in" : authStatus === "signed-out" ? "Signed out" : "Checking…";
  return (
    <div className="connection-status-row">
      <span className="muted">Currently using</span> <code>{serverUrl}</code>
      {" · "}
      <span className="connection-auth">{signedIn}</span>
    </div>
  );
}
