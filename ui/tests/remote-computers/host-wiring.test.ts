import { describe, expect, it, vi } from 'vitest';
import { x25519 } from '@noble/curves/ed25519';
import { encodeBase64Url } from '../../src/lib/base64';
import { logger } from '../../src/lib/logger';
import { makeEnvelope } from '../../src/remote-envelopes/envelope';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import type { RemoteClient } from '../../src/remote/visibility';
import { startClientHandshake } from '../../src/remote-computers/client-handshake';
import { batchFrame, frameEnvelopes, type LinkedClient } from '../../src/remote-computers/direct-host';
import {
  HOST_CLOSED_EVENT,
  HOST_KEYPAIR_SETTING,
  HOST_MESSAGE_EVENT,
  HOST_PRIVATE_KEY_SECRET,
  LINKED_CLIENTS_SETTING,
  accountAllowsKind,
  loadHostIdentity,
  loadLinkedClients,
  startDirectHost,
  type HostWiringEnvironment,
} from '../../src/remote-computers/host-wiring';
import type { PairingCode } from '../../src/remote-computers/pairing';
import {
  SECURE_ALGORITHM,
  generateKeyPair,
  newSessionId,
  openBox,
  sealEnvelope,
  type SecureBox,
} from '../../src/remote-computers/secure-session';

const laptop = generateKeyPair();
const phone = generateKeyPair();
const approvedAccount = {
  authState: { sessionToken: 'token' },
  cloudFeatures: { dataSync: true, mobile: true, relay: true, direct: true, extensionAuthoring: false },
  device: { status: 'approved' },
} as ReturnType<HostWiringEnvironment['account']>;

function linked(id: string, publicKey: string, overrides: Partial<LinkedClient> = {}): LinkedClient {
  return {
    id,
    name: 'Laptop',
    publicKey,
    clientKind: 'desktop',
    status: 'active',
    createdAt: 1,
    revokedAt: null,
    ...overrides,
  };
}

/** The wiring over a stubbed command layer: settings and keychain in maps, events by hand. */
function stubEnvironment(options: { relay?: { publicKey: string; privateKey: string } | null } = {}) {
  const settings = new Map<string, unknown>();
  const secrets = new Map<string, string>();
  const listeners = new Map<string, (payload: never) => void>();
  const watchers = new Map<string, () => void>();
  const sent: { connectionId: number; envelopes: RemoteEnvelope[] }[] = [];
  const closed: number[] = [];
  const trusted: number[] = [];
  const requests: { envelope: RemoteEnvelope; client: RemoteClient }[] = [];
  let failNextRequest = false;
  const pairing: { code: PairingCode | null } = { code: null };
  const environment: HostWiringEnvironment = {
    send: async (connectionId, data) => void sent.push({ connectionId, envelopes: frameEnvelopes(data) }),
    close: async (connectionId) => void closed.push(connectionId),
    trust: async (connectionId) => void trusted.push(connectionId),
    async listen(event, handler) {
      listeners.set(event, handler as (payload: never) => void);
      return () => listeners.delete(event);
    },
    getSetting: async (key) => structuredClone(settings.get(key) ?? null),
    async setSetting(key, value) {
      settings.set(key, structuredClone(value));
      watchers.get(key)?.();
    },
    watchSetting(key, handler) {
      watchers.set(key, handler);
      return () => watchers.delete(key);
    },
    loadSecret: async (name) => secrets.get(name) ?? null,
    saveSecret: async (name, secret) => void secrets.set(name, secret),
    relayIdentity: () => options.relay ?? null,
    relayDeviceId: () => null,
    account: () => approvedAccount,
    async handle(envelope, client, reply) {
      requests.push({ envelope, client });
      if (failNextRequest) {
        failNextRequest = false;
        throw new Error('The agent list could not be read.');
      }
      const type = `${envelope.type}.result`;
      reply({ type, requestId: envelope.requestId, deviceId: client.deviceId, payload: { ok: true } });
    },
    forget: () => undefined,
    pairingCode: () => pairing.code,
    setPairingCode: (code) => void (pairing.code = code),
    warn: () => undefined,
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload as never);
  return {
    environment,
    settings,
    secrets,
    listeners,
    watchers,
    sent,
    closed,
    trusted,
    requests,
    emit,
    pairing,
    failNext: () => (failNextRequest = true),
  };
}

