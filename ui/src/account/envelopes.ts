// Wrapping the root key: for one device's X25519 public key (HKDF-SHA256 over the shared secret,
// AES-GCM) or with the recovery key (PBKDF2-SHA256, AES-GCM). Unwrapping checks that the key
// inside is the one the envelope and the account name.
import { x25519 } from '@noble/curves/ed25519';
import { fromBase64Url, toBase64Url } from './base64url';
import { randomBytes, rootKeyFingerprint } from './root-key';

export const DEVICE_WRAP_LABEL = 'vesk-tarn/device-wrap/v1';
export const RECOVERY_ITERATIONS = 200000;

export interface DeviceEnvelope {
  version: 1;
  algorithm: 'X25519-HKDF-SHA256-AES-GCM';
  rootKeyFingerprint: string;
  ephemeralPublicKey: string;
  salt: string;
  iv: string;
  ciphertext: string;
}

export interface RecoveryEnvelope {
  version: 1;
  algorithm: 'PBKDF2-SHA256-AES-GCM';
  rootKeyFingerprint: string;
  salt: string;
  iv: string;
  iterations: number;
  ciphertext: string;
}

export interface DeviceKeyPair {
  publicKey: string;
  privateKey: string;
}

export function makeDeviceKeyPair(): DeviceKeyPair {
  const privateKey = x25519.utils.randomPrivateKey();
  return { publicKey: toBase64Url(x25519.getPublicKey(privateKey)), privateKey: toBase64Url(privateKey) };
}

// X25519 answers exactly 32 bytes; the last 32 are all of them.
function sharedSecret(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array<ArrayBuffer> {
  return new Uint8Array(x25519.getSharedSecret(privateKey, publicKey).slice(-32));
}

async function deviceWrapKey(shared: Uint8Array<ArrayBuffer>, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', shared, 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt, info: new TextEncoder().encode(DEVICE_WRAP_LABEL) },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

async function recoveryWrapKey(recoveryKey: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(recoveryKey), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: RECOVERY_ITERATIONS },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

async function seal(key: CryptoKey, rootKey: string): Promise<{ iv: string; ciphertext: string }> {
  const iv = randomBytes(12);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, fromBase64Url(rootKey));
  return { iv: toBase64Url(iv), ciphertext: toBase64Url(new Uint8Array(sealed)) };
}

async function open(key: CryptoKey, envelope: { iv: string; ciphertext: string }): Promise<string> {
  const opened = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: fromBase64Url(envelope.iv), tagLength: 128 },
    key,
    fromBase64Url(envelope.ciphertext),
  );
  return toBase64Url(new Uint8Array(opened));
}

async function checkedRootKey(
  rootKey: string,
  envelope: { rootKeyFingerprint: string },
  accountFingerprint: string | null,
): Promise<string> {
  const fingerprint = await rootKeyFingerprint(rootKey);
  if (fingerprint !== envelope.rootKeyFingerprint) {
    throw new Error('Root key envelope fingerprint does not match the decrypted key.');
  }
  if (accountFingerprint && fingerprint !== accountFingerprint) {
    throw new Error('Root key envelope does not match this sync account.');
  }
  return rootKey;
}

export async function wrapForDevice(rootKey: string, devicePublicKey: string): Promise<DeviceEnvelope> {
  const ephemeral = x25519.utils.randomPrivateKey();
  const salt = randomBytes(32);
  const key = await deviceWrapKey(sharedSecret(ephemeral, fromBase64Url(devicePublicKey)), salt);
  return {
    version: 1,
    algorithm: 'X25519-HKDF-SHA256-AES-GCM',
    rootKeyFingerprint: await rootKeyFingerprint(rootKey),
    ephemeralPublicKey: toBase64Url(x25519.getPublicKey(ephemeral)),
    salt: toBase64Url(salt),
    ...(await seal(key, rootKey)),
  };
}

/** The root key inside; throws when the key does not open it or the contents do not match. */
export async function unwrapDeviceEnvelope(
  envelope: DeviceEnvelope,
  devicePrivateKey: string,
  accountFingerprint: string | null,
): Promise<string> {
  const shared = sharedSecret(fromBase64Url(devicePrivateKey), fromBase64Url(envelope.ephemeralPublicKey));
  const key = await deviceWrapKey(shared, fromBase64Url(envelope.salt));
  return checkedRootKey(await open(key, envelope), envelope, accountFingerprint);
}

export async function wrapWithRecoveryKey(rootKey: string, recoveryKey: string): Promise<RecoveryEnvelope> {
  const salt = randomBytes(16);
  const key = await recoveryWrapKey(recoveryKey, salt);
  return {
    version: 1,
    algorithm: 'PBKDF2-SHA256-AES-GCM',
    rootKeyFingerprint: await rootKeyFingerprint(rootKey),
    salt: toBase64Url(salt),
    iterations: RECOVERY_ITERATIONS,
    ...(await seal(key, rootKey)),
  };
}

export async function unwrapRecoveryEnvelope(
  envelope: RecoveryEnvelope,
  recoveryKey: string,
  accountFingerprint: string | null,
): Promise<string> {
  // The iteration count is ours, not the stored envelope's: the service cannot lower it.
  const key = await recoveryWrapKey(recoveryKey, fromBase64Url(envelope.salt));
  return checkedRootKey(await open(key, envelope), envelope, accountFingerprint);
}
