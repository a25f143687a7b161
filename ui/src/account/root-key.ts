// The account's root key and the values derived from it: its fingerprint, the proof secret the
// service checks, the recovery key and the recovery proof. SHA-256 and HMAC come from WebCrypto.
import { fromBase64Url, toBase64Url } from './base64url';

const encoder = new TextEncoder();

export const ROOT_KEY_PROOF_LABEL = 'vesk-tarn/root-key-proof/v1';
export const DEVICE_RECOVERY_LABEL = 'vesk-tarn/device-recovery/v1';

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  return crypto.getRandomValues(new Uint8Array(length));
}

export function makeRootKey(): string {
  return toBase64Url(randomBytes(32));
}

/** "VTR-", or "VTRD-" for a development build, and 32 random bytes. */
export function makeRecoveryKey(applicationId: string): string {
  const prefix = applicationId.endsWith('.dev') ? 'VTRD-' : 'VTR-';
  return prefix + toBase64Url(randomBytes(32));
}

async function sha256(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
}

async function hmacSha256(key: Uint8Array<ArrayBuffer>, message: string): Promise<Uint8Array> {
  const hmacKey = await crypto.subtle.importKey('raw', key, { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
  ]);
  return new Uint8Array(await crypto.subtle.sign('HMAC', hmacKey, encoder.encode(message)));
}

export async function rootKeyFingerprint(rootKey: string): Promise<string> {
  return toBase64Url(await sha256(fromBase64Url(rootKey)));
}

export async function rootKeyProofSecret(rootKey: string): Promise<string> {
  return toBase64Url(await hmacSha256(fromBase64Url(rootKey), ROOT_KEY_PROOF_LABEL));
}

export interface RecoveryProofInput {
  proofSecret: string;
  userId: string;
  deviceId: string;
  fingerprint: string;
  /** The device envelope as the JSON text that is sent. */
  envelopeText: string;
}

export async function recoveryProof(input: RecoveryProofInput): Promise<string> {
  const lines = [
    DEVICE_RECOVERY_LABEL,
    `user:${input.userId}`,
    `device:${input.deviceId}`,
    `fingerprint:${input.fingerprint}`,
    `envelope:${input.envelopeText}`,
  ];
  return toBase64Url(await hmacSha256(fromBase64Url(input.proofSecret), lines.join('\n')));
}
