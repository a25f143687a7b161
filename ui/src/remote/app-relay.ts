// The window's phone relay: the relay store on the app's cloud account and backend, and the
// request handler on the app's agents, conversations, approvals and agent processor.
import { modelEndpoints } from '../models/endpoints';
import { deviceNameFor, serviceHeaders, useCloudAccount } from '../account';
import { botApprovals, botProcessor, useAgentsStore } from '../agents';
import { createChatFolder, listChatFolders } from '../data/chat-folders';
import { listConversations, updateConversation } from '../data/conversations';
import {
  protectedSideReply,
  readCustomWorkingStyles,
  readSession,
  resolveWorkingStyle,
} from '../agent';
import { findScopedBotConversation, readConversationFlags } from '../data/bot-conversations';
import { useConversationsStore } from '../data/conversations-store';
import { listLatestMessagePreviews, listMessages } from '../data/messages';
import { listConversationAttachments } from '../data/message-attachments';
import { invoke, listen } from '../lib/backend';
import { listAvailablePlaybooks, touchPlaybookUsage } from '../playbooks';
import { logger } from '../lib/logger';
import { sessionTaskLists } from '../tools';
import {
  listRecentScheduledJobDispatches,
  listScheduledJobs,
  runScheduledTaskNow,
  setScheduledJobEnabled,
} from '../tasks';
import { replyEnvelope, type RemoteReply } from '../remote-envelopes/envelope';
import { PhoneUploads } from './phone-uploads';
import { storedUploadCopies } from './upload-copies';
import { notifyBody, SentNoticeKeys } from './push-notices';
import { createRemoteConversation } from './remote-conversations';
import { directRequestDeps } from './direct-request-deps';
import { hasRelayCredentials } from './relay-credentials';
import { createRelayStore } from './relay-store';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import type { RemoteHostFiles } from './request-deps';
import { handleRemoteRequest, type RemoteRequestDeps } from './request-handler';
import type { RemoteClient } from './visibility';
import { RemoteTurnMirror } from './turn-mirror';
import { UpdateApprovals, type UpdateSettings } from './update-approval';
import { updateStore } from '../updates';
import { useSettingsStore } from '../data/settings-store';
import { appDavirServices, getPulseSnapshot, handlePulseAction } from '../davir';
import { useProvidersStore } from '../models/providers/providers-store';
import { RemoteClarifications, type PushNotice } from './turn-stream';

const mirror = new RemoteTurnMirror();
const clarifications = new RemoteClarifications();
const sentNotices = new SentNoticeKeys();
const uploads = new PhoneUploads(storedUploadCopies);

function sendReply(reply: RemoteReply): void {
  const envelope = replyEnvelope(reply, useRelayStore.getState().desktop?.deviceId ?? null);
  if (!envelope) return;
  invoke('remote_relay_send', { message: envelope }).catch((error: unknown) =>
    logger.warn('desktop.relay', 'send_failed', 'Could not send to the phone', { error: String(error) }),
  );
}

function notify(notice: PushNotice): void {
  if (!hasRelayCredentials(useCloudAccount.getState()) || !sentNotices.first(notice.key)) return;
  useCloudAccount
    .getState()
    .serviceRequest('POST', 'api/app/remote/notify', notifyBody(notice))
    .catch(() => undefined);
}

const updateApprovals = new UpdateApprovals();
const updateSettings = (): UpdateSettings => {
  const { flags } = useSettingsStore.getState();
  return { remoteApproval: flags.app_update_remote_approval_enabled, autoCheck: flags.app_update_auto_check_enabled };
};

// This computer's files, which linked desktops read; app/ hands them in from remote-computers.
let hostFiles: RemoteHostFiles | null = null;

export function setRelayHostFiles(files: RemoteHostFiles): void {
  hostFiles = files;
}

const handedHostFiles: RemoteHostFiles = {
  answer(type, deviceId, payload, answer) {
    if (!hostFiles) return Promise.reject(new Error('This computer does not share its files yet.'));
    return hostFiles.answer(type, deviceId, payload, answer);
  },
  forget: (deviceId) => hostFiles?.forget(deviceId),
};

const activePhone = (deviceId: string) =>
  useRelayStore.getState().mobileDevices.some((device) => device.id === deviceId && device.status === 'active');

