// What the cloud account service answers, as the interface reads it.
import type { DeviceEnvelope, RecoveryEnvelope } from './envelopes';

export type DeviceStatus = 'pending' | 'approved' | 'revoked';

export interface CloudUser {
  id: string;
  email: string;
  name: string | null;
}

export interface CloudDevice {
  id: string;
  status: DeviceStatus;
  publicKey?: string | null;
  name?: string | null;
  installId?: string | null;
  createdAt?: string | null;
  lastSeenAt?: string | null;
}

export interface SyncAccount {
  bootstrapped: boolean;
  rootKeyFingerprint: string | null;
  hasRecoveryEnvelope: boolean;
  hasRootKeyProof: boolean;
}

export interface CloudFeatures {
  dataSync: boolean;
  mobile: boolean;
  relay: boolean;
  direct: boolean;
  extensionAuthoring: boolean;
}

export interface SessionAnswer {
  user: CloudUser;
  device: CloudDevice;
  syncAccount?: Partial<SyncAccount> | null;
  features?: Record<string, unknown> | null;
}

export interface ExchangeAnswer extends SessionAnswer {
  token: string;
}

export interface DevicesAnswer {
  devices: CloudDevice[];
  currentDeviceId: string | null;
}

export interface KeyMaterials {
  deviceEnvelope: DeviceEnvelope | null;
  recoveryEnvelope: RecoveryEnvelope | null;
  rootKeyFingerprint: string | null;
}

/** Each feature is on only when the answer says exactly true; no `features` means data sync only. */
export function featuresOf(answer: Record<string, unknown> | null | undefined): CloudFeatures {
  if (!answer || typeof answer !== 'object') {
    return { dataSync: true, mobile: false, relay: false, direct: false, extensionAuthoring: false };
  }
  return {
    dataSync: answer.dataSync === true,
    mobile: answer.mobile === true,
    relay: answer.relay === true,
    direct: answer.direct === true,
    extensionAuthoring: answer.extensionAuthoring === true,
  };
}

export function syncAccountOf(answer: Partial<SyncAccount> | null | undefined): SyncAccount {
  return {
    bootstrapped: answer?.bootstrapped === true,
    rootKeyFingerprint: typeof answer?.rootKeyFingerprint === 'string' ? answer.rootKeyFingerprint : null,
    hasRecoveryEnvelope: answer?.hasRecoveryEnvelope === true,
    hasRootKeyProof: answer?.hasRootKeyProof === true,
  };
}
