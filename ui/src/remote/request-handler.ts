// The one entry point for requests from paired devices: each request type answered within the
// asking device's visibility, turns started and steered, and the linked-desktop requests refused
// to phones.
import type { BotApprovalDecision, ProcessorBot } from '../agents';
import type { Conversation } from '../data/conversations';
import { INACTIVE_CLARIFICATION_MESSAGE, SIDE_REPLY_ASSIGNMENT } from '../agent';
import { isJsonRecord } from '../lib/json-record';
import { fitList } from '../remote-envelopes/envelope';
import { phonePlaybookList, phonePlaybookSummary } from './phone-playbooks';
import {
  buildPlaybookRunRequest,
  hasInputErrors,
  type Playbook,
  playbookPromptFields,
  validatePlaybookInputs,
} from '../playbooks';
import { phoneJobs, scheduledWorkSnapshot } from './phone-scheduled-work';
import { errorMessage } from '../lib/backend';
import {
  isConversationVisible,
  type RemoteClient,
  scopedAgentId,
  visibleAgents,
} from './visibility';
import type { PulseActionKind, PulseRange } from '../davir';
import { statusSnapshot } from './status-snapshot';
import { buildRemoteBotSessionScopeKey } from '../data/bot-conversations';
import type { RemoteEnvelope } from '../remote-envelopes/relay-commands';
import {
  agentSummary,
  conversationSummary,
  folderSummaries,
  LIST_BUDGET_BYTES,
  phoneMessages,
  remainingBudget,
} from './summaries';
import { recoveredTurn, runRemoteTurn } from './turn-stream';
import { summarizePlanTasks } from '../remote-envelopes/phone-forms';
import type { Handler, RemoteRequestDeps, Request } from './request-deps';

export type { RemoteRequestDeps };

export const NOT_AUTHORIZED = {
  code: 'not_authorized',
  message: "This action isn't available from this device.",
} as const;
const FULL_SCOPE_ONLY = new Set([
  'client.hello',
  'fs.roots',
  'fs.browse',
  'fs.grant.request',
  'file.upload.begin',
  'file.upload.chunk',
  'file.upload.complete',
  'file.download.begin',
]);
const DECISIONS: readonly BotApprovalDecision[] = ['allow', 'deny', 'allow_session', 'always_allow', 'bypass_all'];
const PULSE_RANGES: readonly PulseRange[] = ['since_last_check', 'today', 'week'];
const PULSE_ACTIONS: readonly PulseActionKind[] = ['dismissed', 'snoozed', 'completed', 'kept', 'forgot', 'edited'];
const ATTACHED_FILES_TEXT =
  'Attached files are already available on this computer. Use these exact paths if you need to read them:';

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

async function visibleWorld(deps: RemoteRequestDeps, client: RemoteClient) {
  const agents = visibleAgents(client, await deps.data.agents());
  const agentIds = new Set(agents.map((agent) => agent.id));
  const conversations = (await deps.data.conversations()).filter((conversation) =>
    isConversationVisible(client, conversation, agentIds),
  );
  return { agents, agentIds, conversations };
}

async function summarized(deps: RemoteRequestDeps, conversations: Conversation[], agentIds: ReadonlySet<string>) {
  const last = await deps.data.lastMessages(conversations.map((conversation) => conversation.id));
  return conversations.map((conversation) =>
    conversationSummary(conversation, agentIds, last.get(conversation.id) ?? null),
  );
}

function turnError(request: Request, message: string): void {
  request.answer('turn.error', { message });
}

