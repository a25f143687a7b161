// The computers this desktop can work on: this device and the remote computers the user added,
// how far each is trusted, linking them, connecting to them and the one in use.
import { create } from 'zustand';
import { type ServiceFetch, answerLimitedFetch, useCloudAccount } from '../account';
import { createId } from '../data/ids';
import { deleteSecret, loadSecret, saveSecret } from '../data/secrets';
import { getSetting, setSetting } from '../data/settings';
import { errorMessage } from '../lib/backend';
import { logger } from '../lib/logger';
import { appClientTransport, type ClientTransport } from './client-transport';
import { loadClientIdentity, loadClientInstallId } from './client-identity';
import {
  CLIENT_LINKS_SETTING,
  DEFAULT_COMPUTER_NAME,
  REMOTE_COMPUTERS_SETTING,
  directSocketUrl,
  readComputerAddress,
  readComputers,
  readLinks,
  type ClientLink,
  type ComputerConnection,
  type RemoteComputer,
} from './computer-records';
import { pairOverDirect } from './direct-pairing';
import { securityFingerprint } from './fingerprint';
import { decodeLinkCode } from './link-code';
import { pairOverRelay, relaySocketUrl } from './relay-link';
import type { RemoteChannel } from './remote-channel';
import { RemoteComputerError } from './remote-error';
import { SecureClient } from './secure-client';

export const THIS_DEVICE_ID = 'this-device';
export const PAIRING_WINDOW_MS = 5 * 60_000;
const LINKING_FAILED = 'Linking failed. Check the code and try again.';
const UNREACHABLE = 'This computer could not be reached.';
export const NO_RELAY_LINKING = "This version of Vesk Tarn can't link computers through Vesk Cloud.";
const LINK_AGAIN = 'Link this computer again to restore the connection.';

export type SourceStatus = 'connecting' | 'verifying' | 'connected' | 'offline';
export type Source = { type: 'this_device'; id: typeof THIS_DEVICE_ID; name: string } | RemoteComputer;

export interface PendingIdentity {
  sourceId: string;
  sourceName: string;
  hostFingerprint: string;
}

interface SourcesState {
  loaded: boolean;
  activeContext: { workspace: { kind: 'personal' }; source: Source };
  remoteComputers: RemoteComputer[];
  sourceStatus: Record<string, SourceStatus>;
  pendingIdentity: PendingIdentity | null;
  loadSources(): Promise<void>;
  addRemoteComputer(input: { name: string; connection: ComputerConnection }): Promise<RemoteComputer>;
  renameRemoteComputer(input: { id: string; name: string }): Promise<void>;
  revokeRemoteComputer(id: string): Promise<void>;
  removeRemoteComputer(id: string): Promise<void>;
  setActiveSource(id: string): void;
  linkRemoteComputer(input: { sourceId: string; code: string; relayUrl: string | null; clientName: string }): Promise<void>;
  linkWithLinkCode(input: { rawCode: string; clientName: string }): Promise<RemoteComputer>;
  confirmPendingIdentity(confirmed: boolean): void;
  connectRemoteComputer(id: string): Promise<void>;
  disconnectRemoteComputer(id: string): void;
}

/**
 * What the store reaches other computers through: websocket connections (direct hosts and the
 * relay alike) and HTTP requests to the relay service.
 */
export const sourcesPorts: { transport: ClientTransport; fetch: ServiceFetch } = {
  transport: appClientTransport,
  fetch: answerLimitedFetch(),
};

/** The keychain entry holding a relay computer's link token. */
export const relayTokenSecret = (sourceId: string) => `relay_link_token_${sourceId}`;

export const THIS_DEVICE: Source = { type: 'this_device', id: THIS_DEVICE_ID, name: 'This device' };

const clients = new Map<string, SecureClient>();
let identityAnswer: ((confirmed: boolean) => void) | null = null;

/** The open channel to a connected remote computer, for the screens that work on it. */
export function remoteChannel(sourceId: string): RemoteChannel | null {
  const client = clients.get(sourceId);
  return client?.isConnected ? client : null;
}