/** A client's side of one session: its hello on `connectionId`, then its boxes in order once ready. */
function clientOn(stub: ReturnType<typeof stubEnvironment>, connectionId: number, identity = laptop, pinned?: string) {
  const handshake = startClientHandshake(identity, pinned);
  let key: Uint8Array | null = null;
  let seq = 0;
  return {
    handshake,
    async hello() {
      stub.emit(HOST_MESSAGE_EVENT, { connectionId, data: batchFrame([handshake.hello]) });
      await settle();
      const ready = stub.sent.filter((frame) => frame.connectionId === connectionId).at(-1)?.envelopes[0];
      if (ready?.type === 'secure.ready') key = handshake.accept(ready.payload);
    },
    async send(envelope: RemoteEnvelope) {
      const box = sealEnvelope(key!, handshake.sessionId, seq++, envelope);
      stub.emit(HOST_MESSAGE_EVENT, { connectionId, data: batchFrame([makeEnvelope('secure.box', box)]) });
      await settle();
    },
    /** The host's sealed answers on this connection, opened. */
    answers: () =>
      stub.sent
        .filter((frame) => frame.connectionId === connectionId && frame.envelopes[0]?.type === 'secure.box')
        .map((frame) => openBox(key!, frame.envelopes[0]!.payload as SecureBox)),
  };
}

/** A hello naming `publicKey` without its private half, as anyone who saw it on the network can send. */
function forgedHello(publicKey: string, sessionId: unknown = newSessionId()): RemoteEnvelope {
  return makeEnvelope('secure.hello', {
    algorithm: SECURE_ALGORITHM,
    sessionId,
    publicKey,
    ephemeralPublicKey: generateKeyPair().publicKey,
  });
}

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

describe('host identity', () => {
  it('is made on first use with only its public half in the settings, then kept', async () => {
    const stub = stubEnvironment();
    const made = await loadHostIdentity(stub.environment);
    expect(stub.settings.get(HOST_KEYPAIR_SETTING)).toEqual({ publicKey: made.publicKey });
    expect(JSON.stringify([...stub.settings.values()])).not.toContain(encodeBase64Url(made.privateKey));
    expect(stub.secrets.get(HOST_PRIVATE_KEY_SECRET)).toBe(encodeBase64Url(made.privateKey));
    expect((await loadHostIdentity(stub.environment)).publicKey).toBe(made.publicKey);
  });

  it('is the relay identity when this computer has one', async () => {
    const relay = generateKeyPair();
    const stub = stubEnvironment({
      relay: { publicKey: relay.publicKey, privateKey: encodeBase64Url(relay.privateKey) },
    });
    expect((await loadHostIdentity(stub.environment)).publicKey).toBe(relay.publicKey);
    expect(stub.settings.has(HOST_KEYPAIR_SETTING)).toBe(false);
  });

  it.each([
    ['the keychain lost the private half', null],
    ['the private half belongs to another key', encodeBase64Url(generateKeyPair().privateKey)],
  ])('is made again when %s', async (_name, secret) => {
    const stub = stubEnvironment();
    const first = await loadHostIdentity(stub.environment);
    if (secret === null) stub.secrets.delete(HOST_PRIVATE_KEY_SECRET);
    else stub.secrets.set(HOST_PRIVATE_KEY_SECRET, secret);
    const again = await loadHostIdentity(stub.environment);
    expect(again.publicKey).not.toBe(first.publicKey);
    expect(encodeBase64Url(x25519.getPublicKey(again.privateKey))).toBe(again.publicKey);
    expect(stub.settings.get(HOST_KEYPAIR_SETTING)).toEqual({ publicKey: again.publicKey });
  });
});