async function createTurn(deps: RemoteRequestDeps, request: Request): Promise<void> {
  const { payload, client } = request;
  const { agents, conversations } = await visibleWorld(deps, client);
  const agent = agents.find((candidate) => candidate.id === text(payload.botId));
  if (!agent || agent.status === 'stopped') {
    return turnError(request, 'This agent is not available from this computer.');
  }
  const prompt = typeof payload.prompt === 'string' ? payload.prompt : '';
  const attachments = Array.isArray(payload.attachments) ? payload.attachments : [];
  if (prompt.trim() === '' && attachments.length === 0) {
    return turnError(request, 'Write a message or attach a file.');
  }
  const conversationId = text(payload.conversationId) || null;
  if (conversationId) {
    const conversation = conversations.find((candidate) => candidate.id === conversationId);
    if (!conversation || (conversation.botId !== null && conversation.botId !== agent.id)) {
      return turnError(request, 'Conversation not found.');
    }
  }
  const fresh = payload.freshConversation === true && !conversationId;
  const folderId = text(payload.folderId) || null;
  if (fresh && folderId && !(await deps.data.folders()).some((folder) => folder.id === folderId)) {
    return turnError(request, 'Folder not found.');
  }
  const refs = attachments.filter(isJsonRecord).map((ref) => ({ uploadId: text(ref.uploadId), id: text(ref.id) }));
  const claimed = refs.length === attachments.length ? deps.uploads.claim(client.deviceId, refs) : null;
  if (!claimed) {
    return turnError(request, 'One attachment is no longer available. Attach it again.');
  }
  // Host paths come from a linked desktop's own file uploads; a phone has none to name.
  const files = (client.fullScope && Array.isArray(payload.files) ? payload.files : [])
    .filter(isJsonRecord)
    .map((file) => ({ name: text(file.name), hostPath: text(file.hostPath) }))
    .filter((file) => file.name && file.hostPath);
  const modelContext =
    files.length > 0
      ? [ATTACHED_FILES_TEXT, ...files.map((file) => `- ${file.name}: ${file.hostPath}`)].join('\n')
      : undefined;
  try {
    await runRemoteTurn(deps.turns, {
      requestId: request.requestId,
      deviceId: client.deviceId,
      botId: agent.id,
      conversationId,
      prompt: {
        botId: agent.id,
        prompt,
        ...(text(payload.displayPrompt) ? { displayPrompt: String(payload.displayPrompt) } : {}),
        ...(text(payload.modelInputPrompt) ? { modelInputPrompt: String(payload.modelInputPrompt) } : {}),
        ...(modelContext ? { modelContext } : {}),
        sender: client.deviceId,
        senderName: 'Remote computer',
        channelId: '',
        chatId: '',
        conversationId,
        folderId,
        freshConversation: fresh,
        ...(claimed.length > 0 ? { attachments: claimed } : {}),
      },
    });
  } finally {
    // A turn that ended early (a command, a refusal, no model) stored no message with them.
    await deps.uploads.settle(claimed);
  }
}

async function phonePlaybooks(deps: RemoteRequestDeps, agents: readonly ProcessorBot[]): Promise<Playbook[]> {
  const paths = [null, ...agents.map((agent) => agent.workspace_path).filter((path) => path)];
  return phonePlaybookList(await Promise.all(paths.map((path) => deps.data.playbooks(path))));
}

async function runPlaybook(deps: RemoteRequestDeps, request: Request): Promise<void> {
  const { payload, client } = request;
  const { agents } = await visibleWorld(deps, client);
  const agent = agents.find((candidate) => candidate.id === text(payload.botId));
  if (!agent || agent.status === 'stopped') return turnError(request, 'This agent is not available on your phone.');
  const playbook = (await phonePlaybooks(deps, [agent])).find((each) => each.id === text(payload.playbookId));
  if (!playbook) return turnError(request, 'This Playbook is not available on your phone.');
  const given = isJsonRecord(payload.inputValues) ? payload.inputValues : {};
  const validated = validatePlaybookInputs(playbook.manifest.inputs, given);
  if (hasInputErrors(validated)) return turnError(request, 'Fill in the required Playbook inputs.');
  await deps.data.recordPlaybookRun(playbook.id).catch(() => undefined);
  const run = buildPlaybookRunRequest(playbook, validated);
  await runRemoteTurn(deps.turns, {
    requestId: request.requestId,
    deviceId: client.deviceId,
    botId: agent.id,
    conversationId: null,
    prompt: {
      botId: agent.id,
      prompt: run.displayText,
      displayPrompt: run.displayText,
      modelInputPrompt: run.prompt,
      sender: client.deviceId,
      senderName: 'Remote computer',
      channelId: '',
      chatId: '',
      conversationId: null,
      folderId: text(payload.folderId) || null,
      freshConversation: true,
      ...playbookPromptFields(playbook),
    },
  });
}

