// Signing a package for publishing, the zip it is written as, and the user's ratings.
import { describe, expect, it } from 'vitest';
import { listMyRatings, rateExtension } from '../../src/extensions/catalog/ratings';
import type { PackageFile } from '../../src/extensions/package/package-rules';
import { applySignature, CERTIFICATE_PATH, prepareSigning, SIGNATURE_PATH } from '../../src/extensions/publishing/sign-package';
import { crc32, writeZip } from '../../src/extensions/publishing/zip-writer';
import { installFakeBridge } from '../support/fake-bridge';

const encoder = new TextEncoder();
const file = (path: string, text: string): PackageFile => ({ path, bytes: encoder.encode(text) });
const MANIFEST = {
  manifestVersion: 1,
  id: 'com.example.notes',
  name: 'Notes',
  version: '1.2.0',
  description: 'Keeps notes.',
  compatibility: { extensionApi: '^1.0.0' },
  author: { name: 'Someone Else', url: 'https://example.com' },
  entry: 'main.js',
};
const PACKAGE = [
  file('main.js', 'export function activate() {}\n'),
  file('manifest.json', JSON.stringify(MANIFEST)),
  file(SIGNATURE_PATH, '{"old":true}\n'),
];

async function unzip(bytes: Uint8Array): Promise<Map<string, string>> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.byteLength - 22;
  expect(view.getUint32(end, true)).toBe(0x06054b50);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const files = new Map<string, string>();
  for (let index = 0; index < count; index += 1) {
    expect(view.getUint32(at, true)).toBe(0x02014b50);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const offset = view.getUint32(at + 42, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const localName = view.getUint16(offset + 26, true);
    const data = bytes.subarray(offset + 30 + localName, offset + 30 + localName + size);
    const plain =
      method === 8
        ? new Uint8Array(await new Response(new Response(data as BodyInit).body!.pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer())
        : data;
    expect(crc32(plain)).toBe(crc);
    files.set(name, new TextDecoder().decode(plain));
    at += 46 + nameLength;
  }
  return files;
}

describe('signing for publishing', () => {
  it('drops old signature files, names the signed-in author and asks with sorted digests', async () => {
    const { files, request } = await prepareSigning(PACKAGE, ' Ann Lee ');
    expect(files.map((entry) => entry.path)).toEqual(['main.js', 'manifest.json']);
    expect(JSON.parse(new TextDecoder().decode(files[1]!.bytes)).author).toEqual({ name: 'Ann Lee', url: 'https://example.com' });
    expect(request).toEqual({
      extensionId: 'com.example.notes',
      extensionVersion: '1.2.0',
      authorName: 'Ann Lee',
      files: [
        { path: 'main.js', sha256: expect.stringMatching(/^[A-Za-z0-9+/]{43}=$/) },
        { path: 'manifest.json', sha256: expect.stringMatching(/^[A-Za-z0-9+/]{43}=$/) },
      ],
    });
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', files[0]!.bytes as BufferSource));
    expect(request.files[0]!.sha256).toBe(Buffer.from(digest).toString('base64'));
  });

  it('refuses a package that fails its check, and an answer without a signature', async () => {
    await expect(prepareSigning([file('main.so', 'x'), ...PACKAGE], 'Ann')).rejects.toThrow(
      'Extension packages cannot include executable or native binary files.',
    );
    expect(() => applySignature([], { certificate: {} })).toThrow('The account service did not return a signature.');
  });

  it('writes the signed files as a zip whose entries inflate to the same bytes', async () => {
    const { files } = await prepareSigning(PACKAGE, 'Ann Lee');
    const signed = applySignature([...files, file('notes.txt', 'note '.repeat(500))], { certificate: { id: 'c' }, signature: { sig: 's' } });
    const unpacked = await unzip(await writeZip(signed));
    expect([...unpacked.keys()]).toEqual(['main.js', 'manifest.json', 'notes.txt', CERTIFICATE_PATH, SIGNATURE_PATH]);
    expect(unpacked.get(CERTIFICATE_PATH)).toBe('{\n  "id": "c"\n}\n');
    expect(unpacked.get('notes.txt')).toBe('note '.repeat(500));
  });
});

describe('ratings', () => {
  it('reads and sets the signed-in user\'s ratings with the account token', async () => {
    const backend = installFakeBridge();
    backend.http.route = (request) =>
      request.method === 'GET'
        ? { status: 200, chunks: [JSON.stringify({ ratings: [{ extensionId: 'com.example.notes', rating: 4 }, { extensionId: 7 }] })] }
        : { status: 204, chunks: [] };
    expect(await listMyRatings('token-1')).toEqual({ 'com.example.notes': 4 });
    await rateExtension('token-1', 'com.example.notes', 5);
    expect(backend.http.requests.map(({ method, url, headers, body }) => ({ method, url, auth: headers.authorization, body }))).toEqual([
      { method: 'GET', url: 'https://extensions.vesktarn.app/api/app/extensions/ratings', auth: 'Bearer token-1', body: '' },
      { method: 'PUT', url: 'https://extensions.vesktarn.app/api/app/extensions/ratings/com.example.notes', auth: 'Bearer token-1', body: '{"rating":5}' },
    ]);
    await expect(rateExtension('token-1', 'x', 6)).rejects.toThrow('Ratings go from 1 to 5.');
    await expect(listMyRatings(null)).rejects.toThrow('Sign in to rate extensions.');
  });
});
