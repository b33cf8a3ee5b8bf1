// The team-server double for a suite whose instances sign in: started only
// when it is installed and the run has a private keyring session (a session's
// token lives in the OS keyring, so no sign-in works without one); otherwise
// the suite's check says why it did not run.
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const doubleDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../testserver");

// The running double, its state and the environment that gives a launched
// instance the keyring; null when the suite cannot run here.
export async function startSignedInDouble(check, title) {
  if (!existsSync(resolve(doubleDir, "node_modules/ws"))) {
    await check(title, async () => "the team-server double is not installed");
    return null;
  }
  const bus = process.env.CORVELLE_TEST_KEYRING === "1" && process.env.DBUS_SESSION_BUS_ADDRESS;
  if (!bus) {
    await check(title, async () => "no private keyring session (run inside scripts/with-keyring.sh)");
    return null;
  }
  const { startTestServer } = await import(resolve(doubleDir, "index.mjs"));
  const srv = await startTestServer();
  return { srv, state: srv.state, env: { DBUS_SESSION_BUS_ADDRESS: bus } };
}

// Alice, who owns the organisation "Team", Bob, one of its admins, and its
// vault "Team Notes": the team most suites run on.
export async function seedTeam(state, password) {
  const alice = await state.createUser({ name: "Alice", email: "alice@example.test", password });
  const bob = await state.createUser({ name: "Bob", email: "bob@example.test", password });
  const org = state.createOrganization(alice.id, { name: "Team", slug: "team" });
  state.addMember(org.id, bob.id, "admin");
  const vault = state.createVault(org.id, { name: "Team Notes" });
  return { alice, bob, org, vault };
}

// Signs a launched instance in as `user` at `url`, opens `folder` as a local
// vault and waits for sync to come on once the double's sessions of that
// user have `orgId` active, as choosing the organisation would.
export async function signInAndSync(d, { state, waitFor, url, user, password, orgId, folder, timeout }) {
  const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
  await waitFor(() => act("return s().authStatus !== 'unknown';"), timeout, "the restored sign-in state");
  await act("await s().setServerUrl(args[0]);", url);
  await act("await s().signIn(args[0], args[1]);", user.email, password);
  await act("await s().openLocalVault(args[0]);", folder);
  await waitFor(() => act("return s().vault?.path ?? null;"), timeout, "the open vault");
  for (const session of state.sessions.values()) if (session.userId === user.id) session.activeOrganizationId = orgId;
  await act("await s().setServerUrl(args[0]);", url);
  await waitFor(() => act("return s().syncEnabled === true;"), timeout, `sync on for ${user.name}`);
}
