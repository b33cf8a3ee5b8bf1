// The team server as the store's tests see it: the session object and the
// server client's calls, with a small in-memory account. Every call is
// recorded; a test replaces one method's answer with `answer(method, fn)`
// or holds it open with `hold(method)`, which returns the deferreds the
// held calls wait on.
import type { AccountApi, SessionService } from "../store/services";
import type { ServerClient, Session as ServerSession, User } from "../server";
import { deferred, type Deferred } from "./deferred";

// any of the client's calls, so screens that use more than the store can be faked too
type Method = keyof AccountApi | keyof SessionService | keyof ServerClient;
type Answer = (...args: any[]) => unknown; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface FakeServer {
  api: AccountApi;
  session: SessionService;
  // the account the fake answers for; null when nobody is signed in
  user: User | null;
  activeOrganizationId: string | null;
  organizations: Array<{ id: string; name: string }>;
  serverUrl: string;
  calls: Array<{ method: Method; args: unknown[] }>;
  callsOf(method: Method): unknown[][];
  answer(method: Method, fn: Answer): void;
  hold(method: Method): Array<Deferred<unknown>>;
}

export function fakeServer(serverUrl = "https://team.example"): FakeServer {
  const answers = new Map<Method, Answer>();
  const held = new Map<Method, Array<Deferred<unknown>>>();

  const sessionNow = (): ServerSession | null =>
    fake.user ? { user: fake.user, activeOrganizationId: fake.activeOrganizationId } : null;
  const signInAs = (email: string, name = email.split("@")[0]!) => {
    fake.user = { id: `user-${email}`, name, email, image: null };
    return fake.user;
  };

  const defaults: Partial<Record<Method, Answer>> = {
    listOrganizations: () => fake.organizations,
    setActiveOrganization: (orgId: string | null) => void (fake.activeOrganizationId = orgId),
    listMembers: () => [],
    listInvitations: () => [],
    listUserInvitations: () => [],
    listVaults: () => [],
    listVaultLocks: () => [],
    createOrganization: (fields: { name: string; slug: string }) => {
      const org = { id: `org-${fields.slug}`, name: fields.name, slug: fields.slug };
      fake.organizations.push({ id: org.id, name: org.name });
      return org;
    },
    getServerUrl: () => fake.serverUrl,
    init: () => sessionNow(),
    currentSession: () => sessionNow(),
    signIn: (form: { email: string }) => signInAs(form.email),
    signUp: (form: { name: string; email: string }) => signInAs(form.email, form.name),
    signOut: () => void (fake.user = null),
    setServerUrl: (address: string) => {
      fake.serverUrl = address;
      fake.user = null;
      return null;
    },
  };

  const call = (method: Method) =>
    (...args: unknown[]) => {
      fake.calls.push({ method, args });
      const queue = held.get(method);
      if (queue) {
        const d = deferred<unknown>();
        queue.push(d);
        return d.promise;
      }
      const fn = answers.get(method) ?? defaults[method];
      if (!fn) return Promise.reject(new Error(`fake server: no answer for ${method}`));
      return Promise.resolve().then(() => fn(...args));
    };
  const recorder = <T extends object>() =>
    new Proxy({} as T, { get: (_, name) => (name === "getServerUrl" ? () => fake.serverUrl : call(name as Method)) });

  const fake: FakeServer = {
    api: recorder<AccountApi>(),
    session: recorder<SessionService>(),
    user: null,
    activeOrganizationId: null,
    organizations: [],
    serverUrl,
    calls: [],
    callsOf: (method) => fake.calls.filter((c) => c.method === method).map((c) => c.args),
    answer(method, fn) {
      held.delete(method);
      answers.set(method, fn);
    },
    hold(method) {
      const queue: Array<Deferred<unknown>> = [];
      held.set(method, queue);
      return queue;
    },
  };
  return fake;
}
