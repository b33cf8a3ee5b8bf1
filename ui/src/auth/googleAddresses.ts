// The addresses of a Google sign-in attempt: the loopback listener's, and
// the server's finish page that sends the browser on to it.

export function loopbackAddress(port: number, state: string): string {
  return `http://127.0.0.1:${port}/cb?state=${encodeURIComponent(state)}`;
}

// The whole loopback address travels as one query value.
export function callbackAddress(serverUrl: string, loopback: string): string {
  return `${serverUrl}/api/desktop-auth/finish?redirect=${encodeURIComponent(loopback)}`;
}