async function scheduledWork(deps: RemoteRequestDeps, client: RemoteClient) {
  const { agents } = await visibleWorld(deps, client);
  const jobs = phoneJobs(await deps.data.scheduledJobs(), agents.map((agent) => agent.workspace_path));
  return { jobs, snapshot: scheduledWorkSnapshot(jobs, await deps.data.recentDispatches()) };
}

async function scheduledAction(
  deps: RemoteRequestDeps,
  request: Request,
  act: (jobId: string) => Promise<string>,
): Promise<void> {
  const jobId = text(request.payload.jobId);
  const { jobs } = await scheduledWork(deps, request.client);
  let ok = false;
  let message = 'This scheduled task is not available on your phone.';
  if (jobs.some((job) => job.id === jobId)) {
    try {
      message = await act(jobId);
      ok = true;
    } catch (error) {
      message = error instanceof Error ? error.message : String(error);
    }
  }
  const { snapshot } = await scheduledWork(deps, request.client);
  request.answer('scheduled_work.action.result', { ok, message, snapshot });
}

async function captureStatus(
  deps: RemoteRequestDeps,
  agent: ProcessorBot,
  conversation: Conversation | null,
) {
  const { status } = deps;
  const lens = conversation ? await status.searchLensEnabled(conversation.id) : null;
  return statusSnapshot({
    agent,
    conversation,
    session: conversation ? await status.session(conversation.sessionId ?? conversation.id) : null,
    providers: status.providers(),
    workingStyleLabel: await status.workingStyleLabel(conversation?.workingStyle ?? agent.working_style),
    searchLensEnabled: lens ?? agent.search_lens_enabled,
    settings: status.settings(),
  });
}

const agentOf = (conversation: Conversation) => conversation.botId ?? scopedAgentId(conversation);

async function queryStatus(deps: RemoteRequestDeps, request: Request): Promise<void> {
  const { payload, client } = request;
  try {
    const { agents, conversations } = await visibleWorld(deps, client);
    const agent = text(payload.botId) ? agents.find((each) => each.id === text(payload.botId)) : agents[0];
    if (!agent) {
      request.answer('status.snapshot', { snapshot: null, error: 'No remote agent available.' });
      return;
    }
    let conversation: Conversation | null;
    if ('conversationId' in payload) {
      const named = conversations.find((each) => each.id === text(payload.conversationId));
      conversation = named && agentOf(named) === agent.id ? named : null;
    } else {
      conversation = await deps.status.findScoped(agent.id, buildRemoteBotSessionScopeKey(client.deviceId, agent.id));
    }
    request.answer('status.snapshot', { snapshot: await captureStatus(deps, agent, conversation) });
  } catch (error) {
    request.answer('status.snapshot', { snapshot: null, error: errorMessage(error).trim() || 'Failed to capture status.' });
  }
}

async function setSearchLens(deps: RemoteRequestDeps, request: Request): Promise<void> {
  const { payload, client } = request;
  const conversationId = text(payload.conversationId);
  const answer = (ok: boolean, message: string, extra: Record<string, unknown> = {}) =>
    request.answer('conversation.search_lens.result', { ok, conversationId, message, ...extra });
  if (!conversationId) return answer(false, 'Open a chat before changing Zezaro Zavi.');
  const { agents, conversations } = await visibleWorld(deps, client);
  const conversation = conversations.find((each) => each.id === conversationId);
  if (!conversation) return answer(false, 'This chat is not available on your phone.');
  const agentId = text(payload.botId) || agentOf(conversation);
  const agent = agents.find((each) => each.id === agentId);
  if (!agent) return answer(false, 'This agent is not available on your phone.');
  const enabled = payload.enabled === true;
  await deps.status.setSearchLens(conversationId, enabled);
  answer(true, enabled ? 'Zezaro Zavi is on for this chat.' : 'Zezaro Zavi is off for this chat.', {
    enabled,
    snapshot: await captureStatus(deps, agent, conversation),
  });
}

