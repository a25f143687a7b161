// The user's chat set-up: connections with their live status, remote routes and the recent
// inbound messages. The backend runs the connections; this store keeps them.
import { create } from 'zustand';
import {
  clearChannelToken,
  deleteChannelRow,
  deleteRouteRow,
  insertChannelRow,
  listChannelRows,
  listRouteRows,
  saveRouteRow,
  setChannelAutoConnect,
  updateChannelRow,
  type ChannelRow,
} from '../../data/channel-rows';
import { deleteSecret, loadSecretMovingLegacy, storeSecret } from '../../data/secrets';
import { errorMessage, invoke, listen } from '../../lib/backend';
import { useAgentsStore } from '../agents-store';
import { prefixedChatId } from '../channel-binding';
import {
  CHANNEL_MESSAGE_EVENT,
  CHANNEL_STATUS_EVENT,
  WHATSAPP_PAIRING_CODE_EVENT,
  WHATSAPP_QR_EVENT,
  type ChannelMessageEvent,
  type ChannelStatusEvent,
  type LiveChannel,
  type WhatsAppQrEvent,
} from './channel-commands';
import { needsToken } from './platforms';
import { readRecentMessages, saveRecentMessages } from './recent-messages';
import {
  bindingMatchesRoute,
  bindingOfRoute,
  type ChannelConnection,
  type RemoteRoute,
} from './route-rules';
import { normalizeSenderGroupIds } from './sender-group-ids';

export const INBOUND_KEPT = 100;

export interface ConnectionInput {
  name: string;
  platform: string;
  token: string;
  triggerWord: string;
}

export type RouteInput = Omit<RemoteRoute, 'id'>;

export interface ChannelsState {
  connections: ChannelConnection[];
  routes: RemoteRoute[];
  /** The latest routed chat messages, newest last. */
  inbound: ChannelMessageEvent[];
  /** The QR code each pending WhatsApp connection shows, by connection id. */
  qrCodes: Record<string, string>;
  /** The code to type on the phone for a code-based WhatsApp pairing, while one is pending. */
  pairingCode: string | null;
  loadChannels(): Promise<void>;
  addChannel(input: ConnectionInput): Promise<ChannelConnection>;
  /** Adds a connection and connects it; one that cannot connect is removed again. */
  addConnectedChannel(input: ConnectionInput): Promise<ChannelConnection>;
  connectChannel(id: string, options?: { allowPairing?: boolean }): Promise<void>;
  disconnectChannel(id: string): Promise<void>;
  updateChannel(input: ConnectionInput & { id: string }): Promise<void>;
  removeChannel(id: string): Promise<void>;
  loadChannelPresets(): Promise<void>;
  addChannelPreset(input: RouteInput): Promise<RemoteRoute>;
  updateChannelPreset(route: RemoteRoute): Promise<void>;
  removeChannelPreset(id: string): Promise<void>;
  reconnectChannels(): Promise<void>;
  startListening(): Promise<void>;
}

const SECRET_AREA = 'channels';
const shortId = () => crypto.randomUUID().slice(0, 8);
const orNull = (text: string) => (text.trim() ? text.trim() : null);

function readToken(row: ChannelRow): Promise<string | null> {
  return loadSecretMovingLegacy(SECRET_AREA, row.id, {
    read: async () => row.legacyToken,
    clear: () => clearChannelToken(row.id),
  }).catch(() => null);
}

async function liveChannels(): Promise<LiveChannel[]> {
  try {
    return await invoke('list_channels');
  } catch {
    return [];
  }
}

function routeOfInput(id: string, input: RouteInput): RemoteRoute {
  return {
    id,
    name: input.name.trim(),
    channelId: input.channelId,
    platform: input.platform,
    address: prefixedChatId(input.platform, input.address),
    triggerWord: input.triggerWord?.trim() ? input.triggerWord.trim() : null,
    senderGroupIds: normalizeSenderGroupIds(input.senderGroupIds),
  };
}