/** Messages shown to the user speak of linking, not of phones. */
export function userText(message: string): string {
  return message.replace(/mobile pairing code/gi, 'link code').replace(/mobile pairing/gi, 'linking');
}

/** Why the account cannot use this kind of connection, or null when it can. */
export function accountRefusal(method: ComputerConnection['method']): string | null {
  const { user, cloudFeatures } = useCloudAccount.getState();
  if (!user) return 'Sign in to Vesk Tarn Cloud to use remote computers.';
  if (method === 'custom_url' && !cloudFeatures?.direct) return "Network connections aren't enabled for this account yet.";
  if (method === 'relay' && !cloudFeatures?.relay) return "Vesk Cloud connections aren't enabled for this account yet.";
  return null;
}

function requireAccount(method: ComputerConnection['method']): void {
  const refusal = accountRefusal(method);
  if (refusal) throw new RemoteComputerError('account_not_allowed', refusal);
}

async function readLinkList(): Promise<ClientLink[]> {
  return readLinks(await getSetting(CLIENT_LINKS_SETTING));
}

async function saveLink(link: ClientLink): Promise<void> {
  const links = (await readLinkList()).filter((each) => each.sourceId !== link.sourceId);
  await setSetting(CLIENT_LINKS_SETTING, [...links, link]);
}

async function deleteLink(source: RemoteComputer | undefined): Promise<void> {
  if (!source) return;
  const links = await readLinkList();
  await setSetting(CLIENT_LINKS_SETTING, links.filter((link) => link.sourceId !== source.id));
  if (source.connection.method === 'relay') await deleteSecret('remote', relayTokenSecret(source.id));
}

