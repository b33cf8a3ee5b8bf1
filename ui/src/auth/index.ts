// Session and sign-in.
export { AuthSession, authSession, isStaleSignIn, StaleSignInError, type AuthSessionOptions } from "./AuthSession";
export { callbackAddress, loopbackAddress } from "./googleAddresses";
export { normalizeServerUrl, SESSION_KEY_PREFIX, sessionKeyFor } from "./sessionKey";
export { SignInDialog, type SignInDialogProps, type SignInMode } from "./SignInDialog";
export { setAuthError, useSignInStore, type SignInStore } from "./signInStore";
