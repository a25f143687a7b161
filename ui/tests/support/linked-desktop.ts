// A linked desktop talking to a real running direct-link host in process: the secure handshake,
// sealed requests and the host's sealed answers, offered as the channel the remote screens use.
import { makeEnvelope, type RemoteReply } from '../../src/remote-envelopes/envelope';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import type { RemoteClient } from '../../src/remote/visibility';
import { startClientHandshake } from '../../src/remote-computers/client-handshake';
import { batchFrame, frameEnvelopes, type LinkedClient } from '../../src/remote-computers/direct-host';
import {
  HOST_CLOSED_EVENT,
  HOST_MESSAGE_EVENT,
  LINKED_CLIENTS_SETTING,
  startDirectHost,
  type HostWiringEnvironment,
} from '../../src/remote-computers/host-wiring';
import type { RemoteChannel } from '../../src/remote-computers/remote-channel';
import { generateKeyPair, openBox, sealEnvelope, type SecureBox } from '../../src/remote-computers/secure-session';

export type HostHandler = (envelope: RemoteEnvelope, client: RemoteClient, reply: (reply: RemoteReply) => void) => Promise<void>;

const approvedAccount = {
  authState: { sessionToken: 'token' },
  cloudFeatures: { dataSync: true, mobile: true, relay: true, direct: true, extensionAuthoring: false },
  device: { status: 'approved' },
} as ReturnType<HostWiringEnvironment['account']>;

export async function until(check: () => boolean, what = 'the condition'): Promise<void> {
  for (let round = 0; round < 400; round++) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error(`Timed out waiting for ${what}.`);
}

/**
 * Links a client of that kind to a started host answering with `handle`, and completes the
 * handshake; `forget` hears of each client whose link ended.
 */
export async function linkToHost(
  handle: HostHandler,
  kind: LinkedClient['clientKind'] = 'desktop',
  forget: (deviceId: string) => void = () => undefined,
) {
  const identity = generateKeyPair();
  const client: LinkedClient = {
    id: `client-${kind}-0000001`,
    name: 'Laptop',
    publicKey: identity.publicKey,
    clientKind: kind,
    status: 'active',
    createdAt: 1,
    revokedAt: null,
  };
  const settings = new Map<string, unknown>([[LINKED_CLIENTS_SETTING, [client]]]);
  const listeners = new Map<string, (payload: never) => void>();
  const handshake = startClientHandshake(identity);
  let key: Uint8Array | null = null;
  let sendSeq = 0;
  let counter = 0;
  let open = true;
  const plainErrors: RemoteEnvelope[] = [];
  /** Every envelope the host sealed for this client, in order. */
  const received: RemoteEnvelope[] = [];
  const subscribers = new Set<(envelope: RemoteEnvelope) => void>();
  const pending = new Map<string, { answers: readonly string[]; settle: (envelope: RemoteEnvelope) => void }>();

  const deliver = (data: string) => {
    for (const envelope of frameEnvelopes(data)) {
      if (envelope.type === 'secure.ready') key = handshake.accept(envelope.payload);
      else if (envelope.type === 'secure.box' && key) {
        const opened = openBox(key, envelope.payload as SecureBox);
        received.push(opened);
        const waiting = opened.requestId ? pending.get(opened.requestId) : undefined;
        if (waiting && (waiting.answers.includes(opened.type) || opened.type === 'error')) {
          pending.delete(opened.requestId!);
          waiting.settle(opened);
        } else for (const subscriber of subscribers) subscriber(opened);
      } else plainErrors.push(envelope);
    }
  };
  const environment: HostWiringEnvironment = {
    send: async (_connectionId, data) => {
      if (!open) throw new Error('This connection is no longer open.');
      deliver(data);
    },
    close: async () => undefined,
    trust: async () => undefined,
    async listen(event, handler) {
      listeners.set(event, handler as (payload: never) => void);
      return () => listeners.delete(event);
    },
    getSetting: async (name) => structuredClone(settings.get(name) ?? null),
    setSetting: async (name, value) => void settings.set(name, structuredClone(value)),
    watchSetting: () => () => undefined,
    loadSecret: async () => null,
    saveSecret: async () => undefined,
    relayIdentity: () => null,
    relayDeviceId: () => null,
    account: () => approvedAccount,
    handle,
    forget,
    warn: () => undefined,
    pairingCode: () => null,
    setPairingCode: () => undefined,
  };
  const running = await startDirectHost(environment);
  /** Seals the envelopes and sends them together in one frame. */
  const toHost = (...envelopes: RemoteEnvelope[]) => {
    if (!open || !key) throw new Error('The connection closed.');
    const sessionKey = key;
    const boxes = envelopes.map((envelope) =>
      makeEnvelope('secure.box', sealEnvelope(sessionKey, handshake.sessionId, sendSeq++, envelope)),
    );
    listeners.get(HOST_MESSAGE_EVENT)?.({ connectionId: 1, data: batchFrame(boxes) } as never);
  };
  listeners.get(HOST_MESSAGE_EVENT)?.({ connectionId: 1, data: batchFrame([handshake.hello]) } as never);
  await until(() => key !== null, 'the secure session');

  const channel: RemoteChannel = {
    request(type, payload, answers, timeoutMs = 30_000) {
      const envelope = makeEnvelope(type, payload, `client-${Date.now().toString(36)}-${++counter}`);
      return new Promise<RemoteEnvelope>((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(envelope.requestId!);
          reject(new Error('The host computer did not answer in time.'));
        }, timeoutMs);
        pending.set(envelope.requestId!, {
          answers,
          settle: (answer) => {
            clearTimeout(timer);
            resolve(answer);
          },
        });
        try {
          toHost(envelope);
        } catch (error) {
          clearTimeout(timer);
          pending.delete(envelope.requestId!);
          reject(error);
        }
      });
    },
    async send(type, payload) {
      toHost(makeEnvelope(type, payload));
    },
    subscribe(listener) {
      subscribers.add(listener);
      return () => subscribers.delete(listener);
    },
  };
  return {
    client,
    channel,
    received,
    plainErrors,
    settings,
    running,
    /** Sends these requests in one frame; their answers arrive in `received`. */
    sendFrame(requests: readonly { type: string; payload: unknown }[]) {
      toHost(...requests.map(({ type, payload }) => makeEnvelope(type, payload, `frame-${++counter}`)));
    },
    /** The connection drops, as when the host goes away. */
    disconnect() {
      open = false;
      listeners.get(HOST_CLOSED_EVENT)?.({ connectionId: 1 } as never);
    },
  };
}