describe('linked clients', () => {
  it('are read from the settings, leaving out unreadable entries', async () => {
    const stub = stubEnvironment();
    const good = linked('client-000000000001', laptop.publicKey, { name: '  ' });
    stub.settings.set(LINKED_CLIENTS_SETTING, [
      good,
      { ...good, id: 'bad-key', publicKey: 'not a key' },
      { ...good, id: 'bad-kind', clientKind: 'tablet' },
      'text',
    ]);
    expect(await loadLinkedClients(stub.environment)).toEqual([{ ...good, name: 'Remote computer' }]);
  });

  const features = approvedAccount.cloudFeatures!;
  it.each([
    ['an approved desktop', {}, 'desktop', true],
    ['an approved phone', {}, 'mobile', true],
    ['a phone without the mobile feature', { cloudFeatures: { ...features, mobile: false } }, 'mobile', false],
    ['a desktop without the direct feature', { cloudFeatures: { ...features, direct: false } }, 'desktop', false],
    ['a device waiting for approval', { device: { status: 'pending' } }, 'desktop', false],
    ['a signed-out account', { authState: null }, 'desktop', false],
  ] as const)('the account allows %s: %s', (_name, change, kind, allowed) => {
    const account = { ...approvedAccount, ...change } as ReturnType<HostWiringEnvironment['account']>;
    expect(accountAllowsKind(account, kind)).toBe(allowed);
  });
});

describe('the running host', () => {
  /** A host with `clients` linked and one of them, `identity`, in session on `connectionId`. */
  async function connected(clients: LinkedClient[], identity = laptop, connectionId = 4) {
    const stub = stubEnvironment();
    stub.settings.set(LINKED_CLIENTS_SETTING, clients);
    const running = await startDirectHost(stub.environment);
    const client = clientOn(stub, connectionId, identity);
    await client.hello();
    return { stub, running, client };
  }

  it('answers a linked desktop through the request handler, sealed back on its connection', async () => {
    const { stub, client } = await connected([linked('client-000000000001', laptop.publicKey)]);
    expect(stub.sent[0]!.envelopes[0]!.type).toBe('secure.ready');
    // Its first box proves it holds the key it named; only then is the connection a linked one.
    expect(stub.trusted).toEqual([]);
    const request = makeEnvelope('workspace.get', {}, 'r1');
    await client.send(request);
    expect(stub.trusted).toEqual([4]);
    expect(stub.requests).toEqual([
      { envelope: request, client: { deviceId: 'client-000000000001', fullScope: true } },
    ]);
    expect(stub.sent.at(-1)!.connectionId).toBe(4);
    expect(client.answers()).toMatchObject([
      {
        type: 'workspace.get.result',
        requestId: 'r1',
        payload: { ok: true },
        source: { role: 'desktop', deviceId: 'direct-host' },
        target: { role: 'mobile', deviceId: 'client-000000000001' },
      },
    ]);
  });

  it('gives a linked phone the phone scope and a failed request an error', async () => {
    const phoneClient = linked('phone-00000000000001', phone.publicKey, { clientKind: 'mobile' });
    const { stub, client } = await connected([phoneClient], phone);
    stub.failNext();
    await client.send(makeEnvelope('agents.list', {}, 'r2'));
    expect(stub.requests[0]!.client).toEqual({ deviceId: 'phone-00000000000001', fullScope: false });
    expect(client.answers().at(-1)).toMatchObject({
      type: 'error',
      requestId: 'r2',
      payload: { message: 'The agent list could not be read.' },
    });
  });

  it('refuses a revoked client and hands nothing on', async () => {
    const revoked = linked('client-000000000001', laptop.publicKey, { status: 'revoked', revokedAt: 2 });
    const { stub } = await connected([revoked]);
    expect(stub.sent[0]!.envelopes[0]).toMatchObject({
      type: 'error',
      payload: { code: 'client_revoked', message: "This device isn't linked. Link it again to connect." },
    });
    expect(stub.closed).toEqual([4]);
    expect(stub.trusted).toEqual([]);
    expect(stub.requests).toEqual([]);
  });

  it('knows a client linked after it started', async () => {
    const { stub } = await connected([]);
    expect(stub.sent[0]!.envelopes[0]!.type).toBe('error');
    const laptopClient = linked('client-000000000001', laptop.publicKey);
    await stub.environment.setSetting(LINKED_CLIENTS_SETTING, [laptopClient]);
    await settle();
    await clientOn(stub, 5).hello();
    expect(stub.sent.at(-1)!.envelopes[0]!.type).toBe('secure.ready');
  });

  it.each([
    ['revoked', [linked('client-000000000001', laptop.publicKey, { status: 'revoked', revokedAt: 3 })]],
    ['removed', []],
  ])('closes the connection of a client %s while connected, or while its handshake waits', async (_name, after) => {
    const { stub, running, client } = await connected([linked('client-000000000001', laptop.publicKey)]);
    await client.send(makeEnvelope('workspace.get', {}, 'r1'));
    await clientOn(stub, 5).hello();
    await stub.environment.setSetting(LINKED_CLIENTS_SETTING, after);
    await settle();
    expect(running.host.hasSession('client-000000000001')).toBe(false);
    expect(stub.closed.sort()).toEqual([4, 5]);
  });

  it('drops the session when the connection closes and stops listening when stopped', async () => {
    const { stub, running, client } = await connected([linked('client-000000000001', laptop.publicKey)]);
    await client.send(makeEnvelope('workspace.get', {}, 'r1'));
    expect(running.host.hasSession('client-000000000001')).toBe(true);
    stub.emit(HOST_CLOSED_EVENT, { connectionId: 4 });
    expect(running.host.hasSession('client-000000000001')).toBe(false);
    running.stop();
    expect([...stub.listeners.keys(), ...stub.watchers.keys()]).toEqual([]);
  });
});

