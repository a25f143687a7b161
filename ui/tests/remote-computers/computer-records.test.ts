import { describe, expect, it } from 'vitest';
import { encodeBase64Url } from '../../src/lib/base64';
import {
  ADDRESS_PROBLEM_TEXT,
  connectionKind,
  directSocketUrl,
  readComputerAddress,
  readComputers,
} from '../../src/remote-computers/computer-records';
import { decodeLinkCode, encodeLinkCode } from '../../src/remote-computers/link-code';
import { generateKeyPair } from '../../src/remote-computers/secure-session';
import { userText } from '../../src/remote-computers/sources-store';

const hostKey = generateKeyPair().publicKey;

describe('typed addresses', () => {
  it.each([
    ['  ', { ok: false, problem: 'empty' }],
    ['192.168.1.42', { ok: false, problem: 'invalid_url' }],
    ['http://', { ok: false, problem: 'invalid_url' }],
    ['ftp://192.168.1.42', { ok: false, problem: 'unsupported_scheme' }],
    ['ws://studio.local:39391', { ok: false, problem: 'unsupported_scheme' }],
    ['https://ann:secret@studio.example.com', { ok: false, problem: 'credentials_in_url' }],
    ['https://ann@studio.example.com', { ok: false, problem: 'credentials_in_url' }],
    [' https://192.168.1.42:39391/some/path?x=1 ', { ok: true, url: 'https://192.168.1.42:39391', kind: 'lan_ip' }],
    ['http://localhost:39391', { ok: true, url: 'http://localhost:39391', kind: 'local_tunnel' }],
    ['http://[::1]:8080', { ok: true, url: 'http://[::1]:8080', kind: 'local_tunnel' }],
    ['http://STUDIO.local', { ok: true, url: 'http://studio.local', kind: 'lan_hostname' }],
    ['https://studio.tail1234.ts.net', { ok: true, url: 'https://studio.tail1234.ts.net', kind: 'vpn_hostname' }],
    ['https://vesk.example.com', { ok: true, url: 'https://vesk.example.com', kind: 'reverse_proxy' }],
  ])('%j reads as %j', (text, expected) => {
    expect(readComputerAddress(text)).toEqual(expected);
  });

  it.each([
    ['127.8.9.10', 'local_tunnel'],
    ['10.0.0.2', 'lan_ip'],
    ['172.16.0.1', 'lan_ip'],
    ['172.31.255.255', 'lan_ip'],
    ['172.32.0.1', 'reverse_proxy'],
    ['169.254.3.4', 'lan_ip'],
    ['192.169.0.1', 'reverse_proxy'],
    ['100.101.102.103', 'reverse_proxy'],
  ])('the host %s is reached as %s', (host, kind) => {
    expect(connectionKind(host)).toBe(kind);
  });

  it('has a sentence for every problem', () => {
    expect(ADDRESS_PROBLEM_TEXT).toEqual({
      empty: "Enter the computer's address.",
      invalid_url: 'Enter a full address like https://192.168.1.42:39391.',
      unsupported_scheme: 'The address must start with http:// or https://.',
      credentials_in_url: 'Remove the username and password from the address.',
    });
  });

  it.each([
    ['http://192.168.1.42:39391', 'ws://192.168.1.42:39391/vesk-tarn-remote'],
    ['https://vesk.example.com', 'wss://vesk.example.com/vesk-tarn-remote'],
  ])('the host at %s is reached by websocket at %s', (origin, socket) => {
    expect(directSocketUrl(origin)).toBe(socket);
  });
});

describe('link codes', () => {
  const link = { addresses: ['192.168.1.42', 'studio.local'], port: 39391, code: '482-913', hostName: 'studio', hostPublicKey: hostKey };
  const encodeBody = (body: unknown) => `VESK-${encodeBase64Url(new TextEncoder().encode(JSON.stringify(body)))}`;

  it('round-trip, and carry the version the other side checks', () => {
    const code = encodeLinkCode(link);
    expect(code).toMatch(/^VESK-[A-Za-z0-9_-]+$/);
    expect(decodeLinkCode(`  ${code}\n`)).toEqual(link);
    expect(code).toBe(encodeBody({ v: 1, ...link }));
  });

  it.each([
    ['another prefix', `XESK-${encodeLinkCode(link).slice(5)}`],
    ['padding in the text', `${encodeLinkCode(link)}=`],
    ['not JSON', `VESK-${encodeBase64Url(new TextEncoder().encode('{nope'))}`],
    ['another version', encodeBody({ ...link, v: 2 })],
    ['no addresses', encodeBody({ v: 1, ...link, addresses: [] })],
    ['a blank address', encodeBody({ v: 1, ...link, addresses: [' '] })],
    ['port 0', encodeBody({ v: 1, ...link, port: 0 })],
    ['port 65536', encodeBody({ v: 1, ...link, port: 65536 })],
    ['a fractional port', encodeBody({ v: 1, ...link, port: 39391.5 })],
    ['no code', encodeBody({ v: 1, ...link, code: '' })],
    ['a short key', encodeBody({ v: 1, ...link, hostPublicKey: 'AAAA' })],
  ])('are refused with %s', (_name, raw) => {
    expect(decodeLinkCode(raw)).toBeNull();
  });
});

describe('saved computers', () => {
  const entry = (overrides: Record<string, unknown>) => ({
    type: 'remote_computer',
    id: 'c1',
    name: ' Studio ',
    connection: { method: 'custom_url', url: 'http://192.168.1.42:39391', kind: 'lan_ip' },
    trust: { state: 'unpaired' },
    ...overrides,
  });

  it('read back with their trust, dropping unreadable connections', () => {
    const trusted = { state: 'trusted', hostFingerprint: 'AB:CD', clientId: 'k1', pairedAt: 5 };
    expect(
      readComputers([
        entry({ id: 'trusted', trust: trusted }),
        entry({ id: 'pairing', trust: { state: 'pairing', until: 9 } }),
        entry({ id: 'no-fingerprint', trust: { ...trusted, hostFingerprint: '' } }),
        entry({ id: 'revoked', name: '', connection: { method: 'relay' }, trust: { state: 'revoked', revokedAt: 7 } }),
        entry({ id: 'ftp', connection: { method: 'custom_url', url: 'ftp://x' } }),
        entry({ id: 'unknown', connection: { method: 'carrier pigeon' } }),
      ]).map(({ id, name, trust }) => ({ id, name, trust })),
    ).toEqual([
      { id: 'trusted', name: 'Studio', trust: trusted },
      { id: 'pairing', name: 'Studio', trust: { state: 'unpaired' } },
      { id: 'no-fingerprint', name: 'Studio', trust: { state: 'unpaired' } },
      { id: 'revoked', name: 'Remote computer', trust: { state: 'revoked', revokedAt: 7 } },
    ]);
  });
});

it('speaks of linking where a message speaks of phones', () => {
  expect(userText('The Mobile Pairing Code expired. Try mobile pairing again.')).toBe(
    'The link code expired. Try linking again.',
  );
});
