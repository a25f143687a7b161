// @vitest-environment node
import { createGzip } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { makeRootKey } from '../../src/account/root-key';
import type { ManifestContent } from '../../src/sync/changes';
import { decryptManifest, encryptManifest, MAX_MANIFEST_TEXT_BYTES, objectDigest, sealCompressed } from '../../src/sync/payload';
import { change } from './memory-cloud';

const decoder = new TextDecoder();
const encoder = new TextEncoder();

/** gzip of `length` zero bytes, made a chunk at a time. */
async function zerosGzipped(length: number): Promise<Uint8Array<ArrayBuffer>> {
  const gzip = createGzip({ level: 9 });
  const out: Buffer[] = [];
  gzip.on('data', (chunk: Buffer) => out.push(chunk));
  const done = new Promise((resolve) => gzip.on('end', resolve));
  const chunk = Buffer.alloc(1024 * 1024);
  for (let written = 0; written < length; written += chunk.length) {
    if (!gzip.write(chunk)) await new Promise((resolve) => gzip.once('drain', resolve));
  }
  gzip.end();
  await done;
  return new Uint8Array(Buffer.concat(out));
}

function manifest(extra: Partial<ManifestContent> = {}): ManifestContent {
  return {
    version: 1,
    syncSchemaVersion: 1,
    sourceAppVersion: '0.12.1',
    sourceDbMigrationVersion: 75,
    kind: 'delta',
    originDeviceId: 'device-1',
    createdAt: '2026-12-01T00:00:00Z',
    baseCursor: 3,
    changes: [change('conversations', 'c1', { title: 'Plans for the harbour trip' })],
    ...extra,
  };
}

describe('sync payload', () => {
  it('round-trips a manifest and keeps no plaintext in the object', async () => {
    const rootKey = makeRootKey();
    const bytes = await encryptManifest(manifest(), rootKey);
    const text = decoder.decode(bytes);
    expect(text).not.toContain('harbour');
    const envelope = JSON.parse(text);
    expect(envelope).toMatchObject({ version: 1, algorithm: 'HKDF-SHA256-AES-GCM', compression: 'gzip' });
    expect(envelope.salt).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(envelope.iv).toMatch(/^[A-Za-z0-9_-]{16}$/);
    expect(await decryptManifest(bytes, rootKey)).toEqual(manifest());
    expect(await objectDigest(bytes)).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it('refuses another key, a changed byte and a truncated object', async () => {
    const rootKey = makeRootKey();
    const bytes = await encryptManifest(manifest(), rootKey);
    const envelope = JSON.parse(decoder.decode(bytes));
    const flipped = envelope.ciphertext[10] === 'A' ? 'B' : 'A';
    const tampered = { ...envelope, ciphertext: envelope.ciphertext.slice(0, 10) + flipped + envelope.ciphertext.slice(11) };
    const cases = [
      ['another key', bytes, makeRootKey()],
      ['a changed byte', encoder.encode(JSON.stringify(tampered)), rootKey],
      ['a truncated object', bytes.slice(0, bytes.length - 20), rootKey],
    ] as const;
    for (const [, object, key] of cases) {
      await expect(decryptManifest(new Uint8Array(object), key)).rejects.toThrow('This sync payload could not be decrypted.');
    }
  });

  it('stops opening an object that inflates past what any manifest could be', async () => {
    const rootKey = makeRootKey();
    const bomb = await sealCompressed(await zerosGzipped(8 * MAX_MANIFEST_TEXT_BYTES), rootKey);
    expect(bomb.length).toBeLessThan(2 * 1024 * 1024);
    const peak = () => process.resourceUsage().maxRSS * 1024;
    const before = peak();
    await expect(decryptManifest(bomb, rootKey)).rejects.toThrow('This sync payload could not be decrypted.');
    expect(peak() - before).toBeLessThan(4 * MAX_MANIFEST_TEXT_BYTES);
  });

  it('fills the defaults of older writers and refuses formats it cannot read', async () => {
    const rootKey = makeRootKey();
    const older = manifest() as Partial<ManifestContent>;
    delete older.syncSchemaVersion;
    delete older.sourceAppVersion;
    delete older.sourceDbMigrationVersion;
    const read = await decryptManifest(await encryptManifest(older as ManifestContent, rootKey), rootKey);
    expect(read).toMatchObject({ syncSchemaVersion: 1, sourceAppVersion: 'unknown', sourceDbMigrationVersion: 0 });

    const refused: [Partial<ManifestContent>, string][] = [
      [{ version: 2 }, 'This version of Vesk Tarn cannot read sync payload format 2.'],
      [{ syncSchemaVersion: 0 }, 'This version of Vesk Tarn can no longer read the saved cloud data safely. Update the app and try again.'],
      [{ syncSchemaVersion: 2 }, 'This cloud data was written by a newer version of Vesk Tarn. Update the app and try again.'],
    ];
    for (const [extra, text] of refused) {
      const bytes = await encryptManifest(manifest(extra), rootKey);
      await expect(decryptManifest(bytes, rootKey)).rejects.toThrow(text);
    }
  });
});
