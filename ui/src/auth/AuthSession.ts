// The one session object: which team server the application talks to, and
// whether somebody is signed in there. The bearer token lives in the client
// for this run and in the OS keychain for the next.
import {
  checkServerUrl,
  getServerUrl,
  googleOauthAwait,
  googleOauthListen,
  keychainDelete,
  keychainGet,
  keychainSet,
  openExternalUrl,
  serverUrlProblemText,
  setServerUrl as saveServerUrl,
} from "../commands";
import { DEFAULT_SERVER_URL, serverUrlOrDefault, ServerClient, type FetchImpl, type Session, type User } from "../server";
import { callbackAddress, loopbackAddress } from "./googleAddresses";
import { normalizeServerUrl, sessionKeyFor } from "./sessionKey";

// A sign-in whose server address is no longer the current one: it stopped
// without sending to the new server, storing or showing anything.
export class StaleSignInError extends Error {
  constructor() {
    super("The server address changed during the sign-in");
    this.name = "StaleSignInError";
  }
}

export const isStaleSignIn = (e: unknown): e is StaleSignInError => e instanceof StaleSignInError;

export interface AuthSessionOptions {
  fetchImpl?: FetchImpl;
}

export class AuthSession {
  readonly api: ServerClient;
  private serverUrl: string;
  private readonly fetchImpl?: FetchImpl;
  private restores = 0;

  constructor(options: AuthSessionOptions = {}) {
    this.fetchImpl = options.fetchImpl;
    this.api = new ServerClient({ fetchImpl: options.fetchImpl });
    this.serverUrl = this.api.getBaseUrl();
  }

  getServerUrl = () => this.serverUrl;

  keychainKey(serverUrl: string = this.serverUrl): string {
    return sessionKeyFor(serverUrl);
  }

  private adopt(url: string) {
    this.serverUrl = url;
    this.api.setBaseUrl(url);
  }

  // Restores the sign-in: only a token the server rejects is forgotten; a
  // server that cannot be reached keeps it for the next start. A restore
  // overtaken by a newer one (the user switched servers meanwhile) stops
  // without touching the client or the keychain, so one server's token is
  // never installed for another.
  async init(): Promise<Session | null> {
    const run = ++this.restores;
    const overtaken = () => run !== this.restores;
    try {
      const stored = await getServerUrl();
      if (overtaken()) return null;
      this.adopt(normalizeServerUrl(serverUrlOrDefault(stored)));
    } catch {
      // The current address stays.
    }
    const server = this.serverUrl;
    let token: string | null = null;
    try {
      token = await keychainGet(this.keychainKey(server));
    } catch {
      token = null;
    }
    if (overtaken()) return null;
    this.api.setToken(token || null);
    if (!token) return null;
    let session: Session | null;
    try {
      session = await this.api.getSession();
    } catch {
      return null;
    }
    if (overtaken()) return null;
    if (session) return session;
    await this.forget(server);
    return null;
  }

  async setServerUrl(address: string): Promise<Session | null> {
    const url = normalizeServerUrl(address) || DEFAULT_SERVER_URL;
    const check = checkServerUrl(url);
    if (!check.ok && check.reason.code === "insecure-scheme") throw new Error(serverUrlProblemText(check.reason));
    // Saved first: a failed save changes nothing.
    await saveServerUrl(url);
    this.restores++;
    this.adopt(url);
    this.api.setToken(null);
    return this.init();
  }

  // The token is kept under the key of the server that issued it; after a
  // switch of servers during the request it is neither installed (the client
  // sees to that) nor stored.
  async signUp(form: { name: string; email: string; password: string }): Promise<User> {
    const server = this.serverUrl;
    const { user, token } = await this.api.signUp(form);
    await this.keep(server, token);
    return user;
  }

  async signIn(form: { email: string; password: string }): Promise<User> {
    const server = this.serverUrl;
    const { user, token } = await this.api.signIn(form);
    await this.keep(server, token);
    return user;
  }

  private async keep(server: string, token: string | null) {
    if (this.serverUrl !== server) throw new StaleSignInError();
    if (token) await keychainSet(this.keychainKey(server), token);
  }

  // The attempt is pinned to the address it started with: after the user
  // switched servers, its code is not sent to the new server, its token is
  // neither installed nor stored, and it ends with StaleSignInError.
  async signInWithGoogle(): Promise<User> {
    const server = this.serverUrl;
    const pinned = new ServerClient({ baseUrl: server, fetchImpl: this.fetchImpl, clientId: this.api.getClientId() });
    const stillCurrent = () => {
      if (this.serverUrl !== server) throw new StaleSignInError();
    };
    const { port, state } = await googleOauthListen();
    stillCurrent();
    const authUrl = await pinned.socialSignInUrl("google", callbackAddress(server, loopbackAddress(port, state)));
    stillCurrent();
    await openExternalUrl(authUrl);
    const code = await googleOauthAwait();
    stillCurrent();
    const { user, token } = await pinned.exchangeDesktopCode(code);
    stillCurrent();
    if (token) this.api.setToken(token);
    await this.keep(server, token);
    return user;
  }

  async signOut(): Promise<void> {
    try {
      await this.api.signOut();
    } finally {
      await this.clearToken();
    }
  }

  currentSession(): Promise<Session | null> {
    return this.api.getSession();
  }

  clearToken(): Promise<void> {
    return this.forget(this.serverUrl);
  }

  private async forget(server: string): Promise<void> {
    this.api.setToken(null);
    try {
      await keychainDelete(this.keychainKey(server));
    } catch {
      // Ignored: the client no longer holds the token either way.
    }
  }
}

// Created once when the front end loads; the store reads the current server
// address and the client from it.
export const authSession = new AuthSession();