/** The agents that are bound to the route (by its id, or by an equal binding). */
function agentsOnRoute(route: RemoteRoute) {
  return useAgentsStore
    .getState()
    .bots.filter(
      (bot) =>
        bot.channel_binding?.channel_preset_id === route.id ||
        bindingMatchesRoute(bot.channel_binding, route),
    );
}

let listening: Promise<void> | null = null;

const pairingWhatsApp = (connections: ChannelConnection[]) =>
  connections.some((connection) => connection.platform === 'whatsapp' && connection.pending);

export const useChannelsStore = create<ChannelsState>((set, get) => {
  const patch = (id: string, changes: Partial<ChannelConnection>) =>
    set((state) => {
      const connections = state.connections.map((connection) =>
        connection.id === id ? { ...connection, ...changes } : connection,
      );
      const waiting = connections.some((connection) => connection.id === id && connection.pending);
      const pairingCode = pairingWhatsApp(connections) ? state.pairingCode : null;
      if (waiting || !(id in state.qrCodes)) return { connections, pairingCode };
      const { [id]: _hidden, ...qrCodes } = state.qrCodes;
      return { connections, qrCodes, pairingCode };
    });
  const find = (id: string) => {
    const connection = get().connections.find((candidate) => candidate.id === id);
    if (!connection) throw new Error(`No connection with id ${id}`);
    return connection;
  };

  // A WhatsApp connection an agent tool started in the backend becomes a saved connection.
  const adoptPairing = async (id: string) => {
    const live = (await liveChannels()).find((channel) => channel.id === id);
    if (live?.platform !== 'whatsapp') return;
    if (!(await listChannelRows()).some((row) => row.id === id)) {
      await insertChannelRow({ id, name: live.name, platform: live.platform, triggerWord: null });
      await setChannelAutoConnect(id, true);
    }
    await get().loadChannels();
  };

  return {
    connections: [],
    routes: [],
    inbound: [],
    qrCodes: {},
    pairingCode: null,

    async loadChannels() {
      const pairing = new Set(
        get()
          .connections.filter((connection) => connection.pending)
          .map((connection) => connection.id),
      );
      const [rows, live] = await Promise.all([listChannelRows(), liveChannels()]);
      const byId = new Map(live.map((channel) => [channel.id, channel]));
      const rowIds = new Set(rows.map((row) => row.id));
      for (const channel of live) {
        const row = rows.find((candidate) => candidate.id === channel.id);
        // A WhatsApp channel an agent tool started has no row until its first code arrives, which
        // saves it: left alone until then, so a reload in between does not end its pairing.
        const pairingWithoutRow =
          !rowIds.has(channel.id) && channel.platform === 'whatsapp' && !channel.connected;
        if (pairingWithoutRow) {
          byId.delete(channel.id);
          continue;
        }
        if (!rowIds.has(channel.id) || (channel.connected && row && !row.autoConnectEnabled)) {
          await invoke('disconnect_channel', { id: channel.id }).catch(() => undefined);
          byId.delete(channel.id);
        }
      }
      const connections = await Promise.all(
        rows.map(async (row): Promise<ChannelConnection> => {
          const channel = byId.get(row.id);
          const connected =
            row.autoConnectEnabled &&
            (row.platform === 'vesk_mobile' || channel?.connected === true);
          return {
            id: row.id,
            name: row.name,
            platform: row.platform,
            token: await readToken(row),
            triggerWord: row.triggerWord,
            connected,
            autoConnectEnabled: row.autoConnectEnabled,
            botName: connected ? (channel?.bot_name ?? null) : null,
            error: channel?.error ?? null,
            // A pairing still running in the backend keeps waiting for its scan.
            pending: pairing.has(row.id) && channel !== undefined && !connected && !channel.error,
          };
        }),
      );
      set({ connections });
    },

    async addChannel(input) {
      const id = shortId();
      const triggerWord = orNull(input.triggerWord);
      await insertChannelRow({ id, name: input.name.trim(), platform: input.platform, triggerWord });
      if (input.token.trim()) await storeSecret(SECRET_AREA, id, input.token.trim());
      await get().loadChannels();
      return find(id);
    },

    async addConnectedChannel(input) {
      const added = await get().addChannel(input);
      try {
        await get().connectChannel(added.id);
        const refusal = find(added.id).error;
        if (refusal) throw new Error(refusal);
      } catch (error) {
        await get().removeChannel(added.id);
        throw error;
      }
      return find(added.id);
    },

    async connectChannel(id, options = {}) {
      const connection = find(id);
      if (connection.platform === 'vesk_mobile') {
        await setChannelAutoConnect(id, true);
        patch(id, { autoConnectEnabled: true, connected: true, error: null, pending: false });
        return;
      }
      const twin = get().connections.find(
        (other) =>
          other.id !== id &&
          other.platform === connection.platform &&
          other.connected &&
          other.token !== null &&
          other.token === connection.token,
      );
      if (twin) {
        const refusal = `The token for "${twin.name}" is already connected.`;
        patch(id, { error: refusal, pending: false });
        throw new Error(refusal);
      }
      await setChannelAutoConnect(id, true);
      patch(id, { autoConnectEnabled: true, pending: true, error: null });
      try {
        const result = await invoke('connect_channel', {
          id,
          name: connection.name,
          platform: connection.platform,
          token: connection.token ?? '',
          triggerWord: connection.triggerWord ?? '',
          ...(options.allowPairing === false ? { allowPairing: false } : {}),
        });
        const waitingForScan =
          connection.platform === 'whatsapp' &&
          !result.connected &&
          !result.error &&
          options.allowPairing !== false;
        patch(id, {
          connected: result.connected,
          botName: result.connected ? (result.bot_name ?? null) : null,
          error: result.error ?? null,
          pending: waitingForScan,
        });
      } catch (error) {
        patch(id, { connected: false, pending: false, error: errorMessage(error) });
        throw error;
      }
    },

    async disconnectChannel(id) {
      await invoke('disconnect_channel', { id }).catch(() => undefined);
      await setChannelAutoConnect(id, false);
      patch(id, {
        connected: false,
        autoConnectEnabled: false,
        botName: null,
        error: null,
        pending: false,
      });
    },

    async updateChannel(input) {
      const before = find(input.id);
      const triggerWord = orNull(input.triggerWord);
      await updateChannelRow({
        id: input.id,
        name: input.name.trim(),
        platform: input.platform,
        triggerWord,
      });
      await storeSecret(SECRET_AREA, input.id, needsToken(input.platform) ? input.token.trim() : '');
      patch(input.id, {
        name: input.name.trim(),
        platform: input.platform,
        token: input.token.trim() || null,
        triggerWord,
      });
      if (before.connected || before.pending || before.error !== null) {
        await get().disconnectChannel(input.id);
        await get().connectChannel(input.id);
      }
    },

    async removeChannel(id) {
      const route = get().routes.find((candidate) => candidate.channelId === id);
      if (route) {
        throw new Error(`Remove the remote route "${route.name}" before deleting this connection.`);
      }
      // A WhatsApp link ends for good: the device leaves the account, and its stored session and
      // its key in the keychain are deleted. A failure keeps the connection.
      const platform = get().connections.find((connection) => connection.id === id)?.platform;
      if (platform === 'whatsapp') await invoke('logout_whatsapp_channel', { id, forget: true });
      else await invoke('disconnect_channel', { id }).catch(() => undefined);
      await deleteChannelRow(id);
      await deleteSecret(SECRET_AREA, id).catch(() => undefined);
      set((state) => {
        const { [id]: _gone, ...qrCodes } = state.qrCodes;
        return {
          connections: state.connections.filter((connection) => connection.id !== id),
          qrCodes,
        };
      });
      await get().loadChannelPresets();
    },

    async loadChannelPresets() {
      set({ routes: await listRouteRows() });
    },

    async addChannelPreset(input) {
      const route = routeOfInput(shortId(), input);
      await saveRouteRow(route);
      await get().loadChannelPresets();
      return route;
    },

    async updateChannelPreset(input) {
      const route = routeOfInput(input.id, input);
      await saveRouteRow(route);
      await get().loadChannelPresets();
      if (!get().connections.some((connection) => connection.id === route.channelId)) return;
      const agents = useAgentsStore.getState();
      for (const bot of agents.bots) {
        if (bot.status === 'stopped' || bot.channel_binding?.channel_preset_id !== route.id) {
          continue;
        }
        await agents.updateBotConfig(bot.id, { channel_binding: bindingOfRoute(route) });
      }
    },

    async removeChannelPreset(id) {
      const route = get().routes.find((candidate) => candidate.id === id);
      if (!route) return;
      const [bound] = agentsOnRoute(route);
      if (bound) {
        const name = useAgentsStore.getState().names[bound.id];
        throw new Error(`"${name || 'this agent'}" still uses this remote route.`);
      }
      await deleteRouteRow(id);
      await get().loadChannelPresets();
    },

    async reconnectChannels() {
      await get().loadChannels();
      await get().loadChannelPresets();
      const tried = new Set<string>();
      for (const connection of get().connections) {
        // A pairing the user started is not restarted without pairing.
        if (!connection.autoConnectEnabled || connection.connected || connection.pending) continue;
        if (connection.token) {
          if (tried.has(connection.token)) continue;
          tried.add(connection.token);
        } else if (connection.platform !== 'whatsapp') {
          continue;
        }
        await get()
          .connectChannel(connection.id, { allowPairing: false })
          .catch(() => undefined);
      }
    },

    startListening() {
      listening ??= (async () => {
        await listen<ChannelStatusEvent>(CHANNEL_STATUS_EVENT, (status) => {
          const connection = get().connections.find((candidate) => candidate.id === status.id);
          if (!connection) return;
          const connected = status.connected && connection.autoConnectEnabled;
          patch(status.id, {
            connected,
            botName: connected ? (status.bot_name ?? null) : null,
            error: status.error ?? null,
            pending: connection.pending && !connected && !status.error,
          });
        });
        // A code means the backend is pairing that connection, whoever started it (the window or
        // an agent tool); a connection the window has not saved yet is saved first.
        await listen<WhatsAppQrEvent>(WHATSAPP_QR_EVENT, async (qr) => {
          const known = () => get().connections.find((candidate) => candidate.id === qr.channel_id);
          if (!known()) await adoptPairing(qr.channel_id).catch(() => undefined);
          const connection = known();
          if (connection?.platform !== 'whatsapp' || connection.connected) return;
          set((state) => ({
            connections: state.connections.map((candidate) =>
              candidate.id === qr.channel_id ? { ...candidate, pending: true, error: null } : candidate,
            ),
            qrCodes: { ...state.qrCodes, [qr.channel_id]: qr.code },
          }));
        });
        await listen<string>(WHATSAPP_PAIRING_CODE_EVENT, (code) => set({ pairingCode: code }));
        const saved = await readRecentMessages();
        set((state) => ({ inbound: [...saved, ...state.inbound].slice(-INBOUND_KEPT) }));
        await listen<ChannelMessageEvent>(CHANNEL_MESSAGE_EVENT, (message) => {
          set((state) => ({ inbound: [...state.inbound, message].slice(-INBOUND_KEPT) }));
          void saveRecentMessages(get().inbound).catch(() => undefined);
        });
      })().catch((error: unknown) => {
        listening = null;
        throw error;
      });
      return listening;
    },
  };
});