describe('a peer that names a linked computer’s key', () => {
  const laptopClient = linked('client-000000000001', laptop.publicKey);

  /** Laptop in session on connection 4, its first request answered. */
  async function laptopInSession() {
    const stub = stubEnvironment();
    stub.settings.set(LINKED_CLIENTS_SETTING, [laptopClient]);
    const running = await startDirectHost(stub.environment);
    const real = clientOn(stub, 4);
    await real.hello();
    await real.send(makeEnvelope('workspace.get', {}, 'r1'));
    expect(stub.trusted).toEqual([4]);
    return { stub, running, real };
  }

  /** The laptop's session on 4 is as it was: open, its connection untouched and its next request answered. */
  async function laptopGoesOn(stub: ReturnType<typeof stubEnvironment>, real: ReturnType<typeof clientOn>) {
    expect(stub.closed).not.toContain(4);
    expect(stub.trusted).toEqual([4]);
    await real.send(makeEnvelope('workspace.get', {}, 'r2'));
    expect(real.answers().at(-1)).toMatchObject({ type: 'workspace.get.result', requestId: 'r2' });
  }

  const onNine = (stub: ReturnType<typeof stubEnvironment>) =>
    stub.sent.filter((frame) => frame.connectionId === 9).flatMap((frame) => frame.envelopes);

  it.each([
    ['one hello', [1]],
    ['a frame of 100 hellos', [100]],
    ['a hello in each of three frames', [1, 1, 1]],
  ])('with %s takes nothing until a box proves it; the laptop itself then takes over', async (_name, frames) => {
    const { stub, running, real } = await laptopInSession();
    for (const count of frames) {
      const hellos = Array.from({ length: count }, () => forgedHello(laptop.publicKey));
      stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame(hellos) });
    }
    await settle();
    expect(onNine(stub).map((envelope) => envelope.type)).toEqual(['secure.ready']);
    await laptopGoesOn(stub, real);
    expect(running.host.hasSession('client-000000000001')).toBe(true);

    // The peer leaves; the laptop connects again on that connection and its first box takes over.
    stub.emit(HOST_CLOSED_EVENT, { connectionId: 9 });
    const again = clientOn(stub, 9);
    await again.hello();
    expect(stub.closed).not.toContain(4);
    await again.send(makeEnvelope('workspace.get', {}, 'r3'));
    expect(stub.closed).toContain(4);
    expect(stub.trusted).toEqual([4, 9]);
    expect(again.answers()).toMatchObject([{ type: 'workspace.get.result', requestId: 'r3' }]);
  });

  it('with a box it cannot seal loses its handshake and its connection, and the laptop stays', async () => {
    const { stub, real } = await laptopInSession();
    const hello = forgedHello(laptop.publicKey);
    stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame([hello]) });
    const { sessionId } = hello.payload as { sessionId: string };
    const guessed = sealEnvelope(generateKeyPair().privateKey, sessionId, 0, makeEnvelope('turn.create', {}, 'x'));
    stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame([makeEnvelope('secure.box', guessed)]) });
    await settle();
    expect(onNine(stub).map((envelope) => [envelope.type, envelope.payload])).toEqual([
      ['secure.ready', expect.anything()],
      ['error', { code: 'session_failed', message: 'The secure session changed. Reconnect to continue.' }],
    ]);
    expect(stub.closed).toEqual([9]);
    expect(stub.requests.map((request) => request.envelope.requestId)).toEqual(['r1']);
    await laptopGoesOn(stub, real);
  });

  it.each([
    ['empty', ''],
    ['200 KiB long', 'A'.repeat(200 * 1024)],
    ['15 bytes', encodeBase64Url(new Uint8Array(15).fill(7))],
    ['17 bytes', encodeBase64Url(new Uint8Array(17).fill(7))],
    ['padded', `${newSessionId()}==`],
    ['not text', 16],
  ])('with a session id %s is not answered', async (_name, sessionId) => {
    const { stub, real } = await laptopInSession();
    stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame([forgedHello(laptop.publicKey, sessionId)]) });
    await settle();
    expect(onNine(stub)).toEqual([]);
    await laptopGoesOn(stub, real);
  });
});

