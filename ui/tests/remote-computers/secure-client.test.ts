import { describe, expect, it, vi } from 'vitest';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import type { ClientTransport } from '../../src/remote-computers/client-transport';
import { HANDSHAKE_PROOF_MS, type LinkedClient } from '../../src/remote-computers/direct-host';
import { pairOverDirect } from '../../src/remote-computers/direct-pairing';
import { securityFingerprint } from '../../src/remote-computers/fingerprint';
import type { PairingCode } from '../../src/remote-computers/pairing';
import { SecureClient, newRequestId, type SecureClientOptions } from '../../src/remote-computers/secure-client';
import { generateKeyPair } from '../../src/remote-computers/secure-session';
import { deferred } from '../support/async';
import { HOST_HELLO, network } from './loopback-host';

const hostIdentity = generateKeyPair();
const laptop = generateKeyPair();
const linkedLaptop: LinkedClient = {
  id: 'client-00000000001',
  name: 'Laptop',
  publicKey: laptop.publicKey,
  clientKind: 'desktop',
  status: 'active',
  createdAt: 1,
  revokedAt: null,
};

function connect(net: ReturnType<typeof network>, overrides: Partial<SecureClientOptions> = {}) {
  return SecureClient.connect({
    transport: net.transport,
    url: 'ws://127.0.0.1:39391/vesk-tarn-remote',
    identity: laptop,
    pinnedHostKey: hostIdentity.publicKey,
    clientName: 'This computer',
    ...overrides,
  });
}

