// The end-to-end session between a host and a client: X25519 static and ephemeral keys on both
// ends, four agreements through HKDF-SHA256 to one key, envelopes sealed with
// XChaCha20-Poly1305 bound to the algorithm, session id and sequence.
import { xchacha20poly1305 } from '@noble/ciphers/chacha';
import { x25519 } from '@noble/curves/ed25519';
import { hkdf } from '@noble/hashes/hkdf';
import { sha256 } from '@noble/hashes/sha2';
import { decodeBase64Url, encodeBase64Url } from '../lib/base64';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';

export const SECURE_ALGORITHM = 'X25519-4DH-HKDF-SHA256-XCHACHA20-POLY1305';
// The two fixed derivation labels, the same as the phone relay's.
const SALT_LABEL = 'vesktarn-remote-salt-v1';
const PAYLOAD_LABEL = 'vesktarn-remote-payload-v1';

export interface KeyPair {
  publicKey: string;
  privateKey: Uint8Array;
}

/** The public keys of one side of a session. */
export interface SessionSide {
  publicKey: string;
  ephemeralPublicKey: string;
}

export interface SecureBox {
  algorithm: string;
  sessionId: string;
  seq: number;
  nonce: string;
  ciphertext: string;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function randomBytes(length: number): Uint8Array {
  if (!globalThis.crypto?.getRandomValues) {
    throw new Error('Secure random number generation is unavailable.');
  }
  return globalThis.crypto.getRandomValues(new Uint8Array(length));
}

/** 32 bytes, not all zero, as strict unpadded base64url with no surrounding white space. */
export function publicKeyBytes(text: unknown): Uint8Array | null {
  if (typeof text !== 'string' || text.trim() !== text) return null;
  const bytes = decodeBase64Url(text);
  if (!bytes || bytes.length !== 32 || bytes.every((byte) => byte === 0)) return null;
  return bytes;
}

export function generateKeyPair(): KeyPair {
  const privateKey = randomBytes(32);
  return { privateKey, publicKey: encodeBase64Url(x25519.getPublicKey(privateKey)) };
}

export function newSessionId(): string {
  return encodeBase64Url(randomBytes(16));
}

/** A session id as `newSessionId` makes them: 16 bytes in unpadded base64url, 22 characters. */
export function isSessionId(text: unknown): text is string {
  return typeof text === 'string' && text.length === 22 && decodeBase64Url(text)?.length === 16;
}

function agree(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  const shared = x25519.getSharedSecret(privateKey, publicKey).slice(-32);
  if (shared.every((byte) => byte === 0)) throw new Error('Invalid remote encryption shared secret.');
  return shared;
}

function ownsKey(pair: KeyPair, advertised: string): boolean {
  return encodeBase64Url(x25519.getPublicKey(pair.privateKey)) === advertised;
}

/**
 * The session key as `role` sees it: the host is "desktop", the client "mobile", whatever the
 * device. `own` holds the private keys, `ownSide` and `peerSide` the advertised public keys.
 */
export function deriveSessionKey(options: {
  role: 'desktop' | 'mobile';
  sessionId: string;
  own: { static: KeyPair; ephemeral: KeyPair };
  ownSide: SessionSide;
  peerSide: SessionSide;
  expectedPeerPublicKey?: string;
}): Uint8Array {
  const { role, sessionId, own, ownSide, peerSide } = options;
  if (!ownsKey(own.static, ownSide.publicKey) || !ownsKey(own.ephemeral, ownSide.ephemeralPublicKey)) {
    throw new Error('Remote session key material does not match advertised public keys.');
  }
  const peerStatic = publicKeyBytes(peerSide.publicKey);
  const peerEphemeral = publicKeyBytes(peerSide.ephemeralPublicKey);
  const expected = options.expectedPeerPublicKey;
  if (!peerStatic || !peerEphemeral || (expected !== undefined && expected !== peerSide.publicKey)) {
    const identity = role === 'desktop' ? 'mobile' : 'desktop';
    throw new Error(`Remote session peer key material does not match the ${identity} identity.`);
  }
  const host = role === 'desktop' ? ownSide : peerSide;
  const client = role === 'desktop' ? peerSide : ownSide;
  // Host static×client static, host ephemeral×client ephemeral, host ephemeral×client static,
  // host static×client ephemeral, each from this end's private keys.
  const results =
    role === 'desktop'
      ? [
          agree(own.static.privateKey, peerStatic),
          agree(own.ephemeral.privateKey, peerEphemeral),
          agree(own.ephemeral.privateKey, peerStatic),
          agree(own.static.privateKey, peerEphemeral),
        ]
      : [
          agree(own.static.privateKey, peerStatic),
          agree(own.ephemeral.privateKey, peerEphemeral),
          agree(own.static.privateKey, peerEphemeral),
          agree(own.ephemeral.privateKey, peerStatic),
        ];
  const material = new Uint8Array(128);
  results.forEach((result, index) => material.set(result, index * 32));
  const saltText = [
    SALT_LABEL,
    sessionId,
    host.publicKey,
    client.publicKey,
    host.ephemeralPublicKey,
    client.ephemeralPublicKey,
  ].join('|');
  return hkdf(sha256, material, sha256(encoder.encode(saltText)), encoder.encode(PAYLOAD_LABEL), 32);
}

function associatedData(algorithm: string, sessionId: string, seq: number): Uint8Array {
  return encoder.encode(`${algorithm}|${sessionId}|${seq}`);
}

export function sealEnvelope(key: Uint8Array, sessionId: string, seq: number, envelope: RemoteEnvelope): SecureBox {
  if (key.length !== 32) throw new Error('Invalid remote encryption key length.');
  if (!Number.isSafeInteger(seq) || seq < 0) throw new Error('Invalid remote encryption sequence.');
  const nonce = randomBytes(24);
  const cipher = xchacha20poly1305(key, nonce, associatedData(SECURE_ALGORITHM, sessionId, seq));
  const ciphertext = cipher.encrypt(encoder.encode(JSON.stringify(envelope)));
  return {
    algorithm: SECURE_ALGORITHM,
    sessionId,
    seq,
    nonce: encodeBase64Url(nonce),
    ciphertext: encodeBase64Url(ciphertext),
  };
}

/** The envelope inside a box; throws on a wrong algorithm, a failed tag or a bad envelope. */
export function openBox(key: Uint8Array, box: SecureBox): RemoteEnvelope {
  if (box.algorithm !== SECURE_ALGORITHM) throw new Error('Unsupported remote encryption algorithm.');
  if (key.length !== 32) throw new Error('Invalid remote encryption key length.');
  const nonce = decodeBase64Url(box.nonce);
  const ciphertext = decodeBase64Url(box.ciphertext);
  const invalid = new Error('Invalid encrypted remote envelope.');
  if (!nonce || nonce.length !== 24 || !ciphertext) throw invalid;
  let envelope: unknown;
  try {
    const cipher = xchacha20poly1305(key, nonce, associatedData(box.algorithm, box.sessionId, box.seq));
    envelope = JSON.parse(decoder.decode(cipher.decrypt(ciphertext)));
  } catch {
    throw invalid;
  }
  if (!isEnvelope(envelope)) throw invalid;
  return envelope;
}

export function isEnvelope(value: unknown): value is RemoteEnvelope {
  if (!value || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return (
    record.v === 1 &&
    typeof record.id === 'string' &&
    typeof record.type === 'string' &&
    typeof record.ts === 'number' &&
    'payload' in record
  );
}

/** A box payload read from a received envelope, or null. */
export function readBox(payload: unknown): SecureBox | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (
    typeof p.algorithm !== 'string' ||
    typeof p.sessionId !== 'string' ||
    typeof p.nonce !== 'string' ||
    typeof p.ciphertext !== 'string' ||
    !Number.isSafeInteger(p.seq) ||
    (p.seq as number) < 0
  ) {
    return null;
  }
  return p as unknown as SecureBox;
}
