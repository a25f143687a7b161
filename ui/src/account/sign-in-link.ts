// The browser hands the sign-in back as a "vesktarn" link: "vesktarn://auth/callback?code=…" or
// any link whose path is "/auth/callback"; an `error` value ends the sign-in with that text.

export interface SignInCallback {
  code: string | null;
  error: string | null;
}

/** The callback a link carries; null when the link is not a sign-in link. */
export function signInCallback(url: string): SignInCallback | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  const isCallback =
    (parsed.host === 'auth' && parsed.pathname === '/callback') || parsed.pathname === '/auth/callback';
  if (!isCallback) return null;
  return { code: parsed.searchParams.get('code'), error: parsed.searchParams.get('error') };
}
