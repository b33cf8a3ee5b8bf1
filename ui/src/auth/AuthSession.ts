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

// A Google attempt whose server address is no longer the current one: it
// stopped without sending, storing or showing anything.
export class StaleSignInError extends Error {
  constructor() {
    super("The server address changed during the Google sign-in");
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
  // server that cannot be reached keeps it for the next start.
  async init(): Promise<Session | null> {
    try {
      this.adopt(normalizeServerUrl(serverUrlOrDefault(await getServerUrl())));
    } catch {
      // The current address stays.
    }
    let token: string | null = null;
    try {
      token = await keychainGet(this.keychainKey());
    } catch {
      token = null;
    }
    this.api.setToken(token || null);
    if (!token) return null;
    let session: Session | null;
    try {
      session = await this.api.getSession();
    } catch {
      return null;
    }
    if (session) return session;
    await this.clearToken();
    return null;
  }

  async setServerUrl(address: string): Promise<Session | null> {
    const url = normalizeServerUrl(address) || DEFAULT_SERVER_URL;
    const check = checkServerUrl(url);
    if (!check.ok && check.reason.code === "insecure-scheme") throw new Error(serverUrlProblemText(check.reason));
    // Saved first: a failed save changes nothing.
    await saveServerUrl(url);
    this.adopt(url);
    this.api.setToken(null);
    return this.init();
  }

  async signUp(form: { name: string; email: string; password: string }): Promise<User> {
    const { user, token } = await this.api.signUp(form);
    if (token) await keychainSet(this.keychainKey(), token);
    return user;
  }

  async signIn(form: { email: string; password: string }): Promise<User> {
    const { user, token } = await this.api.signIn(form);
    if (token) await keychainSet(this.keychainKey(), token);
    return user;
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
    if (token) {
      this.api.setToken(token);
      await keychainSet(this.keychainKey(server), token);
    }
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

  async clearToken(): Promise<void> {
    this.api.setToken(null);
    try {
      await keychainDelete(this.keychainKey());
    } catch {
      // Ignored: the client no longer holds the token either way.
    }
  }
}

// Created once when the front end loads; the store reads the current server
// address and the client from it.
export const authSession = new AuthSession();
