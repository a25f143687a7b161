// The running direct-link host: this computer's identity and linked clients read from the
// settings and keychain, the backend's connection events fed to the secure sessions, and each
// opened request answered by the phone request handler with the reply sealed back to its client.
import { x25519 } from '@noble/curves/ed25519';
import type { CloudAccountState } from '../account';
import { errorMessage } from '../lib/backend';
import { decodeBase64Url, encodeBase64Url } from '../lib/base64';
import { isJsonRecord } from '../lib/json-record';
import { DIRECT_HOST_DEVICE_ID, replyEnvelope, type RemoteReply } from '../remote-envelopes/envelope';
import type { RemoteEnvelope, RemoteKeyPair } from '../remote-envelopes/relay-commands';
import type { RemoteClient } from '../remote';
import { DirectHost, type LinkedClient } from './direct-host';
import { answerPairRequest, type PairingCode } from './pairing';
import { generateKeyPair, publicKeyBytes, type KeyPair } from './secure-session';

export const HOST_KEYPAIR_SETTING = 'vesk_tarn_remote_direct_host_keypair';
export const LINKED_CLIENTS_SETTING = 'vesk_tarn_remote_direct_clients';
export const HOST_PRIVATE_KEY_SECRET = 'direct_host_private_key';
export const HOST_MESSAGE_EVENT = 'vesk-tarn-remote-host:message';
export const HOST_CLOSED_EVENT = 'vesk-tarn-remote-host:closed';

type Unlisten = () => void;

/** What the host wiring needs from the app; the backend, settings, keychain and relay in the window. */
export interface HostWiringEnvironment {
  send(connectionId: number, data: string): Promise<void>;
  close(connectionId: number): Promise<void>;
  trust(connectionId: number): Promise<void>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  getSetting(key: string): Promise<unknown>;
  setSetting(key: string, value: unknown): Promise<void>;
  /** Calls `handler` whenever the setting `key` is saved. */
  watchSetting(key: string, handler: () => void): Unlisten;
  loadSecret(name: string): Promise<string | null>;
  saveSecret(name: string, secret: string): Promise<void>;
  /** The phone relay's identity, when this computer has one. */
  relayIdentity(): RemoteKeyPair | null;
  /** The relay desktop's device id, the source of replies when known. */
  relayDeviceId(): string | null;
  account(): Pick<CloudAccountState, 'authState' | 'cloudFeatures' | 'device'>;
  handle(envelope: RemoteEnvelope, client: RemoteClient, reply: (reply: RemoteReply) => void): Promise<void>;
  /** Drops what a client left unfinished once its session ended. */
  forget(deviceId: string): void;
  /** The linking code shown on the sharing screen, kept by the direct sharing store. */
  pairingCode(): PairingCode | null;
  setPairingCode(code: PairingCode | null): void;
  warn(message: string, error: unknown): void;
}

/** A stored key pair, when its private half really makes its public half. */
export function keyPairOf(publicKey: unknown, privateKey: string | null | undefined): KeyPair | null {
  if (!publicKeyBytes(publicKey) || !privateKey) return null;
  const bytes = decodeBase64Url(privateKey);
  if (!bytes || bytes.length !== 32 || encodeBase64Url(x25519.getPublicKey(bytes)) !== publicKey) return null;
  return { publicKey: publicKey as string, privateKey: bytes };
}

/** The relay identity when one exists, else the host's own key pair, made and saved on first use. */
export async function loadHostIdentity(environment: HostWiringEnvironment): Promise<KeyPair> {
  const relay = environment.relayIdentity();
  const fromRelay = relay && keyPairOf(relay.publicKey, relay.privateKey);
  if (fromRelay) return fromRelay;
  const stored = await environment.getSetting(HOST_KEYPAIR_SETTING);
  const storedPublic = isJsonRecord(stored) ? stored.publicKey : undefined;
  const own = storedPublic ? keyPairOf(storedPublic, await environment.loadSecret(HOST_PRIVATE_KEY_SECRET)) : null;
  if (own) return own;
  const made = generateKeyPair();
  await environment.saveSecret(HOST_PRIVATE_KEY_SECRET, encodeBase64Url(made.privateKey));
  await environment.setSetting(HOST_KEYPAIR_SETTING, { publicKey: made.publicKey });
  return made;
}

