import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeEnvelope } from '../../src/remote-envelopes/envelope';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import { BoxReceiver, MAX_WAITING_BOXES, REORDER_WAIT_MS } from '../../src/remote-computers/box-receiver';
import { startClientHandshake } from '../../src/remote-computers/client-handshake';
import {
  DirectHost,
  HANDSHAKE_PROOF_MS,
  batchFrame,
  frameEnvelopes,
  type LinkedClient,
} from '../../src/remote-computers/direct-host';
import {
  generateKeyPair,
  openBox,
  publicKeyBytes,
  sealEnvelope,
  type SecureBox,
} from '../../src/remote-computers/secure-session';

const hostIdentity = generateKeyPair();
const clientIdentity = generateKeyPair();

function linked(overrides: Partial<LinkedClient> = {}): LinkedClient {
  return {
    id: 'client-000000000001',
    name: 'Laptop',
    publicKey: clientIdentity.publicKey,
    clientKind: 'desktop',
    status: 'active',
    createdAt: 1,
    revokedAt: null,
    ...overrides,
  };
}

/** A host over a stubbed command layer that records what it sends and closes. */
function hostWith(clients: LinkedClient[]) {
  const sent: { connectionId: number; envelopes: RemoteEnvelope[] }[] = [];
  const closed: number[] = [];
  const handled: { envelope: RemoteEnvelope; deviceId: string }[] = [];
  const host = new DirectHost({
    send: async (connectionId, data) => {
      sent.push({ connectionId, envelopes: frameEnvelopes(data) });
    },
    close: async (connectionId) => {
      closed.push(connectionId);
    },
    trust: async () => undefined,
    identity: () => hostIdentity,
    clients: () => clients,
    allowsKind: () => true,
    pair: async () => ({ result: { ok: false, error: 'pairing_disabled', message: 'Linking is not turned on for this computer.' } }),
    handle: (envelope, source) => handled.push({ envelope, deviceId: source.deviceId }),
    ended: () => undefined,
  });
  return { host, sent, closed, handled };
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

function boxFrame(box: SecureBox): string {
  return batchFrame([makeEnvelope('secure.box', box)]);
}

/** A linked client's handshake on `connectionId`, proven by its first box (the client's hello) unless `proven` is false. */
async function handshake(connectionId = 7, proven = true) {
  const rig = hostWith([linked()]);
  const client = startClientHandshake(clientIdentity, hostIdentity.publicKey);
  rig.host.onMessage(connectionId, batchFrame([client.hello]));
  await settle();
  const ready = rig.sent.at(-1)!.envelopes[0]!;
  expect(ready.type).toBe('secure.ready');
  const key = client.accept(ready.payload);
  if (proven) {
    rig.host.onMessage(connectionId, boxFrame(sealEnvelope(key, client.sessionId, 0, makeEnvelope('client.hello', {}))));
    expect(rig.host.hasSession('client-000000000001')).toBe(true);
    rig.handled.length = 0;
  }
  return { ...rig, client, key };
}

describe('public keys', () => {
  it.each([
    ['a valid key', clientIdentity.publicKey, true],
    ['surrounding space', ` ${clientIdentity.publicKey}`, false],
    ['padding', `${clientIdentity.publicKey}=`, false],
    ['31 bytes', clientIdentity.publicKey.slice(0, 42), false],
    ['all zero', 'A'.repeat(43), false],
    ['not text', 42, false],
  ])('%s', (_name, text, valid) => {
    expect(publicKeyBytes(text) !== null).toBe(valid);
  });
});

describe('handshake with a linked client', () => {
  it('gives both ends the same key and carries sealed envelopes both ways', async () => {
    const { host, sent, handled, client, key } = await handshake();
    const request = makeEnvelope('workspace.get', {}, 'r1');
    host.onMessage(7, boxFrame(sealEnvelope(key, client.sessionId, 1, request)));
    expect(handled).toEqual([{ envelope: request, deviceId: 'client-000000000001' }]);

    const answer = makeEnvelope('workspace.result', { agents: [] }, 'r1');
    expect(await host.sendToClient('client-000000000001', answer)).toBe(true);
    const box = sent.at(-1)!.envelopes[0]!;
    expect(box.type).toBe('secure.box');
    expect(openBox(key, box.payload as SecureBox)).toEqual(answer);
    expect((box.payload as SecureBox).seq).toBe(0);
  });

  it('refuses a host whose identity is not the pinned one', async () => {
    const rig = hostWith([linked()]);
    const client = startClientHandshake(clientIdentity, generateKeyPair().publicKey);
    rig.host.onMessage(1, batchFrame([client.hello]));
    await settle();
    expect(() => client.accept(rig.sent[0]!.envelopes[0]!.payload)).toThrow(
      'Remote session peer key material does not match the desktop identity.',
    );
  });

  it('opens a box that came early once the one before it arrives', async () => {
    const { host, handled, client, key } = await handshake();
    const envelopes = [0, 1, 2, 3].map((n) => makeEnvelope('ping', { n }));
    const boxes = envelopes.map((envelope, index) => sealEnvelope(key, client.sessionId, index + 1, envelope));
    for (const index of [0, 1, 3]) host.onMessage(7, boxFrame(boxes[index]!));
    expect(handled.map((h) => h.envelope)).toEqual(envelopes.slice(0, 2));
    host.onMessage(7, boxFrame(boxes[2]!));
    host.onMessage(7, boxFrame(boxes[1]!));
    expect(handled.map((h) => h.envelope)).toEqual(envelopes);
  });
});

describe('session failures', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a box that does not open', 'tampered'],
    ['a gap that stays open', 'gap'],
  ])('%s ends the session with the session error', async (_name, kind) => {
    const { host, sent, closed, handled, client, key } = await handshake();
    const box = sealEnvelope(key, client.sessionId, kind === 'gap' ? 2 : 1, makeEnvelope('ping', {}));
    if (kind === 'tampered') box.ciphertext = box.ciphertext.replace(/^./, (c) => (c === 'A' ? 'B' : 'A'));
    host.onMessage(7, boxFrame(box));
    if (kind === 'gap') {
      vi.advanceTimersByTime(REORDER_WAIT_MS - 1);
      expect(host.hasSession('client-000000000001')).toBe(true);
      vi.advanceTimersByTime(1);
    }
    await settle();
    expect(handled).toEqual([]);
    expect(host.hasSession('client-000000000001')).toBe(false);
    expect(sent.at(-1)!.envelopes[0]!.payload).toEqual({
      code: 'session_failed',
      message: 'The secure session changed. Reconnect to continue.',
    });
    expect(closed).toEqual([7]);
  });

  it('a client that holds back more boxes than the session keeps loses it and its connection', async () => {
    const { host, sent, closed, handled, client, key } = await handshake();
    for (let seq = 2; seq <= MAX_WAITING_BOXES + 1; seq++) {
      host.onMessage(7, boxFrame(sealEnvelope(key, client.sessionId, seq, makeEnvelope('ping', { seq }))));
    }
    await settle();
    expect(host.hasSession('client-000000000001')).toBe(true);
    host.onMessage(7, boxFrame(sealEnvelope(key, client.sessionId, MAX_WAITING_BOXES + 2, makeEnvelope('ping', {}))));
    await settle();
    expect(host.hasSession('client-000000000001')).toBe(false);
    expect(sent.at(-1)!.envelopes[0]!.payload).toEqual({
      code: 'session_failed',
      message: 'The secure session changed. Reconnect to continue.',
    });
    expect(closed).toEqual([7]);
    host.onMessage(7, boxFrame(sealEnvelope(key, client.sessionId, 1, makeEnvelope('ping', {}))));
    expect(handled).toEqual([]);
  });

  it('a handshake its first box does not prove in time is dropped with its connection', async () => {
    const { host, sent, closed, handled, client, key } = await handshake(7, false);
    vi.advanceTimersByTime(HANDSHAKE_PROOF_MS - 1);
    expect(closed).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    expect(sent.at(-1)!.envelopes[0]!.payload).toEqual({
      code: 'session_failed',
      message: 'The secure session changed. Reconnect to continue.',
    });
    expect(closed).toEqual([7]);
    host.onMessage(7, boxFrame(sealEnvelope(key, client.sessionId, 0, makeEnvelope('client.hello', {}))));
    expect(handled).toEqual([]);
    expect(host.hasSession('client-000000000001')).toBe(false);
  });
});

