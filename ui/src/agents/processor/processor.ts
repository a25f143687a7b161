// The interface's worker for agent prompts: accepts prompts, drains each agent's backend queue one
// prompt at a time (and each local conversation's queue on its own), runs every prompt as one
// session turn in the agent's conversation of that place and hands the answer back.
import {
  type ClarificationRequest,
  isAbortError,
  type KnowledgeSource,
  plainProviderError,
  shortcutActivity,
  type TurnEvent,
  type TurnOutcome,
  visionRefusal,
} from '../../agent';
import { agentChatProtection } from '../../data-protection';
import { errorMessage } from '../../lib/backend';
import type { PermissionAnswer, ToolCall } from '../../tools';
import type { PendingBotApproval } from '../approvals/registry';
import { expandShortcutPrompt } from '../../shortcuts';
import { isBotConversationTitle } from '../../data/bot-conversations';
import type { BotProcessorDeps, BotProcessor } from './processor-deps';
import { attachmentSummaries, phoneProtection, remoteListener } from './remote-listener';
import { isGoal, nonBlank, scopeKeyOf, withDefaults } from './prompt-fields';
import { createPromptQueues } from './prompt-queues';
import { quietly } from './quietly';
import { answerer } from './answers';
import { keepChatTurn } from './kept-chat-turn';
import { typingIndicator } from './typing';
import { failedTurnNotice } from './agent-notices';
import {
  DATA_PROTECTION_NOT_SET_UP_TEXT,
  DATA_PROTECTION_UNCHECKED_TEXT,
  NO_MODEL_TEXT,
  type BotPrompt,
  type BotPromptOrigin,
  type ProcessorBot,
} from './types';

