// Remote requests against the real agent processor and session turn (scripted models), a real
// SQLite with the chat tables, the backend's agent commands behind the fake bridge and its
// attachment store on a temporary folder.
import { afterEach } from 'vitest';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { databaseConversations } from '../../src/agents/processor/database-conversations';
import { runEphemeralSideReply } from '../../src/agent/side-reply/side-reply';
import { backendBotQueue, backendChannelReplies } from '../../src/agents/processor/app-wiring';
import { BotApprovalRegistry, type BotApprovalDecision } from '../../src/agents/approvals/registry';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import { ToolRegistry } from '../../src/tools/tool-registry';
import {
  findScopedBotConversation,
  readConversationFlags,
} from '../../src/data/bot-conversations';
import { useBotBusyStore } from '../../src/agents/processor/busy-marker';
import { createBotProcessor } from '../../src/agents/processor/processor';
import type { BotProcessorDeps } from '../../src/agents/processor/processor-deps';
import { agentPromptProtection } from '../../src/agents/processor/prompt-protection';
import type { DataProtection } from '../../src/data-protection/protection';
import { createChatFolder, listChatFolders } from '../../src/data/chat-folders';
import { PhoneUploads } from '../../src/remote/phone-uploads';
import { storedUploadCopies } from '../../src/remote/upload-copies';
import { listConversationAttachments } from '../../src/data/message-attachments';
import { UpdateApprovals, type UpdateView } from '../../src/remote/update-approval';
import type { ScheduledJob, ScheduledJobDispatch } from '../../src/tasks/task-types';
import { listAvailablePlaybooks, touchPlaybookUsage } from '../../src/playbooks/playbook-records';
import { createRemoteConversation } from '../../src/remote/remote-conversations';
import { deleteConversation, listConversations, updateConversation } from '../../src/data/conversations';
import { getAppDb } from '../../src/data/app-db';
import { getSessionRecord } from '../../src/data/sessions';
import { normalizeSessionState } from '../../src/data/session-state';
import { resolveWorkingStyle } from '../../src/agent/prompt/working-styles';
import { listLatestMessagePreviews, listMessages } from '../../src/data/messages';
import type { RemoteReply } from '../../src/remote-envelopes/envelope';
import type { RemoteEnvelope } from '../../src/remote-envelopes/relay-commands';
import { handleRemoteRequest, type RemoteRequestDeps } from '../../src/remote/request-handler';
import { RemoteTurnMirror } from '../../src/remote/turn-mirror';
import { RemoteClarifications, type PushNotice } from '../../src/remote/turn-stream';
import type { RemoteClient } from '../../src/remote/visibility';
import { attachmentFolder, removeAttachmentFolders } from './attachment-folder';
import { useChatBackend } from './chat-db';
import { redactorsOf } from './masking-protection';
import { FakeBotManager } from './fake-bot-manager';
import { MemoryTurnQueue } from './memory-turn-queue';
import { ScriptedAdapter, type ScriptedResponse } from './scripted-adapter';
import { sessionTurnDeps, testProvider } from './session-turn-deps';

const provider = testProvider('p1', 'Test provider');
const backend = useChatBackend();
afterEach(removeAttachmentFolders);
export const phone: RemoteClient = { deviceId: 'phone-1', fullScope: false };
export const otherPhone: RemoteClient = { deviceId: 'phone-2', fullScope: false };
export const desktop: RemoteClient = { deviceId: 'desk-1', fullScope: true };
export const mobileBinding = { channel_id: 'vesk-mobile', platform: 'vesk_mobile', chat_id: 'default' };

export interface SetUpOptions {
  approvalTimeoutMs?: number;
  /** The redaction service the agents' Data Protection checks with; none is set up without. */
  protection?: DataProtection;
  /** The agents' built-in commands; none without. */
  runCommand?: BotProcessorDeps['runCommand'];
}

