// The backend's Vesk Trellin commands: detection, and pairing through a one-shot callback.

/** The service's version record. */
export interface TrellinVersionInfo {
  object: string;
  name: string;
  version: string;
  commit: string;
  buildDate: string;
  goVersion: string;
  platform: string;
}

/** A pairing request waiting for the user's approval in Vesk Trellin. */
export interface TrellinPairingStart {
  sessionId: string;
  requestId: string;
  code: string;
  expiresAt: string;
  baseUrl: string;
}

/** The approval: a bearer token (a secret, never shown or logged) for the service's runtime. */
export interface TrellinPairingGrant {
  object: string;
  requestId: string;
  state: string;
  runtimeBaseUrl: string;
  token: string;
  tokenType: string;
  scope: string;
}

declare module '../lib/commands' {
  interface BackendCommands {
    trellin_detect_runtime: { args: { baseUrl?: string | null }; result: TrellinVersionInfo };
    trellin_create_pairing_request: {
      args: { baseUrl?: string | null };
      result: TrellinPairingStart;
    };
    /** Waits up to 300 s for the user's decision in Vesk Trellin. */
    trellin_finish_pairing: { args: { sessionId: string }; result: TrellinPairingGrant };
    trellin_cancel_pairing: { args: { sessionId: string }; result: void };
  }
}