const requestDeps: RemoteRequestDeps = {
  status: {
    findScoped: findScopedBotConversation,
    session: readSession,
    searchLensEnabled: async (conversationId) => (await readConversationFlags(conversationId)).searchLensEnabled,
    setSearchLens: (conversationId, enabled) => updateConversation(conversationId, { searchLensEnabled: enabled }),
    async workingStyleLabel(id) {
      const custom = await readCustomWorkingStyles([id]).catch(() => []);
      return resolveWorkingStyle(id, custom, useSettingsStore.getState().defaultWorkingStyle).label;
    },
    providers: () => useProvidersStore.getState().providers,
    settings() {
      const { flags } = useSettingsStore.getState();
      return { contextSaverEnabled: flags.context_saver_enabled, cavemanTalkEnabled: flags.caveman_talk_enabled };
    },
  },
  pulse: {
    snapshot: (range, forceRefresh) =>
      getPulseSnapshot({ range, forceRefresh, providers: useProvidersStore.getState().providers }, appDavirServices),
    act: (request) => handlePulseAction(request),
  },
  sideChat: {
    providers: () => useProvidersStore.getState().providers,
    reply: protectedSideReply,
  },
  updates: {
    view: () => updateStore.getState(),
    settings: updateSettings,
    approvals: updateApprovals,
    check: () => updateStore.getState().checkForUpdate({ force: true }),
    install: () => void updateStore.getState().installUpdate(),
    async isActivePhone(deviceId) {
      if (activePhone(deviceId)) return true;
      await useRelayStore.getState().load();
      return activePhone(deviceId);
    },
  },
  data: {
    async agents() {
      const names = useAgentsStore.getState().names;
      return (await invoke('list_bots')).map((bot) => ({ ...bot, name: names[bot.id] ?? null }));
    },
    conversations: listConversations,
    folders: listChatFolders,
    messages: listMessages,
    attachments: (conversationId) => listConversationAttachments(conversationId),
    async lastMessages(ids) {
      const previews = await listLatestMessagePreviews(ids, 281);
      return new Map(previews.map((preview) => [preview.conversationId, preview.content]));
    },
    sessionTasks: (sessionId) => sessionTaskLists.tasksOf(sessionId),
    createConversation: createRemoteConversation,
    createFolder: (input) => createChatFolder(input),
    playbooks: listAvailablePlaybooks,
    recordPlaybookRun: (id) => touchPlaybookUsage(id, 'run'),
    scheduledJobs: () => listScheduledJobs(),
    recentDispatches: () => listRecentScheduledJobDispatches({ limit: 60 }),
    setJobEnabled: (id, enabled) => setScheduledJobEnabled(id, enabled),
    runJobNow: (id) => runScheduledTaskNow({ id }),
    deleteConversation: (id) =>
      useConversationsStore.getState().removeConversation(id, { deleteManagedChatWorkspace: true }),
  },
  turns: {
    async processBotPrompt(prompt) {
      const processor = botProcessor();
      if (!processor) throw new Error('This agent is not available from this computer.');
      await processor.processBotPrompt(prompt);
    },
    mirror,
    clarifications,
    reply: sendReply,
    notify,
    log: { warn: (message, error) => console.warn(message, error) },
  },
  approvals: {
    senderOf: (requestId) => botApprovals.getById(requestId)?.senderId ?? null,
    resolve: (requestId, decision) => void botApprovals.resolve(requestId, decision),
  },
  uploads,
  hostFiles: handedHostFiles,
  reply: sendReply,
};

/** Drops what a device left behind, unfinished transfers and unused uploads: its session ended or it was revoked. */
export function forgetRemoteDevice(deviceId: string): void {
  void uploads.forget(deviceId);
  handedHostFiles.forget(deviceId);
}

/** Answers a directly linked client's request, its replies and turn updates going to `reply`, with no push notice. */
export function handleDirectRequest(
  envelope: RemoteEnvelope,
  client: RemoteClient,
  reply: (reply: RemoteReply) => void,
): Promise<void> {
  return handleRemoteRequest(directRequestDeps(requestDeps, reply), envelope, client);
}

export const useRelayStore = createRelayStore({
  account: () => useCloudAccount.getState(),
  serverUrl: () => modelEndpoints().relayService,
  appVersion: () => invoke('plugin:app|version'),
  syncHeaders: serviceHeaders,
  deviceName: () =>
    useCloudAccount.getState().authState?.deviceName ?? deviceNameFor(navigator.platform),
  invoke,
  listen,
  legacyStorage: window.localStorage,
  handleRequest: (envelope, client) => handleRemoteRequest(requestDeps, envelope, client),
  answer: (type, requestId, deviceId, payload) => sendReply({ type, requestId, deviceId, payload }),
  forgetConnection() {
    mirror.clearRemoteBotTurns();
    clarifications.clear();
    void uploads.clear();
    updateApprovals.clear();
  },
  forgetDevice: forgetRemoteDevice,
});

/** Sends every active phone the update snapshot whenever the update or its settings change. */
export function startUpdateBroadcast(): () => void {
  let last = '';
  const broadcast = () => {
    const view = updateStore.getState();
    const settings = updateSettings();
    const key = JSON.stringify([view.status, view.updateAvailable, view.update, view.lastCheckedAt, view.error, settings]);
    if (key === last) return;
    last = key;
    const relay = useRelayStore.getState();
    if (relay.status !== 'connected' || !relay.desktop?.enabled) return;
    const snapshot = updateApprovals.snapshot(view, settings);
    for (const device of relay.mobileDevices) {
      if (device.status === 'active') sendReply({ type: 'app_update.snapshot', deviceId: device.id, payload: { snapshot } });
    }
  };
  const stops = [updateStore.subscribe(broadcast), useSettingsStore.subscribe(broadcast)];
  return () => {
    for (const stop of stops) stop();
  };
}
