// The chat of the window, wired once: the assistant store over the real session turn and
// backend queue, the prompt queue with its drain trigger, approvals, the task list's storage and
// the send pipeline.
import { chatDeletion } from '../data/delete-chat';
import { getAppDb } from '../data/app-db';
import { windowDataProtection } from '../data-protection';
import { updateConversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { deleteStoredCopies, listConversationAttachments } from '../data/message-attachments';
import { listMessages } from '../data/messages';
import { writeSessionTasks } from '../data/sessions';
import { deleteTurnDraft, listTurnDrafts, saveTurnDraft } from '../data/turn-drafts';
import { resolveSendBudget } from '../models/budget/kept-runtime-windows';
import { useProvidersStore } from '../models/providers/providers-store';
import { createWindowPermissionRequester, sessionTaskLists, type WindowToolLayer } from '../tools';
import {
  type AgentRoute,
  appBtwDeps,
  appContextScoutDeps,
  appGoalEngine,
  appTurnOpeningDeps,
  appWindowCommandDeps,
  appWindowGoalDeps,
  backendTurnQueue,
  BTW_NEEDS_MODEL,
  BTW_USAGE,
  canSendQueued,
  chatGrantScopes,
  type ChatRuntime,
  contextScoutPreparation,
  continueGoalAfterWindowTurn,
  createAssistantStore,
  createPromptQueue,
  goalOf,
  handleSend,
  isQueuedItemCurrent,
  readTurnOpeningWith,
  rememberChatGrants,
  runBtwCommand,
  runChatSessionTurn,
  runWindowCommand,
  runWindowSyncCommand,
  sendContributions,
  type SendPipelineDeps,
  sendQueuedPrompt,
  useChatNotice,
  useSourceChoice,
  VirtualModelRouting,
} from '../agent';
import { chooseComposerModel, useComposerSelection } from '../models/lists/composer-selection';
import {
  ensureConversationWorkspacePath,
  readConversationSession,
  recordSessionActivity,
  updateConversationSessionState,
} from '../data/conversation-session';
import { appExpansionSources, expandInput } from '../shortcuts';


const warn = (message: string, error?: unknown) => console.warn(message, error);

export function createWindowChat(toolLayer: WindowToolLayer): ChatRuntime {
  const { approvals, check } = toolLayer;

  const assistant = createAssistantStore({
    runTurn: (request) => runChatSessionTurn(request),
    resolveBudget: resolveSendBudget,
    readTurnOpening: (conversationId, workspacePath) =>
      readTurnOpeningWith(conversationId, appTurnOpeningDeps, workspacePath),
    queue: backendTurnQueue,
    approvals,
    permissionRequester: (options) =>
      createWindowPermissionRequester(options, { approvals, check }),
    async loadConversation(conversationId) {
      const conversation = useConversationsStore
        .getState()
        .conversations.find((candidate) => candidate.id === conversationId);
      const [rows, attachments, drafts, session] = await Promise.all([
        listMessages(conversationId),
        listConversationAttachments(conversationId),
        listTurnDrafts(conversationId),
        readConversationSession(conversation?.sessionId ?? conversationId),
      ]);
      return { rows, attachments, drafts, session };
    },
    drafts: { save: saveTurnDraft, remove: deleteTurnDraft },
    ensureWorkspace: ensureConversationWorkspacePath,
    async saveClarification(sessionId, record) {
      await updateConversationSessionState(sessionId, (state) => ({
        ...state,
        clarification: record,
      }));
    },
    showTasks: (sessionId, tasks) => sessionTaskLists.load(sessionId, tasks),
    tasksOf: (sessionId) => sessionTaskLists.tasksOf(sessionId),
    writeTasks: async (sessionId, tasks) => writeSessionTasks(await getAppDb(), sessionId, tasks),
    warn,
  });

  const openConversationId = () => useConversationsStore.getState().activeConversationId;
  const providers = () => useProvidersStore.getState().providers;
  const conversation = (id: string) =>
    useConversationsStore.getState().conversations.find((candidate) => candidate.id === id);

  const btwDeps = appBtwDeps(assistant);
  const contextScoutDeps = appContextScoutDeps();

  const virtualRouting = new VirtualModelRouting({
    routers: () => sendContributions.routers(),
    invoker: () => sendContributions.invoker(),
    providers,
  });
  let pipeline: SendPipelineDeps;
  let newConversation: (options?: { folderId?: string | null }) => Promise<void>;
  let agents: AgentRoute | null = null;
  const queue = createPromptQueue({
    api: backendTurnQueue,
    openConversationId,
    isIdle: (id) => (assistant.getState().conversations[id]?.assistantState ?? 'idle') === 'idle',
    canSend: (id) => canSendQueued(pipeline, id),
    send: (item, conversationId, acknowledge) =>
      sendQueuedPrompt(pipeline, item, conversationId, acknowledge),
    cancelStream: (id) => assistant.getState().cancelStream(id),
    deleteStoredCopies,
    showError: (id, message) => assistant.getState().setError(id, message),
    warn,
  });

  pipeline = {
    assistant,
    queue,
    openConversationId,
    conversation,
    async startConversation(input) {
      useChatNotice.getState().show(null);
      const created = await useConversationsStore.getState().startConversation(input);
      assistant.getState().activateEmptyConversation(created.id);
      return conversation(created.id) ?? created;
    },
    async updateConversation(id, fields) {
      await updateConversation(id, fields);
      await useConversationsStore.getState().loadConversations();
    },
    selection: () => useComposerSelection.getState().resolved,
    providers,
    reloadConversations: () => useConversationsStore.getState().loadConversations(),
    showError(conversationId, message) {
      if (conversationId) assistant.getState().setError(conversationId, message);
      else useChatNotice.getState().show(message);
    },
    async btw(question, conversationId, chosen) {
      const open = conversationId ? conversation(conversationId) : undefined;
      const started =
        !open && chosen && question !== ''
          ? await pipeline.startConversation({ providerId: chosen.provider.id, model: chosen.model })
          : undefined;
      const target = open ?? started;
      if (!target) return pipeline.showError(null, question === '' ? BTW_USAGE : BTW_NEEDS_MODEL);
      await runBtwCommand(btwDeps, {
        question,
        conversationId: target.id,
        sessionId: target.sessionId ?? target.id,
        workspacePath: target.workspacePath,
        chosen,
        providers: providers(),
      });
    },
    contextScout: (input) => contextScoutPreparation(contextScoutDeps, input),
    dataProtection: windowDataProtection,
    command: (parsed, target) => runWindowCommand(commandDeps, parsed, target),
    syncCommand: (command, target) => runWindowSyncCommand(commandDeps, command, target),
    afterTurn: ({ conversationId, sessionId, result, provider, model }) =>
      continueGoalAfterWindowTurn(goalDeps, {
        conversationId,
        sessionId,
        answer: result.assistantContent,
        provider,
        model,
      }),
    agents: () => agents,
    expandInput: (content, open) =>
      expandInput(content, appExpansionSources(open?.workspacePath ?? null)),
    recordActivity: recordSessionActivity,
    routeVirtualModel: (input) => virtualRouting.route(input),
    knowledge: () => sendContributions.knowledge(),
    knowledgeChoice: {
      remembered: chatGrantScopes,
      ask: (offers) => useSourceChoice.getState().ask(offers),
      remember: rememberChatGrants,
    },
    preSend: () => sendContributions.preSend(),
    milestones: () => sendContributions.milestones(),
    async extensionCommand(content, conversationId) {
      const reply = await sendContributions.slashCommand()?.(content);
      if (!reply) return false;
      if (reply.content === '' && !reply.error) return true;
      if (conversationId) assistant.getState().setCommandReply(conversationId, reply);
      else useChatNotice.getState().show(reply.error ?? reply.content);
      return true;
    },
    async isQueuedItemCurrent(item, conversationId) {
      const open = conversation(conversationId);
      const state = await appGoalEngine.sessions.read(open?.sessionId ?? conversationId);
      return isQueuedItemCurrent(item.metadata, state ? goalOf(state) : null);
    },
  };
  const goalDeps = appWindowGoalDeps(assistant, queue, pipeline.showError);
  const commandDeps = appWindowCommandDeps({
    assistant,
    goal: goalDeps,
    conversation,
    providers,
    showNotice: (message) => useChatNotice.getState().show(message),
    newConversation: () =>
      newConversation({ folderId: useConversationsStore.getState().selectedFolderId }),
    chooseModel: (conversationId, choice) =>
      chooseComposerModel(conversationId ? conversation(conversationId) : undefined, choice),
  });

  // The drain trigger: the open conversation became idle, or another one was opened.
  let lastOpen: string | null = null;
  let lastIdle = true;
  const checkDrain = () => {
    const open = openConversationId();
    if (!open) return;
    const idle = (assistant.getState().conversations[open]?.assistantState ?? 'idle') === 'idle';
    if (open !== lastOpen || (idle && !lastIdle)) queue.getState().maybeDrain(open);
    lastOpen = open;
    lastIdle = idle;
  };
  assistant.subscribe(checkDrain);
  useConversationsStore.subscribe(checkDrain);
  void queue.getState().listen();

  const openConversation = async (id: string) => {
    useConversationsStore.getState().setActiveConversation(id);
    await Promise.all([assistant.getState().loadMessages(id), queue.getState().loadSnapshot(id)]);
    checkDrain();
  };

  newConversation = async (options = {}) => {
    const selection = useComposerSelection.getState().resolved;
    const created = await pipeline.startConversation({
      providerId: selection?.providerId ?? null,
      model: selection?.model ?? null,
      folderId: options.folderId ?? null,
    });
    await openConversation(created.id);
  };

  return {
    assistant,
    queue,
    approvals,
    send: (content, options) => handleSend(pipeline, content, options),
    openConversation,
    deleteConversation: chatDeletion({
      holdDrain: (id) => queue.getState().holdDrain(id),
      stopTurn: (id) => assistant.getState().stopTurn(id),
      clearQueue: (id) => queue.getState().clear(id),
      removeConversation: (id, removal) =>
        useConversationsStore.getState().removeConversation(id, removal),
    }),
    newConversation: (options) => newConversation(options),
    connectAgents(route) {
      agents = route;
      return () => {
        if (agents === route) agents = null;
      };
    },
    async startUp() {
      const withQueue = await queue.getState().restorePersistedQueues();
      const conversations = useConversationsStore.getState().conversations;
      const target =
        (withQueue && conversations.some((candidate) => candidate.id === withQueue)
          ? withQueue
          : null) ??
        useConversationsStore.getState().activeConversationId ??
        conversations[0]?.id ??
        null;
      if (target) await openConversation(target);
    },
  };
}