describe('a peer without a linked key', () => {
  it('is refused once, closed, and what it sends after is not read', async () => {
    const logged = vi.spyOn(logger, 'warn');
    try {
      const stub = stubEnvironment();
      stub.settings.set(LINKED_CLIENTS_SETTING, [linked('client-000000000001', laptop.publicKey)]);
      await startDirectHost(stub.environment);
      const hellos = () => Array.from({ length: 100 }, () => forgedHello(generateKeyPair().publicKey));
      stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame(hellos()) });
      stub.emit(HOST_MESSAGE_EVENT, { connectionId: 9, data: batchFrame([...hellos(), forgedHello(laptop.publicKey)]) });
      await settle();
      expect(stub.sent).toEqual([
        {
          connectionId: 9,
          envelopes: [
            expect.objectContaining({
              type: 'error',
              payload: { code: 'client_revoked', message: "This device isn't linked. Link it again to connect." },
            }),
          ],
        },
      ]);
      expect(stub.closed).toEqual([9]);
      expect(logged.mock.calls.filter((call) => call[1] === 'connection_refused')).toEqual([
        ['desktop.remote.host', 'connection_refused', 'A computer that is not linked was refused', { connectionId: 9 }],
      ]);
    } finally {
      logged.mockRestore();
    }
  });
});