export const useSources = create<SourcesState>()((set, get) => {
  const computer = (id: string) => get().remoteComputers.find((each) => each.id === id);
  const setStatus = (id: string, status: SourceStatus) =>
    set((state) => ({ sourceStatus: { ...state.sourceStatus, [id]: status } }));

  async function saveComputers(computers: RemoteComputer[]): Promise<void> {
    set({ remoteComputers: computers });
    const active = get().activeContext.source;
    if (active.type === 'remote_computer') {
      // A computer removed or no longer trusted stops being the one in use.
      const current = computers.find((each) => each.id === active.id && each.trust.state === 'trusted');
      set({ activeContext: { workspace: { kind: 'personal' }, source: current ?? THIS_DEVICE } });
    }
    await setSetting(REMOTE_COMPUTERS_SETTING, computers);
  }

  async function updateComputer(id: string, change: (current: RemoteComputer) => RemoteComputer): Promise<void> {
    await saveComputers(get().remoteComputers.map((each) => (each.id === id ? change(each) : each)));
  }

  /** Opens the secure session and keeps it while it lasts. */
  async function openClient(
    source: RemoteComputer,
    socketUrl: string,
    pinnedHostKey: string | null,
    expectedHostKey?: string,
  ): Promise<SecureClient> {
    const client = await SecureClient.connect({
      transport: sourcesPorts.transport,
      url: socketUrl,
      identity: await loadClientIdentity(),
      pinnedHostKey,
      clientName: 'This computer',
      onStatus: (status) => setStatus(source.id, status === 'verifying_host' ? 'verifying' : status === 'connected' ? 'connected' : 'connecting'),
      confirmHost: async (hostPublicKey, hostFingerprint) => {
        if (expectedHostKey !== undefined && hostPublicKey !== expectedHostKey) return false;
        return new Promise<boolean>((resolve) => {
          identityAnswer?.(false);
          identityAnswer = resolve;
          set({ pendingIdentity: { sourceId: source.id, sourceName: source.name, hostFingerprint } });
        });
      },
      onClose: (failure) => {
        logger.warn('desktop.remote', 'session_ended', 'The session with a remote computer ended', {
          code: failure.code,
          reason: failure.message,
        });
        if (clients.get(source.id) === client) clients.delete(source.id);
        setStatus(source.id, 'offline');
      },
    });
    const replaced = clients.get(source.id);
    if (replaced) logger.info('desktop.remote', 'session_replaced', 'A newer session with a remote computer replaces the open one');
    replaced?.close();
    clients.set(source.id, client);
    setStatus(source.id, 'connected');
    return client;
  }

  function dropClient(id: string): void {
    const client = clients.get(id);
    clients.delete(id);
    client?.close();
    if (get().pendingIdentity?.sourceId === id) get().confirmPendingIdentity(false);
    setStatus(id, 'offline');
  }

  /** Linking failed: the computer is unpaired again and offline. */
  async function linkFailed(id: string, error: unknown): Promise<never> {
    dropClient(id);
    if (computer(id)) await updateComputer(id, (current) => ({ ...current, trust: { state: 'unpaired' } }));
    const message = error instanceof Error && error.message ? error.message : LINKING_FAILED;
    throw new RemoteComputerError(error instanceof RemoteComputerError ? error.code : 'pairing_failed', userText(message));
  }

  /** Pairs with the relay service, keeps the link token in the keychain and opens the session. */
  async function linkOverRelay(target: RemoteComputer, relayUrl: string, code: string, clientName: string): Promise<void> {
    const identity = await loadClientIdentity();
    const paired = await pairOverRelay(sourcesPorts.fetch, relayUrl, {
      code,
      mobileName: clientName,
      installId: await loadClientInstallId(),
      mobileEncryptionPublicKey: identity.publicKey,
    });
    await saveSecret('remote', relayTokenSecret(target.id), paired.token);
    const link: ClientLink = {
      sourceId: target.id,
      relayUrl,
      clientDeviceId: paired.clientDeviceId,
      hostDeviceId: paired.hostDeviceId,
      hostPublicKey: null,
      directAddresses: [],
      directPort: null,
    };
    await saveLink(link);
    const client = await openClient(target, await relaySocketUrl(sourcesPorts.fetch, relayUrl, paired.token), null);
    await saveLink({ ...link, hostPublicKey: client.hostPublicKey });
    await trust(target.id, client, paired.clientDeviceId);
  }

  async function trust(id: string, client: SecureClient, clientId: string): Promise<void> {
    await updateComputer(id, (current) => ({
      ...current,
      trust: { state: 'trusted', hostFingerprint: securityFingerprint(client.hostPublicKey), clientId, pairedAt: Date.now() },
    }));
  }

  return {
    loaded: false,
    activeContext: { workspace: { kind: 'personal' }, source: THIS_DEVICE },
    remoteComputers: [],
    sourceStatus: {},
    pendingIdentity: null,

    async loadSources() {
      const remoteComputers = readComputers(await getSetting(REMOTE_COMPUTERS_SETTING));
      const sourceStatus = Object.fromEntries(
        remoteComputers.map((each) => [each.id, clients.get(each.id)?.isConnected ? 'connected' : (get().sourceStatus[each.id] ?? 'offline')]),
      ) as Record<string, SourceStatus>;
      set({ loaded: true, remoteComputers, sourceStatus });
    },

    async addRemoteComputer({ name, connection }) {
      requireAccount(connection.method);
      const added: RemoteComputer = {
        type: 'remote_computer',
        id: createId(),
        name: name.trim() || DEFAULT_COMPUTER_NAME,
        connection,
        trust: { state: 'unpaired' },
      };
      await saveComputers([...get().remoteComputers, added]);
      setStatus(added.id, 'offline');
      return added;
    },

    async renameRemoteComputer({ id, name }) {
      await updateComputer(id, (current) => ({ ...current, name: name.trim() || DEFAULT_COMPUTER_NAME }));
    },

    async revokeRemoteComputer(id) {
      dropClient(id);
      await deleteLink(computer(id));
      await updateComputer(id, (current) => ({ ...current, trust: { state: 'revoked', revokedAt: Date.now() } }));
    },

    async removeRemoteComputer(id) {
      dropClient(id);
      await deleteLink(computer(id));
      await saveComputers(get().remoteComputers.filter((each) => each.id !== id));
      set((state) => {
        const { [id]: _gone, ...sourceStatus } = state.sourceStatus;
        return { sourceStatus };
      });
    },

    setActiveSource(id) {
      if (id === THIS_DEVICE_ID) {
        set({ activeContext: { workspace: { kind: 'personal' }, source: THIS_DEVICE } });
        return;
      }
      const target = computer(id);
      if (!target) throw new RemoteComputerError('source_not_found', 'This computer is no longer registered.');
      if (target.trust.state === 'revoked') throw new RemoteComputerError('source_revoked', 'Access to this computer was revoked.');
      if (target.trust.state !== 'trusted') throw new RemoteComputerError('source_not_trusted', 'Link this computer before using it.');
      set({ activeContext: { workspace: { kind: 'personal' }, source: target } });
    },

    async linkRemoteComputer({ sourceId, code, relayUrl, clientName }) {
      const target = computer(sourceId);
      if (!target) throw new RemoteComputerError('source_not_found', 'This computer is no longer registered.');
      if (target.trust.state === 'revoked') {
        throw new RemoteComputerError('source_revoked', 'Access to this computer was revoked. Remove it and add it again.');
      }
      requireAccount(target.connection.method);
      const relay = relayUrl?.trim() ?? '';
      if (target.connection.method === 'relay' && !relay) throw new RemoteComputerError('relay_unavailable', NO_RELAY_LINKING);
      await updateComputer(sourceId, (current) => ({ ...current, trust: { state: 'pairing', until: Date.now() + PAIRING_WINDOW_MS } }));
      setStatus(sourceId, 'connecting');
      if (target.connection.method === 'relay') {
        try {
          await linkOverRelay(target, relay, code.trim(), clientName);
        } catch (error) {
          await linkFailed(sourceId, error);
        }
        return;
      }
      const { url } = target.connection;
      try {
        const identity = await loadClientIdentity();
        const accepted = await pairOverDirect(sourcesPorts.transport, directSocketUrl(url), {
          code: code.trim(),
          clientName,
          clientPublicKey: identity.publicKey,
        });
        const link: ClientLink = {
          sourceId,
          relayUrl: null,
          clientDeviceId: accepted.clientId,
          hostDeviceId: 'direct-host',
          hostPublicKey: null,
          directAddresses: [],
          directPort: null,
        };
        await saveLink(link);
        const client = await openClient(target, directSocketUrl(url), null, accepted.hostPublicKey);
        await saveLink({ ...link, hostPublicKey: client.hostPublicKey });
        await trust(sourceId, client, accepted.clientId);
      } catch (error) {
        await linkFailed(sourceId, error);
      }
    },

    async linkWithLinkCode({ rawCode, clientName }) {
      requireAccount('custom_url');
      const link = decodeLinkCode(rawCode);
      if (!link) {
        throw new RemoteComputerError('invalid_link_code', "That link code doesn't look right. Copy it again from the other computer.");
      }
      const identity = await loadClientIdentity();
      let lastFailure: string | null = null;
      for (const address of link.addresses) {
        const found = readComputerAddress(`http://${address}:${link.port}`);
        if (!found.ok) continue;
        let accepted;
        try {
          accepted = await pairOverDirect(sourcesPorts.transport, directSocketUrl(found.url), {
            code: link.code,
            clientName,
            clientPublicKey: identity.publicKey,
          });
        } catch (error) {
          lastFailure = errorMessage(error);
          // A host that answered has used up this attempt; only an unreachable address lets the next one try.
          if (error instanceof RemoteComputerError && error.code !== 'source_unreachable' && error.code !== 'request_timeout') {
            throw new RemoteComputerError(error.code, userText(error.message));
          }
          continue;
        }
        if (accepted.hostPublicKey !== link.hostPublicKey) {
          throw new RemoteComputerError(
            'host_identity_mismatch',
            "The computer at that address doesn't match the link code. Stop and check you copied it from the right computer.",
          );
        }
        const added = await get().addRemoteComputer({
          name: link.hostName,
          connection: { method: 'custom_url', url: found.url, kind: found.kind },
        });
        await updateComputer(added.id, (current) => ({ ...current, trust: { state: 'pairing', until: Date.now() + PAIRING_WINDOW_MS } }));
        setStatus(added.id, 'connecting');
        try {
          await saveLink({
            sourceId: added.id,
            relayUrl: null,
            clientDeviceId: accepted.clientId,
            hostDeviceId: 'direct-host',
            hostPublicKey: link.hostPublicKey,
            directAddresses: link.addresses,
            directPort: link.port,
          });
          const client = await openClient(added, directSocketUrl(found.url), link.hostPublicKey);
          await trust(added.id, client, accepted.clientId);
        } catch (error) {
          await linkFailed(added.id, error);
        }
        return computer(added.id) ?? added;
      }
      throw new RemoteComputerError('source_unreachable', userText(lastFailure ?? 'The computer could not be reached at any of its addresses.'));
    },

    confirmPendingIdentity(confirmed) {
      const answer = identityAnswer;
      identityAnswer = null;
      set({ pendingIdentity: null });
      answer?.(confirmed);
    },

    async connectRemoteComputer(id) {
      const target = computer(id);
      if (!target) throw new RemoteComputerError('source_not_found', 'This computer is no longer registered.');
      if (target.trust.state !== 'trusted') throw new RemoteComputerError('source_not_trusted', 'Link this computer before connecting to it.');
      if (clients.get(id)?.isConnected) return;
      const link = (await readLinkList()).find((each) => each.sourceId === id);
      if (!link?.hostPublicKey) throw new RemoteComputerError('link_missing', LINK_AGAIN);
      if (target.connection.method === 'relay') {
        const token = link.relayUrl ? await loadSecret('remote', relayTokenSecret(id)) : null;
        if (!link.relayUrl || !token) throw new RemoteComputerError('link_missing', LINK_AGAIN);
        setStatus(id, 'connecting');
        try {
          await openClient(target, await relaySocketUrl(sourcesPorts.fetch, link.relayUrl, token), link.hostPublicKey);
        } catch (error) {
          setStatus(id, 'offline');
          const message = error instanceof Error && error.message ? error.message : UNREACHABLE;
          throw new RemoteComputerError(error instanceof RemoteComputerError ? error.code : 'source_unreachable', userText(message));
        }
        return;
      }
      const stored = target.connection.url;
      const candidates = [stored];
      for (const address of link.directAddresses) {
        const found = link.directPort ? readComputerAddress(`http://${address}:${link.directPort}`) : null;
        if (found?.ok && !candidates.includes(found.url)) candidates.push(found.url);
      }
      setStatus(id, 'connecting');
      let lastFailure: unknown = null;
      for (const url of candidates) {
        try {
          await openClient(target, directSocketUrl(url), link.hostPublicKey);
          if (url !== stored) {
            const found = readComputerAddress(url);
            if (found.ok) await updateComputer(id, (current) => ({ ...current, connection: { method: 'custom_url', url: found.url, kind: found.kind } }));
          }
          return;
        } catch (error) {
          lastFailure = error;
          // A host that refused or changed its identity will not be another one at the next address.
          if (error instanceof RemoteComputerError && error.code !== 'source_unreachable' && error.code !== 'request_timeout') break;
        }
      }
      setStatus(id, 'offline');
      const message = lastFailure instanceof Error && lastFailure.message ? lastFailure.message : UNREACHABLE;
      throw new RemoteComputerError(lastFailure instanceof RemoteComputerError ? lastFailure.code : 'source_unreachable', userText(message));
    },

    disconnectRemoteComputer(id) {
      dropClient(id);
    },
  };
});