describe('boxes ahead of the next one', () => {
  const key = new Uint8Array(32).fill(3);
  const ahead = (seq: number, ciphertext?: string): SecureBox => {
    const box = sealEnvelope(key, 's1', seq, makeEnvelope('ping', { seq }));
    return ciphertext === undefined ? box : { ...box, ciphertext };
  };

  it.each([
    ['300 in number', Array.from({ length: 300 }, (_, index) => ahead(index + 1)), MAX_WAITING_BOXES],
    ['3 of 3 MiB', [1, 2, 3].map((seq) => ahead(seq, 'A'.repeat(3 * 1024 * 1024))), 2],
  ])('are kept up to the limit; %s lose the session', (_name, boxes, kept) => {
    const failures: string[] = [];
    const delivered: RemoteEnvelope[] = [];
    const receiver = new BoxReceiver(key, 's1', (envelope) => delivered.push(envelope), (reason) => failures.push(reason));
    const pending = () => (receiver as unknown as { pending: Map<number, SecureBox> }).pending;
    boxes.slice(0, kept).forEach((box) => receiver.receive(box));
    expect(failures).toEqual([]);
    expect(pending().size).toBe(kept);
    boxes.slice(kept).forEach((box) => receiver.receive(box));
    expect(failures).toEqual(['lost']);
    expect(pending().size).toBe(0);
    receiver.receive(ahead(0));
    expect(delivered).toEqual([]);
    receiver.dispose();
  });

  it('frees the room of the boxes it opens', () => {
    const delivered: RemoteEnvelope[] = [];
    const failures: string[] = [];
    const receiver = new BoxReceiver(key, 's1', (envelope) => delivered.push(envelope), (reason) => failures.push(reason));
    const large = (seq: number) => sealEnvelope(key, 's1', seq, makeEnvelope('ping', { text: 'x'.repeat(1024 * 1024) }));
    // Four boxes of over 1 MiB wait at a time, twice the byte limit in all.
    for (let first = 0; first < 15; first += 5) {
      for (let seq = first + 1; seq < first + 5; seq++) receiver.receive(large(seq));
      receiver.receive(large(first));
    }
    expect(failures).toEqual([]);
    expect(delivered).toHaveLength(15);
    receiver.dispose();
  });
});