function linkedClientOf(value: unknown): LinkedClient | null {
  if (!isJsonRecord(value)) return null;
  const { id, name, publicKey, clientKind, status, createdAt, revokedAt } = value;
  if (typeof id !== 'string' || !id || !publicKeyBytes(publicKey)) return null;
  if (clientKind !== 'desktop' && clientKind !== 'mobile') return null;
  if (status !== 'active' && status !== 'revoked') return null;
  return {
    id,
    name: typeof name === 'string' && name.trim() ? name : 'Remote computer',
    publicKey: publicKey as string,
    clientKind,
    status,
    createdAt: typeof createdAt === 'number' ? createdAt : 0,
    revokedAt: typeof revokedAt === 'number' ? revokedAt : null,
  };
}

/** The saved linked clients; unreadable entries are left out. */
export async function loadLinkedClients(
  environment: Pick<HostWiringEnvironment, 'getSetting'>,
): Promise<LinkedClient[]> {
  const stored = await environment.getSetting(LINKED_CLIENTS_SETTING);
  if (!Array.isArray(stored)) return [];
  return stored.map(linkedClientOf).filter((client): client is LinkedClient => client !== null);
}

/** Signed in, the `direct` feature (and `mobile` for phones), and this device approved. */
export function accountAllowsKind(
  account: Pick<CloudAccountState, 'authState' | 'cloudFeatures' | 'device'>,
  kind: LinkedClient['clientKind'],
): boolean {
  const features = account.cloudFeatures;
  if (!account.authState?.sessionToken || !features?.direct) return false;
  if (kind === 'mobile' && !features.mobile) return false;
  return account.device?.status === 'approved';
}

/** A started host: stop it to unregister its listeners and forget its sessions. */
export interface RunningDirectHost {
  host: DirectHost;
  identity: KeyPair;
  stop(): void;
}

/** Registers the host's listeners once and answers linked clients until stopped. */
export async function startDirectHost(environment: HostWiringEnvironment): Promise<RunningDirectHost> {
  const identity = await loadHostIdentity(environment);
  let clients = await loadLinkedClients(environment);
  let running = true;
  let linkedBefore = clients.map((client) => client.id);
  const host: DirectHost = new DirectHost({
    send: environment.send,
    close: environment.close,
    trust: environment.trust,
    identity: () => identity,
    clients: () => clients,
    allowsKind: (kind) => accountAllowsKind(environment.account(), kind),
    pair: (payload) =>
      answerPairRequest(payload, {
        now: () => Date.now(),
        running: () => running,
        code: environment.pairingCode,
        setCode: environment.setPairingCode,
        allowsKind: (kind) => accountAllowsKind(environment.account(), kind),
        hostPublicKey: () => identity.publicKey,
        async link(client) {
          // Known at once, so the client's hello right after is answered.
          clients = [...clients, client];
          linkedBefore = clients.map((linked) => linked.id);
          await environment.setSetting(LINKED_CLIENTS_SETTING, clients);
        },
      }),
    handle(envelope, source) {
      const client = clients.find((candidate) => candidate.id === source.deviceId);
      if (!client) return;
      const remote: RemoteClient = { deviceId: client.id, fullScope: client.clientKind === 'desktop' };
      const reply = (answer: RemoteReply) => {
        const sealed = replyEnvelope(answer, environment.relayDeviceId() ?? DIRECT_HOST_DEVICE_ID);
        if (sealed) void host.sendToClient(answer.deviceId, sealed);
      };
      environment.handle(envelope, remote, reply).catch((error: unknown) => {
        environment.warn('A direct request failed', error);
        reply({
          type: 'error',
          requestId: envelope.requestId ?? envelope.id,
          deviceId: client.id,
          payload: { message: errorMessage(error) },
        });
      });
    },
    ended: environment.forget,
  });
  // A client linked, revoked or removed while the host runs counts at once.
  const reloadClients = async () => {
    clients = await loadLinkedClients(environment);
    for (const client of clients) if (client.status !== 'active') host.disconnectClient(client.id);
    for (const id of linkedBefore) if (!clients.some((client) => client.id === id)) host.disconnectClient(id);
    linkedBefore = clients.map((client) => client.id);
  };
  const unwatch = environment.watchSetting(LINKED_CLIENTS_SETTING, () => {
    reloadClients().catch((error: unknown) => environment.warn('The linked clients could not be read', error));
  });
  const unlistens = await Promise.all([
    environment.listen<{ connectionId: number; data: string }>(HOST_MESSAGE_EVENT, ({ connectionId, data }) =>
      host.onMessage(connectionId, data),
    ),
    environment.listen<{ connectionId: number }>(HOST_CLOSED_EVENT, ({ connectionId }) => host.onClosed(connectionId)),
  ]);
  return {
    host,
    identity,
    stop() {
      running = false;
      environment.setPairingCode(null);
      unwatch();
      for (const unlisten of unlistens) unlisten();
      host.reset();
    },
  };
}
