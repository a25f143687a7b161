// The backend's relay client as the interface calls it: its commands, its event and the records
// they carry.
export const REMOTE_RELAY_EVENT = 'remote-relay:event';

export interface RemoteEndpoint {
  role: 'desktop' | 'mobile';
  deviceId: string;
}

/** One message to or from a phone. */
export interface RemoteEnvelope {
  v: 1;
  id: string;
  type: string;
  ts: number;
  requestId?: string;
  source?: RemoteEndpoint;
  target?: RemoteEndpoint;
  payload: unknown;
}

/** This desktop as the relay service keeps it. */
export interface RemoteDesktop {
  deviceId: string;
  name: string;
  online: boolean;
  enabled: boolean;
  lastSeenAt?: string | null;
}

export type MobileDeviceStatus = 'active' | 'revoked';

/** One paired phone (or a desktop that pairs like one). */
export interface RemoteMobileDevice {
  id: string;
  name: string;
  installId?: string | null;
  status: MobileDeviceStatus | string;
  clientKind?: 'mobile' | 'desktop' | null;
  encryptionPublicKey?: string | null;
  createdAt: string;
  lastSeenAt?: string | null;
  revokedAt?: string | null;
}

export interface RemoteKeyPair {
  publicKey: string;
  privateKey: string;
}

export interface RelayConnectInput {
  serverUrl: string;
  token: string;
  syncHeaders: Record<string, string>;
  desktop: RemoteDesktop;
  mobileDevices: RemoteMobileDevice[];
  encryptionKeypair: RemoteKeyPair | null;
  reason: string;
  force: boolean;
}

export interface RelayStatusSnapshot {
  status: string;
  error: string | null;
}

export type RelayEvent =
  | { event: 'status'; status: string; error: string | null }
  | { event: 'message'; message: RemoteEnvelope };

declare module '../lib/commands' {
  interface BackendCommands {
    remote_relay_connect: { args: { input: RelayConnectInput }; result: RelayStatusSnapshot };
    remote_relay_wake: { args: { reason: string }; result: RelayStatusSnapshot };
    remote_relay_send: { args: { message: RemoteEnvelope }; result: unknown };
    remote_relay_disconnect: { args: NoArgs; result: unknown };
    remote_set_relay_activity_enabled: { args: { enabled: boolean }; result: unknown };
  }
}