describe('peers without a linked key', () => {
  it.each([
    ['an unknown key', [linked({ publicKey: generateKeyPair().publicKey })]],
    ['a revoked client', [linked({ status: 'revoked', revokedAt: 5 })]],
  ])('%s gets only the refusal, is disconnected and cannot make the interface act', async (_name, clients) => {
    const rig = hostWith(clients);
    const client = startClientHandshake(clientIdentity, hostIdentity.publicKey);
    rig.host.onMessage(3, batchFrame([client.hello]));
    await settle();
    expect(rig.sent).toEqual([
      {
        connectionId: 3,
        envelopes: [
          expect.objectContaining({
            type: 'error',
            payload: { code: 'client_revoked', message: "This device isn't linked. Link it again to connect." },
          }),
        ],
      },
    ]);
    expect(rig.closed).toEqual([3]);
    const forged = sealEnvelope(new Uint8Array(32), client.sessionId, 0, makeEnvelope('turn.create', {}));
    rig.host.onMessage(3, boxFrame(forged));
    rig.host.onMessage(3, batchFrame([makeEnvelope('turn.create', {})]));
    rig.host.onMessage(3, 'not json');
    await settle();
    expect(rig.handled).toEqual([]);
    expect(rig.sent).toHaveLength(1);
    expect(await rig.host.sendToClient(clients[0]!.id, makeEnvelope('x', {}))).toBe(false);
  });

  it('a connection that never says hello cannot reach the handler with boxes', async () => {
    const { host, handled, client, key } = await handshake(7);
    host.onMessage(8, boxFrame(sealEnvelope(key, client.sessionId, 1, makeEnvelope('turn.create', {}))));
    expect(handled).toEqual([]);
  });

  it('a closed connection drops the session', async () => {
    const { host } = await handshake(7);
    host.onClosed(7);
    expect(host.hasSession('client-000000000001')).toBe(false);
  });
});

describe('sealing rules', () => {
  const envelope = makeEnvelope('ping', {});
  it.each([
    ['a short key', new Uint8Array(16), 0, 'Invalid remote encryption key length.'],
    ['a negative sequence', new Uint8Array(32), -1, 'Invalid remote encryption sequence.'],
    ['a fractional sequence', new Uint8Array(32), 1.5, 'Invalid remote encryption sequence.'],
  ])('%s is refused', (_name, key, seq, message) => {
    expect(() => sealEnvelope(key, 's', seq, envelope)).toThrow(message);
  });

  it('binds the box to its session and sequence', () => {
    const key = new Uint8Array(32).fill(9);
    const box = sealEnvelope(key, 's1', 4, envelope);
    expect(openBox(key, box)).toEqual(envelope);
    expect(() => openBox(key, { ...box, seq: 5 })).toThrow('Invalid encrypted remote envelope.');
    expect(() => openBox(key, { ...box, sessionId: 's2' })).toThrow('Invalid encrypted remote envelope.');
    expect(() => openBox(key, { ...box, algorithm: 'other' })).toThrow('Unsupported remote encryption algorithm.');
  });
});
