// A `DirectHost` and client connections to it in one process, for the client-side tests.
import { makeEnvelope } from '../../src/remote-envelopes/envelope';
import type { ClientTransport, ConnectionHandlers } from '../../src/remote-computers/client-transport';
import { DirectHost, type LinkedClient } from '../../src/remote-computers/direct-host';
import { answerPairRequest, type PairingCode } from '../../src/remote-computers/pairing';
import type { KeyPair } from '../../src/remote-computers/secure-session';

export const HOST_HELLO = { protocolVersion: 1, hostName: 'Studio', platform: 'linux', capabilities: [], workspace: { kind: 'personal' } };

/**
 * A `DirectHost` and client connections to it in one process, each frame delivered on a later
 * turn as the backend would. The host answers `client.hello` and echoes `ping` as `pong`.
 */
export function network(
  hostIdentity: KeyPair,
  options: { clients?: LinkedClient[]; hostHello?: unknown; code?: PairingCode | null; reachable?: (url: string) => boolean; unreachableError?: string } = {},
) {
  const clients = [...(options.clients ?? [])];
  let code = options.code ?? null;
  const connections = new Map<number, ConnectionHandlers>();
  let nextId = 0;
  const later = (work: () => void) => void setTimeout(work, 0);
  const host: DirectHost = new DirectHost({
    async send(connectionId, data) {
      const handlers = connections.get(connectionId);
      later(() => handlers?.message(data));
    },
    async close(connectionId) {
      const handlers = connections.get(connectionId);
      connections.delete(connectionId);
      later(() => handlers?.closed());
    },
    trust: async () => undefined,
    identity: () => hostIdentity,
    clients: () => clients,
    allowsKind: () => true,
    pair: (payload) =>
      answerPairRequest(payload, {
        now: () => Date.now(),
        running: () => true,
        code: () => code,
        setCode: (next) => void (code = next),
        allowsKind: () => true,
        hostPublicKey: () => hostIdentity.publicKey,
        link: async (client) => void clients.push(client),
      }),
    handle(envelope, source) {
      const answer = (type: string, payload: unknown) => {
        const reply = makeEnvelope(type, payload, envelope.requestId);
        void host.sendToClient(source.deviceId, reply);
      };
      if (envelope.type === 'client.hello') answer('host.hello', options.hostHello ?? HOST_HELLO);
      if (envelope.type === 'ping') answer('pong', envelope.payload);
      if (envelope.type === 'nudge') answer('notice', { unasked: true });
    },
    ended: () => undefined,
  });
  const transport: ClientTransport = {
    async open(url, handlers) {
      if (options.reachable && !options.reachable(url)) throw new Error(options.unreachableError ?? 'Connection refused');
      const id = ++nextId;
      connections.set(id, handlers);
      return {
        send: async (data) => later(() => host.onMessage(id, data)),
        close() {
          connections.delete(id);
          host.onClosed(id);
        },
      };
    },
  };
  const closeFromHost = (clientId: string) => host.disconnectClient(clientId);
  return { host, transport, clients, code: () => code, setCode: (next: PairingCode | null) => void (code = next), closeFromHost };
}