describe('the secure client and a host', () => {
  it('hands over with the pinned key, then matches answers to requests and passes the rest on', async () => {
    const net = network(hostIdentity, { clients: [linkedLaptop] });
    const statuses: string[] = [];
    const client = await connect(net, { onStatus: (status) => statuses.push(status) });
    expect(statuses).toEqual(['connecting', 'connected']);
    expect(client.isConnected).toBe(true);
    expect(net.host.hasSession(linkedLaptop.id)).toBe(true);

    const unasked: RemoteEnvelope[] = [];
    client.subscribe((envelope) => unasked.push(envelope));
    const answers = await Promise.all([1, 2, 3].map((n) => client.request('ping', { n }, ['pong'])));
    expect(answers.map((answer) => answer.payload)).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    await client.send('nudge', {});
    await vi.waitFor(() => expect(unasked.map((envelope) => envelope.type)).toEqual(['notice']));
    client.close();
  });

  it('asks the user to confirm an unpinned host by its fingerprint, and stops when refused', async () => {
    const net = network(hostIdentity, { clients: [linkedLaptop] });
    const asked: string[] = [];
    const statuses: string[] = [];
    const refusing = connect(net, {
      pinnedHostKey: null,
      onStatus: (status) => statuses.push(status),
      confirmHost: async (key, fingerprint) => {
        asked.push(fingerprint);
        expect(key).toBe(hostIdentity.publicKey);
        return false;
      },
    });
    await expect(refusing).rejects.toMatchObject({
      code: 'host_identity_unconfirmed',
      message: "The computer's identity wasn't confirmed.",
    });
    expect(asked).toEqual([securityFingerprint(hostIdentity.publicKey)]);
    expect(asked[0]).toMatch(/^([0-9A-F]{2}:){15}[0-9A-F]{2}$/);
    expect(statuses).toEqual(['connecting', 'verifying_host']);

    const accepted = await connect(net, { pinnedHostKey: null, confirmHost: async () => true });
    expect(accepted.hostPublicKey).toBe(hostIdentity.publicKey);
  });

  it('connects again with the confirmed key when the host gave up waiting for the user', async () => {
    vi.useFakeTimers();
    try {
      const net = network(hostIdentity, { clients: [linkedLaptop] });
      const confirming = deferred<boolean>();
      let asked = 0;
      const outcome: { client?: SecureClient; error?: unknown } = {};
      connect(net, {
        pinnedHostKey: null,
        confirmHost: () => {
          asked += 1;
          return confirming.promise;
        },
      }).then(
        (client) => (outcome.client = client),
        (error: unknown) => (outcome.error = error),
      );
      await vi.waitFor(() => expect(asked).toBe(1));
      await vi.advanceTimersByTimeAsync(HANDSHAKE_PROOF_MS);
      expect(net.host.hasSession(linkedLaptop.id)).toBe(false);
      confirming.resolve(true);
      await vi.waitFor(() => expect(outcome.client ?? outcome.error).toBeDefined());
      expect(outcome.error).toBeUndefined();
      expect(outcome.client!.isConnected).toBe(true);
      expect(outcome.client!.hostPublicKey).toBe(hostIdentity.publicKey);
      expect(net.host.hasSession(linkedLaptop.id)).toBe(true);
      expect(asked).toBe(1);
      outcome.client!.close();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [
      'a host whose identity changed',
      () => network(hostIdentity, { clients: [linkedLaptop] }),
      { pinnedHostKey: generateKeyPair().publicKey },
      'host_identity_mismatch',
      "This computer's identity has changed. Remove it and link it again if you trust it.",
    ],
    [
      'a host that does not know this computer',
      () => network(hostIdentity),
      {},
      'client_revoked',
      "This device isn't linked. Link it again to connect.",
    ],
    [
      'a host that revoked this computer',
      () => network(hostIdentity, { clients: [{ ...linkedLaptop, status: 'revoked', revokedAt: 2 }] }),
      {},
      'client_revoked',
      "This device isn't linked. Link it again to connect.",
    ],
    [
      'a host of another app version',
      () => network(hostIdentity, { clients: [linkedLaptop], hostHello: { ...HOST_HELLO, protocolVersion: 2 } }),
      {},
      'host_version_incompatible',
      "The host computer is running an app version this computer can't talk to.",
    ],
  ] as const)('stops at %s', async (_name, makeNetwork, overrides, code, message) => {
    await expect(connect(makeNetwork(), overrides)).rejects.toMatchObject({ code, message });
  });

  it('reports a host that closes the connection once the session is up', async () => {
    const net = network(hostIdentity, { clients: [linkedLaptop] });
    const closes: unknown[] = [];
    const client = await connect(net, { onClose: (failure) => closes.push(failure) });
    const waiting = client.request('silence', {}, ['never']);
    net.closeFromHost(linkedLaptop.id);
    await expect(waiting).rejects.toMatchObject({ code: 'source_offline', message: 'The connection closed.' });
    expect(closes).toMatchObject([{ code: 'source_offline', message: 'The connection closed.' }]);
    expect(client.isConnected).toBe(false);
  });

  it('gives up on an unanswered request', async () => {
    const client = await connect(network(hostIdentity, { clients: [linkedLaptop] }));
    await expect(client.request('silence', {}, ['never'], 20)).rejects.toMatchObject({
      code: 'request_timeout',
      message: 'The host computer did not answer in time.',
    });
  });

  it('fails a host that never answers the hello', async () => {
    const silent: ClientTransport = { open: async () => ({ send: async () => undefined, close: () => undefined }) };
    await expect(
      SecureClient.connect({ transport: silent, url: 'ws://x', identity: laptop, clientName: 'x', handshakeTimeoutMs: 20 }),
    ).rejects.toMatchObject({ code: 'request_timeout', message: 'The host computer did not answer in time.' });
  });

  it('names requests by time and count', () => {
    const [first, second] = [newRequestId(), newRequestId()];
    expect(first).toMatch(/^client-[0-9a-z]+-\d+$/);
    expect(Number(second!.split('-')[2])).toBe(Number(first!.split('-')[2]) + 1);
  });
});

describe('linking over a direct connection', () => {
  const shown = (): PairingCode => ({ code: '482-913', expiresAt: Date.now() + 600_000, failedAttempts: 0 });

  it('links with the code and connects with the host key it was given', async () => {
    const net = network(hostIdentity, { code: shown() });
    const accepted = await pairOverDirect(net.transport, 'ws://h', {
      code: '482-913',
      clientName: 'Vesk Tarn on Linux',
      clientPublicKey: laptop.publicKey,
    });
    expect(accepted).toEqual({ clientId: net.clients[0]!.id, hostName: 'This computer', hostPublicKey: hostIdentity.publicKey });
    expect(net.clients[0]).toMatchObject({ name: 'Vesk Tarn on Linux', clientKind: 'desktop', status: 'active' });
    expect(net.code()).toBeNull();
    const client = await connect(net, { pinnedHostKey: accepted.hostPublicKey });
    expect(client.isConnected).toBe(true);
  });

  it('passes on the host’s refusal', async () => {
    const net = network(hostIdentity, { code: shown() });
    await expect(
      pairOverDirect(net.transport, 'ws://h', { code: '111-111', clientName: 'x', clientPublicKey: laptop.publicKey }),
    ).rejects.toMatchObject({ code: 'invalid_code', message: "The linking code didn't match. Check it and try again." });
    expect(net.clients).toEqual([]);
  });

  it('stops waiting for a host that does not answer', async () => {
    const silent: ClientTransport = { open: async () => ({ send: async () => undefined, close: () => undefined }) };
    await expect(
      pairOverDirect(silent, 'ws://h', { code: '1', clientName: 'x', clientPublicKey: laptop.publicKey }, 20),
    ).rejects.toMatchObject({ message: 'The computer did not answer. Check the address and try again.' });
  });
});