export function createBotProcessor(deps: BotProcessorDeps): BotProcessor {
  const { backend, log } = deps;
  const localTurns = new Map<string, Set<AbortController>>();
  let disposed = false;

  const complete = (botId: string) => quietly(() => backend.complete(botId));
  const reloadList = () => quietly(() => deps.conversations.reloadList());

  async function readBot(botId: string): Promise<ProcessorBot | null> {
    try {
      return await backend.getBot(botId);
    } catch {
      return null;
    }
  }

  const queues = createPromptQueues({
    deps,
    readBot,
    process: (prompt) => processBotPrompt(prompt),
    isDisposed: () => disposed,
  });

  async function processBotPrompt(raw: BotPrompt): Promise<void> {
    const bot = await readBot(raw.botId);
    if (!bot) throw new Error(`Agent ${raw.botId} not found`);
    if (bot.status === 'stopped') throw new Error(`Agent ${raw.botId} is stopped`);
    const release = deps.holdBusy(bot.id);
    const kept = await keepChatTurn(deps, bot, raw);
    try {
      await runPrompt(bot, raw);
    } finally {
      release();
      if (kept) await quietly(() => deps.runningTurns!.forget(kept));
    }
  }

  async function runPrompt(bot: ProcessorBot, raw: BotPrompt): Promise<void> {
    const hasAddress = Boolean(raw.channelId || raw.chatId);
    const origin: BotPromptOrigin = raw.origin ?? (hasAddress ? 'channel' : 'local');
    const prompt = withDefaults({ ...raw, origin });
    const goalPrompt = raw.source === 'goal' || isGoal(raw.metadata);
    const channel = origin === 'channel';
    const binding = bot.channel_binding;
    const channelId = channel ? prompt.channelId || binding?.channel_id || '' : '';
    const chatId = channel ? prompt.chatId || binding?.chat_id || '' : '';

    const scopeKey = scopeKeyOf(bot, prompt, origin);
    const remote = remoteListener(origin === 'remote' ? prompt.remote : undefined);
    const [given, scoped] = await Promise.all([
      prompt.conversationId
        ? deps.conversations.load(prompt.conversationId).catch(() => null)
        : Promise.resolve(null),
      deps.conversations.findScoped(bot.id, scopeKey).catch(() => null),
    ]);
    // A phone may ask for a new conversation instead of the scope's current one.
    const fresh =
      origin === 'remote' && prompt.freshConversation === true && !prompt.conversationId;
    let conversation = given ?? (fresh ? null : scoped);
    const ensureConversation = async (selection?: { providerId: string; model: string }) => {
      if (conversation) return conversation;
      const create = fresh ? deps.conversations.reset : deps.conversations.getOrCreate;
      conversation = await create({
        botId: bot.id,
        scopeKey,
        titleSeed: channel
          ? prompt.prompt
          : (nonBlank(bot.name) ?? nonBlank(bot.workspace_path) ?? 'Agent'),
        workspacePath: bot.workspace_path,
        directoryAccess: bot.directory_access,
        providerId: selection?.providerId ?? given?.providerId ?? bot.provider_id,
        model: selection?.model ?? given?.model ?? bot.model,
        folderId: prompt.folderId ?? null,
        searchLensEnabled: bot.search_lens_enabled,
        dataProtectionEnabled: bot.data_protection_enabled,
        dataProtectionToolOutputsEnabled: bot.data_protection_tool_outputs_enabled,
      });
      await reloadList();
      return conversation;
    };

    const reply = answerer({ deps, bot, origin, channelId, chatId, complete });

    if (channel && !goalPrompt && deps.consumeApprovalCommand) {
      const approval = deps.consumeApprovalCommand({
        botId: bot.id,
        senderId: prompt.sender,
        channelId,
        chatId,
        input: prompt.prompt,
      });
      if (approval.handled) {
        if (approval.response) await reply(await ensureConversation(), approval.response);
        else await complete(bot.id);
        await reloadList();
        return;
      }
    }

    if (!goalPrompt && deps.runCommand) {
      const answered = await deps.runCommand({
        text: prompt.prompt,
        bot,
        dataProtection: agentChatProtection(
          conversation ? await deps.conversations.flags(conversation.id) : null,
          bot,
          prompt.dataProtection,
        ),
        scopeKey,
        origin,
        conversation,
        sender: prompt.sender,
        senderName: prompt.senderName,
        channelId,
        chatId,
      });
      if (answered) {
        const named = answered.conversationId
          ? await deps.conversations.load(answered.conversationId).catch(() => null)
          : null;
        const target = named ?? (await ensureConversation(answered.selection));
        await reply(target, answered.content, { card: answered.localReply });
        remote.send('turn.complete', {
          conversationId: target.id,
          userMessageId: null,
          assistantMessageId: null,
          content: answered.content,
          sources: [],
        });
        await reloadList();
        return;
      }
    }

    const storedText = nonBlank(prompt.displayPrompt)?.trim() ?? prompt.prompt;
    let modelInput = nonBlank(prompt.modelInputPrompt)?.trim() ?? prompt.prompt;
    let shortcutName: string | null = null;
    if (!goalPrompt && !nonBlank(prompt.modelInputPrompt) && deps.findShortcut) {
      const expanded = await expandShortcutPrompt(prompt.prompt, deps.findShortcut);
      if (expanded?.kind === 'refused') {
        await reply(await ensureConversation(), expanded.message);
        return;
      }
      if (expanded) {
        modelInput = expanded.content;
        shortcutName = expanded.name;
      }
    }
    // Recorded once the turn completed or failed; a cancelled run leaves no line.
    const recordShortcutRun = async (runSessionId: string, failed: boolean) => {
      if (shortcutName === null || !deps.recordActivity) return;
      await deps
        .recordActivity(runSessionId, shortcutActivity(shortcutName, failed))
        .catch((error: unknown) =>
          log.warn('[bot-processor] failed to record the shortcut run', error),
        );
    };
    if (nonBlank(prompt.modelContext)) modelInput = `${modelInput}\n\n${prompt.modelContext}`;

    const working = await ensureConversation();
    remote.send('turn.status', { status: 'accepted', conversationId: working.id });
    const providerId = working.providerId ?? bot.provider_id;
    const model = working.model ?? bot.model;
    const providers = deps.providers();
    const providerConfig = providers.find((candidate) => candidate.id === providerId);
    if (!providerConfig || !model) {
      await reply(working, NO_MODEL_TEXT, {
        card: { command: 'model', title: 'Choose a model', content: NO_MODEL_TEXT },
      });
      remote.send('turn.error', { message: NO_MODEL_TEXT });
      return;
    }
    const refusal = visionRefusal(prompt.attachments ?? [], providerConfig, model);
    if (refusal) {
      await reply(working, refusal);
      remote.send('turn.error', { message: refusal });
      return;
    }

    // Extension knowledge goes into the model input before Data Protection checks it.
    let knowledgeSources: readonly KnowledgeSource[] | undefined;
    if (deps.knowledgeContext) {
      try {
        const knowledge = await deps.knowledgeContext({
          botId: bot.id,
          modelInput,
          conversationId: working.id,
          workspacePath: working.workspacePath ?? bot.workspace_path ?? null,
          providerId: providerConfig.id,
          model,
        });
        if (knowledge) {
          modelInput = knowledge.modelInput;
          knowledgeSources = knowledge.sources;
        }
      } catch (error) {
        log.warn('[bot-processor] extension knowledge context failed; continuing without it', error);
      }
    }

    const flags = await deps.conversations.flags(working.id);
    const protects = agentChatProtection(flags, bot, prompt.dataProtection);
    const dataProtection = protects.prompts;
    const redactToolOutputs = protects.toolOutputs;
    let userMetadata: Record<string, unknown> | undefined = prompt.userMetadata;
    // Chat prompts carry their sender's name to the model and into the stored question; Data
    // Protection checks them with it, so its redactions match the stored text.
    const senderPrefix = channel ? `[${prompt.senderName}]: ` : '';
    let turnInput = `${senderPrefix}${modelInput}`;
    let turnStored = `${senderPrefix}${storedText}`;
    const userMessageId = crypto.randomUUID();
    const assistantMessageId = crypto.randomUUID();
    if (dataProtection || redactToolOutputs) {
      try {
        if (dataProtection) {
          remote.send('turn.user_message', {
            userMessageId,
            dataProtection: { state: 'checking', spanCount: 0, categories: [] },
          });
          if (!deps.prepareDataProtection) throw new Error('Data Protection is not set up.');
          const prepared = await deps.prepareDataProtection({
            modelInput: turnInput,
            storedText: turnStored,
          });
          turnInput = prepared.modelInput;
          turnStored = prepared.storedText;
          userMetadata = { ...userMetadata, ...prepared.metadata };
        } else if (!(await deps.dataProtectionReady?.())) {
          // Tool outputs could not be redacted: the turn does not start.
          throw new Error('Data Protection is not set up.');
        }
      } catch (error) {
        const message = errorMessage(error);
        // The error's own closing full stop would double the sentence's.
        const reason = message.replace(/\.$/, '');
        const text =
          message === 'Data Protection is not set up.'
            ? DATA_PROTECTION_NOT_SET_UP_TEXT
            : `Data Protection is enabled for this agent, but the check failed${reason ? `: ${reason}` : ''}. Nothing was sent to the model.`;
        // A question that needed its check is kept without its unchecked text.
        await deps.conversations
          .storeMessage({
            id: userMessageId,
            conversationId: working.id,
            role: 'user',
            content: dataProtection ? `${senderPrefix}${DATA_PROTECTION_UNCHECKED_TEXT}` : turnStored,
          })
          .catch((failure: unknown) =>
            log.warn('[bot-processor] failed to store the unchecked question', failure),
          );
        remote.send('turn.user_message', {
          userMessageId,
          dataProtection: { state: 'unavailable', spanCount: 0, categories: [] },
        });
        await reply(working, text);
        return;
      }
    }

    const sessionId = working.sessionId ?? working.id;
    // Chat turns cannot be stopped from the window.
    const controller = channel ? null : new AbortController();
    const dropRemoteAbort = controller ? prompt.remote?.holdAbort?.(controller) : undefined;
    const running = localTurns.get(working.id) ?? new Set<AbortController>();
    if (controller) {
      running.add(controller);
      localTurns.set(working.id, running);
    }
    const view = deps.showTurn?.({
      conversationId: working.id,
      sessionId,
      userMessageId,
      assistantMessageId,
      content: turnStored,
      attachments: prompt.attachments,
      userMetadata,
      provider: providerConfig,
      model,
      stop: () => cancelConversation(working.id),
    });

    let queueBegun = false;
    try {
      await deps.turnQueue.begin(working.id, userMessageId);
      queueBegun = true;
    } catch (error) {
      if (!errorMessage(error).includes('bridge is not available')) {
        log.warn('[bot-processor] prompt queue state unavailable for this turn', error);
      }
    }

    const typing = typingIndicator(channelId, chatId, deps.channels.sendTyping);
    typing.start();
    remote.send('turn.status', { status: 'running' });
    if (!dataProtection) {
      remote.send('turn.user_message', {
        userMessageId,
        attachments: attachmentSummaries(prompt.attachments),
      });
    } else {
      remote.send('turn.user_message', {
        userMessageId,
        ...phoneProtection(userMetadata, turnStored),
        attachments: attachmentSummaries(prompt.attachments),
      });
    }
    // A question set shows on the conversation the window follows, else where the deps put it.
    const askPhone = prompt.remote?.askClarification;
    const askInWindow: ((request: ClarificationRequest) => Promise<unknown>) | undefined =
      view?.requestClarification ??
      (deps.requestClarification &&
        ((request) => deps.requestClarification!(request, controller?.signal)));
    const askClarification: ((request: ClarificationRequest) => Promise<unknown>) | undefined =
      origin === 'remote' && askPhone
        ? async (request) => {
            remote.send('turn.status', { status: 'awaiting_clarification', activity: 'questions' });
            remote.send('clarification.request', { request });
            const answer = await askPhone(request, controller?.signal);
            remote.send('turn.status', { status: 'running' });
            return answer;
          }
        : askInWindow;
    const workspacePath = working.workspacePath ?? bot.workspace_path;
    // A phone hears of each approval its turn waits for and, once it is answered anywhere (the
    // window, a chat, the timeout or the phone itself), that the turn goes on without it.
    const askedOnPhone = new Map<string, string>();
    const askOnPhone = (request: PendingBotApproval) => {
      askedOnPhone.set(request.toolCall.id, request.id);
      remote.send('turn.status', { status: 'awaiting_permission' });
      remote.send(
        'permission.request',
        { requestId: request.id, descriptor: request.descriptor, toolCall: request.toolCall },
        request.id,
      );
    };
    const waitsOnPhone = (ask: (call: ToolCall) => Promise<PermissionAnswer>) =>
      origin !== 'remote'
        ? ask
        : async (call: ToolCall): Promise<PermissionAnswer> => {
            try {
              return await ask(call);
            } finally {
              const approvalId = askedOnPhone.get(call.id);
              if (approvalId !== undefined) {
                askedOnPhone.delete(call.id);
                prompt.remote?.permissionAnswered?.(approvalId);
                if (askedOnPhone.size === 0 && controller?.signal.aborted !== true) {
                  remote.send('turn.status', { status: 'running' });
                }
              }
            }
          };
    let outcome: TurnOutcome | null = null;
    let failure: { error: unknown } | null = null;
    // The answer's last error, for the agent's row.
    let answerError: string | null = null;
    const shownEvent =
      origin === 'remote'
        ? (event: TurnEvent) => {
            view?.onEvent(event);
            remote.onEvent(event);
          }
        : view?.onEvent;
    const onEvent = (event: TurnEvent) => {
      if (event.type === 'error') answerError = event.message;
      shownEvent?.(event);
    };
    try {
      const result = await deps.runTurn({
        content: turnInput.startsWith(senderPrefix) ? turnInput.slice(senderPrefix.length) : turnInput,
        persistedUserContent: turnStored,
        modelInputContent: turnInput,
        attachments: prompt.attachments,
        userMetadata,
        dataProtectionToolOutputsEnabled: redactToolOutputs,
        conversationId: working.id,
        model,
        providerConfig,
        availableProviders: providers,
        workspacePath,
        directoryAccess: working.directoryAccess,
        ...(knowledgeSources ? { activeKnowledgeSources: knowledgeSources } : {}),
        // A chat still named by its seed (one handed to the agent) is named by this turn.
        untitled: isBotConversationTitle(working.title),
        containerBotId: bot.runtime_id === 'container' ? bot.id : undefined,
        requesterId: prompt.sender,
        allowShellAccess: bot.shell_access_enabled,
        allowWebAccess: bot.web_access_enabled,
        ...(bot.web_access_enabled ? {} : { allowWebSearch: false }),
        searchLensEnabled: flags.searchLensEnabled !== false,
        allowComputerUse: bot.computer_use_enabled && deps.computerUseEnabled?.() === true,
        customInstructions: bot.custom_instructions,
        workingStyle: bot.working_style,
        ...(prompt.memoryOwners?.length ? { memoryOwners: prompt.memoryOwners } : {}),
        userMessageId,
        assistantMessageId,
        signal: controller?.signal,
        drainSteering: queueBegun
          ? async () =>
              (await deps.turnQueue.drainSteers(working.id, userMessageId)).map(
                (item) => item.content,
              )
          : undefined,
        requestPermission: waitsOnPhone(
          deps.requestPermission({
            bot,
            conversationId: working.id,
            sessionId,
            workspacePath,
            conversation: working,
            prompt: prompt.prompt,
            sender: prompt.sender,
            senderName: prompt.senderName,
            channelId,
            chatId,
            typing,
            signal: controller?.signal,
            ...(origin === 'remote' ? { onAsked: askOnPhone } : {}),
          }),
        ),
        requestClarification: askClarification
          ? async (request) => {
              typing.pause();
              try {
                return await askClarification(request);
              } finally {
                typing.start();
              }
            }
          : undefined,
        onEvent,
      });
      outcome = { result };
    } catch (error) {
      const aborted = !channel && (isAbortError(error) || controller?.signal.aborted === true);
      outcome = { error: errorMessage(error), aborted };
      if (!aborted) failure = { error };
      remote.send(
        'turn.error',
        aborted ? { message: 'Cancelled.', cancelled: true } : { message: errorMessage(error) },
      );
    } finally {
      dropRemoteAbort?.();
      typing.stop();
      if (controller) running.delete(controller);
      if (running.size === 0) localTurns.delete(working.id);
      if (queueBegun) {
        await deps.turnQueue
          .finish(working.id, userMessageId)
          .catch((error: unknown) =>
            log.warn('[bot-processor] failed to finish prompt queue turn', error),
          );
      }
      if (outcome) await view?.end(outcome);
    }

    if (failure) {
      deps.markAgent?.(bot.id, failedTurnNotice(plainProviderError(errorMessage(failure.error))));
      await recordShortcutRun(sessionId, true);
      throw failure.error;
    }
    deps.markAgent?.(bot.id, answerError === null ? null : failedTurnNotice(answerError));
    if (!outcome || !('result' in outcome)) {
      await complete(bot.id);
      await reloadList();
      return;
    }
    const { result } = outcome;
    await recordShortcutRun(result.sessionId || sessionId, false);
    try {
      prompt.onTurnComplete?.({
        conversationId: working.id,
        sessionId: result.sessionId || sessionId,
        userMessageId: result.userMessageId || userMessageId,
        assistantMessageId: result.assistantMessageId || assistantMessageId,
        workspacePath: workspacePath ?? null,
        provider: providerConfig,
        model,
      });
    } catch (error) {
      log.warn('[bot-processor] the completed turn was not handed on', error);
    }

    const answer = result.assistantContent;
    if (deps.continueGoal && answer.trim() !== '') {
      await deps
        .continueGoal({
          bot,
          conversation: working,
          sessionId: result.sessionId,
          answer,
          provider: providerConfig,
          model,
          sender: prompt.sender,
          senderName: prompt.senderName,
          channelId,
          chatId,
        })
        .catch((error: unknown) => log.warn('[bot-processor] goal continuation failed', error));
    }
    await reply(working, answer, { messageId: assistantMessageId });
    remote.send('turn.complete', {
      conversationId: working.id,
      userMessageId,
      assistantMessageId,
      content: answer,
      sources: remote.sources(),
    });
    remote.send('conversation.changed', { conversationId: working.id, botId: bot.id });
    await reloadList();
  }

  function cancelConversation(conversationId: string): void {
    for (const controller of localTurns.get(conversationId) ?? []) controller.abort();
  }

  return {
    submitBotPrompt: queues.submit,
    processBotPrompt,
    drainBotQueue: queues.drainBotQueue,
    cancelConversation,
    isDraining: queues.isDraining,
    wake: queues.wake,
    dispose() {
      disposed = true;
      for (const running of localTurns.values()) for (const controller of running) controller.abort();
      queues.reset();
    },
  };
}