const HANDLERS: Record<string, Handler> = {
  'relay.ping': (_deps, request) =>
    request.answer('relay.pong', isJsonRecord(request.envelope.payload) ? request.envelope.payload : {}),

  'agent.list': async (deps, request) => {
    const { agents } = await visibleWorld(deps, request.client);
    request.answer('agent.list.result', { agents: agents.map(agentSummary) });
  },

  'folder.list': async (deps, request) => {
    const { conversations } = await visibleWorld(deps, request.client);
    request.answer('folder.list.result', { folders: folderSummaries(await deps.data.folders(), conversations) });
  },

  'workspace.get': async (deps, request) => {
    const { agents, agentIds, conversations } = await visibleWorld(deps, request.client);
    const agentList = agents.map(agentSummary);
    const folders = fitList(
      folderSummaries(await deps.data.folders(), conversations),
      remainingBudget([agentList], 8_192),
    );
    const listed = fitList(await summarized(deps, conversations, agentIds), remainingBudget([agentList, folders]));
    request.answer('workspace.snapshot', { agents: agentList, folders, conversations: listed });
  },

  'conversation.list': async (deps, request) => {
    const { agentIds, conversations } = await visibleWorld(deps, request.client);
    const botId = text(request.payload.botId);
    const chosen = botId
      ? conversations.filter((conversation) => (conversation.botId ?? scopedAgentId(conversation)) === botId)
      : conversations;
    request.answer('conversation.list.result', {
      conversations: fitList(await summarized(deps, chosen, agentIds), LIST_BUDGET_BYTES),
    });
  },

  'conversation.get': async (deps, request) => {
    const { agentIds, conversations } = await visibleWorld(deps, request.client);
    const conversation = conversations.find((candidate) => candidate.id === text(request.payload.conversationId));
    if (!conversation) {
      request.answer('error', { code: 'conversation_missing', message: 'Conversation not found.' });
      return;
    }
    const [summary] = await summarized(deps, [conversation], agentIds);
    const tasks = conversation.sessionId ? deps.data.sessionTasks(conversation.sessionId) : [];
    request.answer('conversation.get.result', {
      conversation: summary,
      messages: phoneMessages(
        await deps.data.messages(conversation.id),
        await deps.data.attachments(conversation.id).catch(() => []),
      ),
      planTasks: summarizePlanTasks(tasks),
    });
  },

  'folder.create': async (deps, request) => {
    const { payload } = request;
    const parentId = text(payload.parentId) || null;
    const folders = await deps.data.folders();
    if (parentId && !folders.some((folder) => folder.id === parentId)) {
      request.answer('error', { code: 'folder_missing', message: 'Folder not found.' });
      return;
    }
    const folder = await deps.data.createFolder({ name: text(payload.name), parentId });
    const [summary] = folderSummaries([...folders, folder], []).slice(-1);
    request.answer('folder.create.result', { folder: summary });
  },

  'conversation.create': async (deps, request) => {
    const { payload, client } = request;
    const { agents, agentIds } = await visibleWorld(deps, client);
    const agent = agents.find((candidate) => candidate.id === text(payload.botId));
    if (!agent || agent.status === 'stopped') {
      request.answer('error', { code: 'agent_missing', message: 'Choose an available agent before creating a chat.' });
      return;
    }
    const folderId = text(payload.folderId) || null;
    if (folderId && !(await deps.data.folders()).some((folder) => folder.id === folderId)) {
      request.answer('error', { code: 'folder_missing', message: 'Folder not found.' });
      return;
    }
    const conversation = await deps.data.createConversation({ agent, deviceId: client.deviceId, folderId });
    request.answer('conversation.create.result', {
      conversation: conversationSummary(conversation, agentIds, null),
    });
  },

  'conversation.delete': async (deps, request) => {
    const conversationId = text(request.payload.conversationId);
    const answer = (ok: boolean, message: string) =>
      request.answer('conversation.delete.result', { ok, conversationId, message });
    if (!conversationId) return answer(false, 'Choose a chat to delete.');
    const { conversations } = await visibleWorld(deps, request.client);
    if (!conversations.some((conversation) => conversation.id === conversationId)) {
      return answer(false, 'This chat is not available on your phone.');
    }
    try {
      await deps.data.deleteConversation(conversationId);
    } catch {
      return answer(false, 'Chat could not be deleted.');
    }
    answer(true, 'Chat deleted.');
  },

  'attachment.upload.begin': (deps, request) => {
    const answer = deps.uploads.begin(request.client.deviceId, request.payload);
    if (answer) request.answer('attachment.upload.accepted', answer);
  },

  'attachment.upload.chunk': (deps, request) => {
    const answer = deps.uploads.chunk(request.client.deviceId, request.payload);
    if (answer) request.answer('attachment.upload.result', answer);
  },

  'attachment.upload.complete': async (deps, request) => {
    request.answer('attachment.upload.result', await deps.uploads.complete(request.client.deviceId, request.payload));
  },

  'turn.create': createTurn,

  'playbook.list': async (deps, request) => {
    const { agents } = await visibleWorld(deps, request.client);
    request.answer('playbook.list.result', {
      playbooks: (await phonePlaybooks(deps, agents)).map(phonePlaybookSummary),
    });
  },

  'playbook.run': runPlaybook,

  'status.query': queryStatus,

  'conversation.search_lens.set': setSearchLens,

  'app_update.get': async (deps, request) => {
    const { updates } = deps;
    const status = updates.view().status;
    if (request.payload.forceCheck === true && status !== 'checking' && status !== 'installing' && status !== 'restarting') {
      await updates.check().catch(() => undefined);
    }
    request.answer('app_update.snapshot', { snapshot: updates.approvals.snapshot(updates.view(), updates.settings()) });
  },

  'app_update.apply': async (deps, request) => {
    const { updates } = deps;
    const active = await updates.isActivePhone(request.client.deviceId);
    const refusal = updates.approvals.refusal(updates.view(), updates.settings(), request.payload, active);
    if (refusal === null) updates.install();
    request.answer('app_update.apply_result', {
      ok: refusal === null,
      message: refusal ?? 'Applying update on desktop.',
      snapshot: updates.approvals.snapshot(updates.view(), updates.settings()),
    });
  },

  'side_chat.create': async (deps, request) => {
    const { payload, client } = request;
    const fail = (message: string) => request.answer('side_chat.error', { message });
    const conversationId = text(payload.conversationId);
    if (!conversationId) return fail('Open a chat before using Side Chat.');
    const question = text(payload.question);
    if (!question) return fail('Ask a question to start Side Chat.');
    const { agents, conversations } = await visibleWorld(deps, client);
    const conversation = conversations.find((candidate) => candidate.id === conversationId);
    if (!conversation) return fail('This chat is not available from Vesk Tarn Go.');
    const agentId = conversation.botId ?? scopedAgentId(conversation);
    const agent = agents.find((candidate) => candidate.id === agentId);
    if (!agent || agent.status === 'stopped') return fail('This agent is not available from Vesk Tarn Go.');
    const providers = deps.sideChat.providers();
    const provider = providers.find((candidate) => candidate.id === (conversation.providerId ?? agent.provider_id));
    const model = conversation.model ?? agent.model;
    if (!provider || !model) return fail('Choose a provider and model on desktop before using Side Chat.');
    request.answer('side_chat.status', { status: 'running' });
    try {
      const result = await deps.sideChat.reply({
        question,
        conversationId,
        provider,
        availableProviders: providers,
        model,
        assignmentId: SIDE_REPLY_ASSIGNMENT,
        workspacePath: conversation.workspacePath ?? agent.workspace_path,
        directoryAccess: conversation.directoryAccess,
        workingStyle: conversation.workingStyle ?? agent.working_style,
        onEvent: (event) => {
          if (event.type === 'text_delta') request.answer('side_chat.text_delta', { delta: event.delta });
          else if (event.type === 'reasoning_delta') request.answer('side_chat.reasoning_delta', { delta: event.delta });
        },
      });
      request.answer('side_chat.complete', { content: result.text, reasoning: result.reasoning });
    } catch (error) {
      fail(errorMessage(error));
    }
  },

  'pulse.get': async (deps, request) => {
    const range = request.payload.range as PulseRange;
    const snapshot = await deps.pulse.snapshot(
      PULSE_RANGES.includes(range) ? range : 'since_last_check',
      request.payload.forceRefresh === true,
    );
    request.answer('pulse.snapshot', { snapshot });
  },

  'pulse.action': async (deps, request) => {
    const { payload } = request;
    const cardId = text(payload.cardId);
    const action = payload.action as PulseActionKind;
    if (!cardId || !PULSE_ACTIONS.includes(action)) {
      request.answer('error', { code: 'pulse_action_invalid', message: 'Davir action could not be applied.' });
      return;
    }
    const edit = isJsonRecord(payload.learningEdit) ? payload.learningEdit : undefined;
    const answer = await deps.pulse.act({
      cardId,
      action,
      snoozeUntil: typeof payload.snoozedUntil === 'string' ? payload.snoozedUntil : null,
      ...(edit ? { edit: { title: text(edit.title) || undefined, detail: text(edit.detail) || undefined } } : {}),
    });
    request.answer('pulse.action.result', answer);
  },

  'scheduled_work.get': async (deps, request) => {
    const { snapshot } = await scheduledWork(deps, request.client);
    request.answer('scheduled_work.snapshot', { snapshot });
  },

  'scheduled_work.set_enabled': (deps, request) => {
    const enabled = request.payload.enabled === true;
    return scheduledAction(deps, request, async (jobId) => {
      await deps.data.setJobEnabled(jobId, enabled);
      return enabled ? 'Scheduled task resumed.' : 'Scheduled task paused.';
    });
  },

  'scheduled_work.run_now': (deps, request) =>
    scheduledAction(deps, request, async (jobId) => {
      await deps.data.runJobNow(jobId);
      return 'Scheduled task queued.';
    }),

  'turn.recover': (deps, request) => {
    const requestId = text(request.payload.requestId);
    const replies = recoveredTurn(deps.turns.mirror, requestId, request.client.deviceId);
    if (!replies) {
      request.answer('turn.recovery_missing', { requestId });
      return;
    }
    for (const reply of replies) deps.reply(reply);
  },

  'turn.cancel': (deps, request) => {
    const requestId = text(request.payload.requestId);
    // Only the device that started a turn may stop it.
    if (!deps.turns.mirror.getRemoteBotTurn(requestId, request.client.deviceId)) return;
    deps.turns.mirror.cancelRemoteBotTurn(requestId);
    request.answer('turn.status', { status: 'cancelling' }, requestId);
  },

  'permission.resolve': (deps, request) => {
    const requestId = text(request.payload.requestId);
    const decision = request.payload.decision as BotApprovalDecision;
    if (!DECISIONS.includes(decision)) return;
    if (deps.approvals.senderOf(requestId) !== request.client.deviceId) return;
    deps.turns.mirror.clearRemoteBotTurnPermission(request.client.deviceId, requestId);
    deps.approvals.resolve(requestId, decision);
  },

  'clarification.submit': (deps, request) => {
    const { payload, client } = request;
    const requestId = text(payload.requestId);
    if (!deps.turns.clarifications.submit(client.deviceId, requestId, payload.answers, payload.finalComment)) {
      request.answer('error', { message: INACTIVE_CLARIFICATION_MESSAGE, code: 'clarification_inactive' });
      return;
    }
    deps.turns.mirror.clearRemoteBotTurnClarification(client.deviceId, requestId);
  },
};

/** Answers one request of `client`; request types it does not know are ignored. */
export async function handleRemoteRequest(
  deps: RemoteRequestDeps,
  envelope: RemoteEnvelope,
  client: RemoteClient,
): Promise<void> {
  const requestId = envelope.requestId || envelope.id;
  const request: Request = {
    envelope,
    client,
    payload: isJsonRecord(envelope.payload) ? envelope.payload : {},
    requestId,
    answer: (type, payload, answeredId = requestId) =>
      deps.reply({ type, requestId: answeredId, deviceId: client.deviceId, payload }),
  };
  if (FULL_SCOPE_ONLY.has(envelope.type)) {
    if (!client.fullScope) request.answer('error', { ...NOT_AUTHORIZED });
    else await deps.hostFiles.answer(envelope.type, client.deviceId, request.payload, request.answer);
    return;
  }
  await HANDLERS[envelope.type]?.(deps, request);
}