describe('linking a client', () => {
  const wrong = '000-000';
  async function host(code: PairingCode | null, account = approvedAccount) {
    const stub = stubEnvironment();
    stub.environment.account = () => account;
    stub.pairing.code = code;
    const running = await startDirectHost(stub.environment);
    let connectionId = 10;
    const pair = async (payload: Record<string, unknown>) => {
      connectionId += 1;
      const request = makeEnvelope('pair.request', {
        clientName: ' Work laptop ',
        clientKind: 'desktop',
        clientPublicKey: laptop.publicKey,
        ...payload,
      });
      stub.emit(HOST_MESSAGE_EVENT, { connectionId, data: batchFrame([request]) });
      await settle();
      const answer = stub.sent.at(-1)!;
      expect(answer.connectionId).toBe(connectionId);
      expect(answer.envelopes[0]).toMatchObject({ type: 'pair.result', requestId: request.id });
      return answer.envelopes[0]!.payload as Record<string, unknown>;
    };
    return { stub, running, pair };
  }
  const shown = (overrides: Partial<PairingCode> = {}): PairingCode => ({
    code: '123-456',
    expiresAt: Date.now() + 600_000,
    failedAttempts: 0,
    ...overrides,
  });
  const refused = (error: string, message: string) => ({ ok: false, error, message });

  it('links with the shown code, then answers the new client’s hello', async () => {
    const { stub, running, pair } = await host(shown());
    const result = await pair({ code: ' 123-456 ' });
    expect(result).toEqual({
      ok: true,
      clientId: expect.stringMatching(/^[A-Za-z0-9_-]{18}$/),
      hostName: 'This computer',
      hostPublicKey: running.identity.publicKey,
    });
    expect(stub.pairing.code).toBeNull();
    expect(stub.trusted).toEqual([11]);
    expect(stub.settings.get(LINKED_CLIENTS_SETTING)).toEqual([
      {
        id: result.clientId,
        name: 'Work laptop',
        publicKey: laptop.publicKey,
        clientKind: 'desktop',
        status: 'active',
        createdAt: expect.any(Number),
        revokedAt: null,
      },
    ]);
    const client = clientOn(stub, 20, laptop, running.identity.publicKey);
    await client.hello();
    expect(stub.sent.at(-1)!.envelopes[0]!.type).toBe('secure.ready');
    await client.send(makeEnvelope('workspace.get', {}, 'r1'));
    expect(stub.closed).toEqual([11]);
    expect(stub.trusted).toEqual([11, 20]);
  });

  it('drops the code at the fifth wrong attempt; the right code then finds linking off', async () => {
    const { stub, pair } = await host(shown());
    for (let attempt = 1; attempt <= 4; attempt++) {
      expect(await pair({ code: wrong })).toEqual(
        refused('invalid_code', "The linking code didn't match. Check it and try again."),
      );
      expect(stub.pairing.code?.failedAttempts).toBe(attempt);
    }
    expect(await pair({ code: wrong })).toEqual(
      refused('rate_limited', 'Too many wrong codes. Show a new code and try again.'),
    );
    expect(stub.pairing.code).toBeNull();
    expect(await pair({ code: '123-456' })).toEqual(
      refused('pairing_disabled', 'Linking is not turned on for this computer.'),
    );
    expect(stub.settings.get(LINKED_CLIENTS_SETTING)).toBeUndefined();
    expect(stub.trusted).toEqual([]);
  });

  // A stranger that never reads must not make the host queue an answer per envelope it sends.
  it.each([
    ['three in one frame', [3]],
    ['one in each of three frames at once', [1, 1, 1]],
  ])('answers one linking request of %s, and the next once that is answered', async (_name, frames) => {
    const { stub } = await host(shown());
    const request = () => makeEnvelope('pair.request', { code: wrong, clientKind: 'desktop', clientPublicKey: laptop.publicKey });
    for (const count of frames) {
      stub.emit(HOST_MESSAGE_EVENT, { connectionId: 30, data: batchFrame(Array.from({ length: count }, request)) });
    }
    await settle();
    expect(stub.sent.map((answer) => answer.envelopes.map((envelope) => envelope.type))).toEqual([['pair.result']]);
    expect(stub.pairing.code?.failedAttempts).toBe(1);
    stub.emit(HOST_MESSAGE_EVENT, { connectionId: 30, data: batchFrame([request()]) });
    await settle();
    expect(stub.sent).toHaveLength(2);
    expect(stub.pairing.code?.failedAttempts).toBe(2);
  });

  const features = approvedAccount.cloudFeatures!;
  const phoneless = { ...approvedAccount, cloudFeatures: { ...features, mobile: false } } as typeof approvedAccount;
  it.each([
    ['no code is shown', null, {}, approvedAccount,
      refused('pairing_disabled', 'Linking is not turned on for this computer.')],
    ['the code expired', shown({ expiresAt: Date.now() - 1 }), { code: '123-456' }, approvedAccount,
      refused('expired_code', 'The linking code expired. Show a new code and try again.')],
    ['the key is not a key', shown(), { code: '123-456', clientPublicKey: 'abc' }, approvedAccount,
      refused('invalid_code', 'The linking request was not valid.')],
    ['the kind is unknown', shown(), { code: '123-456', clientKind: 'tablet' }, approvedAccount,
      refused('invalid_code', 'The linking request was not valid.')],
    ['the account has no phones', shown(), { code: '123-456', clientKind: 'mobile' }, phoneless,
      refused('pairing_disabled', "Remote connections aren't enabled for this computer's account.")],
  ] as const)('refuses when %s', async (_name, code, payload, account, answer) => {
    const { stub, pair } = await host(code, account);
    expect(await pair({ code: '123-456', ...payload })).toEqual(answer);
    expect(stub.settings.get(LINKED_CLIENTS_SETTING)).toBeUndefined();
    if (code && answer.error === 'expired_code') expect(stub.pairing.code).toBeNull();
  });

  it('lets a revoked client link again', async () => {
    const revoked = linked('client-000000000001', laptop.publicKey, { status: 'revoked', revokedAt: 2 });
    const { stub, running, pair } = await host(shown());
    await stub.environment.setSetting(LINKED_CLIENTS_SETTING, [revoked]);
    await settle();
    expect(await pair({ code: '123-456' })).toMatchObject({ ok: true });
    await clientOn(stub, 20, laptop, running.identity.publicKey).hello();
    expect(stub.sent.at(-1)!.envelopes[0]!.type).toBe('secure.ready');
  });

  it('forgets the shown code when the host stops', async () => {
    const { stub, running } = await host(shown());
    running.stop();
    expect(stub.pairing.code).toBeNull();
  });
});