/** The request handler with its app parts; `ask` sends one request of a device. */
export function setUp(script: ScriptedResponse[], tools = new ToolRegistry(), options: SetUpOptions = {}) {
  const { approvalTimeoutMs, protection, runCommand } = options;
  backend.calls = [];
  const attachments = attachmentFolder(backend);
  const bots = new FakeBotManager(backend);
  const adapter = new ScriptedAdapter(script);
  const turnDeps = sessionTurnDeps({ [provider.id]: adapter }, {}, tools);
  if (protection) turnDeps.loopServices = { ...turnDeps.loopServices, ...redactorsOf(protection) };
  const approvals = new BotApprovalRegistry({ grants: new SessionApprovals() });
  const processor = createBotProcessor({
    backend: backendBotQueue,
    conversations: databaseConversations(async () => undefined),
    runTurn: (request) => runConversationSessionTurn(request, turnDeps),
    channels: backendChannelReplies,
    providers: () => [provider],
    turnQueue: new MemoryTurnQueue(),
    // Every tool call waits for its approval, as a call the check asks about does.
    requestPermission: (context) => async (call) => {
      let settle: (decision: BotApprovalDecision) => void = () => undefined;
      const decided = new Promise<BotApprovalDecision>((resolve) => (settle = resolve));
      const request = approvals.create({
        sessionId: context.sessionId,
        botId: context.bot.id,
        conversationId: context.conversationId,
        senderId: context.sender,
        senderName: context.senderName,
        channelId: context.channelId,
        chatId: context.chatId,
        toolCall: call,
        descriptor: {
          title: 'Update the task list',
          description: 'The agent wants to change its plan.',
          detail: null,
          ruleKey: 'tool:todo_write',
          risk: 'low',
          allowLabel: 'Allow',
          rememberLabel: 'Always allow',
          denyLabel: 'Deny',
        } as never,
        resolveDecision: settle,
        timeoutMs: approvalTimeoutMs,
      });
      context.onAsked?.(request);
      return (await decided) === 'deny' ? 'deny' : 'allow';
    },
    holdBusy: (botId) => useBotBusyStore.getState().hold(botId),
    reloadBots: async () => undefined,
    log: { info: () => undefined, warn: () => undefined, error: () => undefined },
    ...(protection ? agentPromptProtection(protection, () => false) : {}),
    ...(runCommand ? { runCommand } : {}),
  });
  const sent: RemoteReply[] = [];
  const notices: PushNotice[] = [];
  const mirror = new RemoteTurnMirror();
  const jobs: ScheduledJob[] = [];
  const dispatches: ScheduledJobDispatch[] = [];
  const actions: string[] = [];
  const update = {
    view: { status: 'available', updateAvailable: true, update: null, lastCheckedAt: null, error: null } as UpdateView,
    settings: { remoteApproval: true, autoCheck: true },
    installs: 0,
    activePhones: new Set(['phone-1']),
    clock: { now: 1_000_000 },
  };
  const pulseCalls: unknown[] = [];
  const deps: RemoteRequestDeps = {
    status: {
      findScoped: findScopedBotConversation,
      async session(sessionId) {
        const record = await getSessionRecord(await getAppDb(), sessionId);
        return record && { status: record.status, state: normalizeSessionState(record.stateJson) };
      },
      searchLensEnabled: async (id) => (await readConversationFlags(id)).searchLensEnabled,
      setSearchLens: (id, enabled) => updateConversation(id, { searchLensEnabled: enabled }),
      workingStyleLabel: async (id) => resolveWorkingStyle(id).label,
      providers: () => [provider],
      settings: () => ({ contextSaverEnabled: false, cavemanTalkEnabled: true }),
    },
    pulse: {
      snapshot: async (range, forceRefresh) => {
        pulseCalls.push({ range, forceRefresh });
        return { cards: [] };
      },
      act: async (request) => {
        pulseCalls.push(request);
        return { ok: true, cardId: request.cardId, action: request.action, snapshot: null, message: 'Snoozed.' };
      },
    },
    sideChat: {
      providers: () => [provider],
      reply: (request) => runEphemeralSideReply(request, turnDeps),
    },
    updates: {
      view: () => update.view,
      settings: () => update.settings,
      approvals: new UpdateApprovals(() => update.clock.now),
      check: async () => undefined,
      install: () => void update.installs++,
      isActivePhone: async (deviceId) => update.activePhones.has(deviceId),
    },
    data: {
      async agents() {
        return [...bots.bots.keys()].map((id) => ({ ...bots.bots.get(id)!, name: id }) as never);
      },
      conversations: listConversations,
      folders: listChatFolders,
      messages: listMessages,
      attachments: listConversationAttachments,
      async lastMessages(ids) {
        const previews = await listLatestMessagePreviews(ids);
        return new Map(previews.map((preview) => [preview.conversationId, preview.content]));
      },
      sessionTasks: () => [],
      createConversation: createRemoteConversation,
      createFolder: (input) => createChatFolder(input),
      deleteConversation,
      playbooks: listAvailablePlaybooks,
      recordPlaybookRun: (id) => touchPlaybookUsage(id, 'run'),
      scheduledJobs: async () => jobs,
      recentDispatches: async () => dispatches,
      async setJobEnabled(id, enabled) {
        actions.push(`${enabled ? 'resume' : 'pause'} ${id}`);
        const job = jobs.find((each) => each.id === id)!;
        job.enabled = enabled;
      },
      runJobNow: async (id) => actions.push(`run ${id}`),
    },
    turns: {
      processBotPrompt: (prompt) => processor.processBotPrompt(prompt),
      mirror,
      clarifications: new RemoteClarifications(),
      reply: (reply) => sent.push(reply),
      notify: (notice) => notices.push(notice),
    },
    approvals: {
      senderOf: (id) => approvals.getById(id)?.senderId ?? null,
      resolve: (id, decision) => void approvals.resolve(id, decision),
    },
    uploads: new PhoneUploads(storedUploadCopies),
    // Marks each request that reaches the host's files, which no phone may do.
    hostFiles: {
      answer: async (type, deviceId) => void sent.push({ type: `host:${type}`, deviceId, payload: null }),
      forget: () => undefined,
    },
    reply: (reply) => sent.push(reply),
  };
  let counter = 0;
  /** One request of `client`, handled with `using` (the relay's parts unless given). */
  const ask = (client: RemoteClient, type: string, payload: unknown = {}, requestId?: string, using = deps) => {
    const envelope: RemoteEnvelope = {
      v: 1,
      id: `env-${++counter}`,
      type,
      ts: Date.now(),
      ...(requestId ? { requestId } : {}),
      source: { role: 'mobile', deviceId: client.deviceId },
      payload,
    };
    return handleRemoteRequest(using, envelope, client);
  };
  const typesOf = (requestId: string) => sent.filter((reply) => reply.requestId === requestId).map((reply) => reply.type);
  return {
    bots,
    ask,
    deps,
    sent,
    notices,
    mirror,
    approvals,
    typesOf,
    adapter,
    jobs,
    dispatches,
    actions,
    update,
    pulseCalls,
    attachments,
  };
}
