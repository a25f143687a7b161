// The stored object: a manifest as gzip-compressed JSON, encrypted with AES-GCM under a key
// derived (HKDF-SHA256) from the account's root key and a fresh salt, in a JSON envelope.
import { fromBase64Url, randomBytes, toBase64Url } from '../account';
import { readAtMost } from '../lib/read-at-most';
import type { ManifestContent } from './changes';

export const PAYLOAD_LABEL = 'vesk-tarn/sync-payload/v1';
export const PAYLOAD_ALGORITHM = 'HKDF-SHA256-AES-GCM';

export interface PayloadEnvelope {
  version: 1;
  algorithm: typeof PAYLOAD_ALGORITHM;
  compression: 'gzip';
  salt: string;
  iv: string;
  ciphertext: string;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * The most manifest text an object may open to. An apply hands the backend a manifest's changes
 * in one call, and a call carries at most 64 MiB of text: no device could apply a manifest
 * longer than that and its few other fields. A writer's snapshot parts hold at most 16 Mi
 * characters of changes and its deltas 512 Ki, unless one change alone is larger, and a change
 * past 64 MiB could not be applied either. So no honest object opens past this bound.
 */
export const MAX_MANIFEST_TEXT_BYTES = 65 * 1024 * 1024;

function through(bytes: Uint8Array<ArrayBuffer>, stream: GenericTransformStream): ReadableStream<Uint8Array> {
  return new Blob([bytes]).stream().pipeThrough(stream as unknown as TransformStream<Uint8Array, Uint8Array>);
}

async function payloadKey(rootKey: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', fromBase64Url(rootKey), 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt, info: encoder.encode(PAYLOAD_LABEL) },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** The object's bytes: the UTF-8 JSON text of the envelope. */
export async function encryptManifest(content: ManifestContent, rootKey: string): Promise<Uint8Array<ArrayBuffer>> {
  const compressed = new Uint8Array(
    await new Response(through(encoder.encode(JSON.stringify(content)), new CompressionStream('gzip'))).arrayBuffer(),
  );
  return sealCompressed(compressed, rootKey);
}

/** The object of gzip-compressed manifest text. */
export async function sealCompressed(compressed: Uint8Array<ArrayBuffer>, rootKey: string): Promise<Uint8Array<ArrayBuffer>> {
  const salt = randomBytes(32);
  const iv = randomBytes(12);
  const key = await payloadKey(rootKey, salt);
  const ciphertext = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, compressed));
  const envelope: PayloadEnvelope = {
    version: 1,
    algorithm: PAYLOAD_ALGORITHM,
    compression: 'gzip',
    salt: toBase64Url(salt),
    iv: toBase64Url(iv),
    ciphertext: toBase64Url(ciphertext),
  };
  return encoder.encode(JSON.stringify(envelope));
}

/** base64url of the SHA-256 of the object's bytes. */
export async function objectDigest(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  return toBase64Url(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)));
}

const UNREADABLE = 'This sync payload could not be decrypted.';

function envelopeOf(bytes: Uint8Array<ArrayBuffer>): PayloadEnvelope {
  let parsed: unknown;
  try {
    parsed = JSON.parse(decoder.decode(bytes));
  } catch {
    throw new Error(UNREADABLE);
  }
  const envelope = parsed as Partial<PayloadEnvelope> | null;
  if (
    !envelope ||
    envelope.algorithm !== PAYLOAD_ALGORITHM ||
    envelope.compression !== 'gzip' ||
    typeof envelope.salt !== 'string' ||
    typeof envelope.iv !== 'string' ||
    typeof envelope.ciphertext !== 'string'
  ) {
    throw new Error(UNREADABLE);
  }
  return envelope as PayloadEnvelope;
}

/** The manifest inside an object, its defaults filled; refuses what it cannot read safely. */
export async function decryptManifest(bytes: Uint8Array<ArrayBuffer>, rootKey: string): Promise<ManifestContent> {
  const envelope = envelopeOf(bytes);
  let plain: Uint8Array<ArrayBuffer>;
  try {
    const key = await payloadKey(rootKey, fromBase64Url(envelope.salt));
    const opened = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: fromBase64Url(envelope.iv) },
      key,
      fromBase64Url(envelope.ciphertext),
    );
    plain = await readAtMost(through(new Uint8Array(opened), new DecompressionStream('gzip')), MAX_MANIFEST_TEXT_BYTES + 1);
  } catch {
    throw new Error(UNREADABLE);
  }
  if (plain.length > MAX_MANIFEST_TEXT_BYTES) throw new Error(UNREADABLE);
  const content = JSON.parse(decoder.decode(plain)) as Partial<ManifestContent>;
  return checkedContent(content);
}

function checkedContent(content: Partial<ManifestContent>): ManifestContent {
  const filled = {
    ...content,
    syncSchemaVersion: content.syncSchemaVersion ?? 1,
    sourceAppVersion: content.sourceAppVersion ?? 'unknown',
    sourceDbMigrationVersion: content.sourceDbMigrationVersion ?? 0,
  } as ManifestContent;
  if (filled.version !== 1) {
    throw new Error(`This version of Vesk Tarn cannot read sync payload format ${String(filled.version)}.`);
  }
  if (filled.syncSchemaVersion < 1) {
    throw new Error(
      'This version of Vesk Tarn can no longer read the saved cloud data safely. Update the app and try again.',
    );
  }
  if (filled.syncSchemaVersion > 1) {
    throw new Error('This cloud data was written by a newer version of Vesk Tarn. Update the app and try again.');
  }
  if (!Array.isArray(filled.changes)) throw new Error(UNREADABLE);
  return filled;
}
