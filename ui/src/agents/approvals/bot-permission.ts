// The permission callback of an agent turn: the usual check, and when it asks, a waiting request
// in the registry that the chat (or the window, or an MCP client) answers.
import type { ChannelApprovalPayload } from '../../data/channel-outbox';
import { KeptReads } from '../../data/kept-reads';
import {
  checkToolPermission,
  conversationOwner,
  grantOutsideAccess,
  keptCheckServices,
  outsideAccessOf,
  type PendingApprovalMirror,
  type PendingApprovalRecord,
  type PermissionAnswer,
  type PermissionCheckServices,
  type RuntimeId,
  saveBypassAllRule,
  type SessionTaskLists,
  type ToolCall,
} from '../../tools';
import type { PermissionContext } from '../processor/processor-deps';
import { ownerApprovalText, plainApprovalText, TIMED_OUT_TEXT } from './approval-texts';
import type { KeptApprovalStore } from './kept-approval-store';
import type { BotApprovalDecision, BotApprovalRegistry, PendingBotApproval } from './registry';

/** How an approval's outcome reaches the chat it came from. */
export interface ApprovalAnswerServices {
  queueText(message: {
    channelId: string;
    chatId: string;
    text: string;
    contextConversationId?: string | null;
  }): Promise<unknown>;
  /** Stores a text as a new assistant message of the conversation. */
  storeAnswer(conversationId: string, text: string): Promise<unknown>;
  log: { warn(message: string, error?: unknown): void };
}

export interface BotPermissionServices extends ApprovalAnswerServices {
  registry: BotApprovalRegistry;
  check: PermissionCheckServices;
  tasks: Pick<SessionTaskLists, 'markWaitingOnApproval' | 'markApprovalDecision'>;
  mirror: Pick<PendingApprovalMirror, 'upsert' | 'remove'>;
  /** Where chat approvals wait across a restart. */
  kept: Pick<KeptApprovalStore, 'keep' | 'forget'>;
  queueApprovalRequest(request: {
    channelId: string;
    chatId: string;
    payload: ChannelApprovalPayload;
    contextConversationId: string | null;
  }): Promise<unknown>;
}

export function mirrorOf(request: PendingBotApproval): PendingApprovalRecord {
  const { descriptor } = request;
  return {
    id: request.id,
    source: 'bot',
    sessionId: request.sessionId,
    botId: request.botId,
    senderId: request.senderId,
    senderName: request.senderName,
    channelId: request.channelId,
    chatId: request.chatId,
    code: request.code,
    toolName: request.toolCall.name,
    title: descriptor.title,
    description: descriptor.description,
    detail: descriptor.detail,
    allowLabel: descriptor.allowLabel,
    rememberLabel: descriptor.rememberLabel,
    denyLabel: descriptor.denyLabel,
    createdAt: request.createdAt,
    expiresAt: request.expiresAt,
  };
}

/**
 * One requester serves one turn of the agent, which reads the saved rules once (and again after
 * an answer stored one). Paths outside the agent's folders open only to allowed calls of host
 * turns without a chat address: no answer of a chat sender opens them, and nothing in a
 * container could reach them, so such calls are not asked about and the executor refuses them.
 */
export function createBotPermissionRequester(
  context: PermissionContext,
  services: BotPermissionServices,
): (call: ToolCall) => Promise<PermissionAnswer> {
  const { bot, conversationId, sessionId, channelId, chatId, typing } = context;
  const ruleOwner = conversationOwner(conversationId);
  const hasChat = channelId !== '' && chatId !== '';
  const outsideStaysClosed = hasChat || bot.runtime_id === 'container';
  const reads = new KeptReads();
  const check = keptCheckServices(services.check, reads);
  const quietly = (work: () => Promise<unknown>) => work().catch(() => undefined);

  const sendText = async (text: string) => {
    try {
      await services.queueText({ channelId, chatId, contextConversationId: conversationId, text });
    } catch (error) {
      services.log.warn('[bot-processor] failed to notify channel about approval request', error);
    }
  };

  const notifyChat = async (request: PendingBotApproval) => {
    // No command or button of the chat could allow it, so the chat is offered none.
    if (!request.descriptor.chatAnswerAllowed) return sendText(ownerApprovalText(request.descriptor));
    const binding = bot.channel_binding;
    const payload: ChannelApprovalPayload = {
      title: request.descriptor.title,
      description: request.descriptor.description,
      detail: request.descriptor.detail,
      requester_id: request.senderId,
      code: request.code,
      allow_bare_command:
        services.registry.countForChannelSender(request.senderId, channelId, chatId) === 1,
      platform: binding?.platform ?? null,
      trigger_word: binding?.trigger_word ?? null,
    };
    try {
      await services.queueApprovalRequest({ channelId, chatId, payload, contextConversationId: conversationId });
      return;
    } catch (error) {
      services.log.warn('[bot-processor] failed to enqueue channel approval request', error);
    }
    await sendText(
      plainApprovalText({
        title: payload.title,
        detail: payload.detail,
        code: payload.code,
        allowBareCommand: payload.allow_bare_command,
        platform: payload.platform,
        triggerWord: payload.trigger_word,
      }),
    );
  };

  const onExpired = (request: PendingBotApproval) => {
    void quietly(() => services.mirror.remove(request.id));
    if (!hasChat) return;
    void quietly(async () => {
      await services.storeAnswer(conversationId, TIMED_OUT_TEXT);
      await services.queueText({ channelId, chatId, text: TIMED_OUT_TEXT, contextConversationId: conversationId });
    });
  };

  const remember = async (request: PendingBotApproval, decision: BotApprovalDecision) => {
    const { ruleKey, risk } = request.descriptor;
    try {
      if (decision === 'always_allow') await services.check.rules.saveAllowRule(ruleOwner, ruleKey);
      if (decision === 'bypass_all') await saveBypassAllRule(services.check.rules, ruleOwner);
    } catch {
      // The call still runs; only the remembered choice is lost.
    }
    reads.clear();
    if (decision === 'allow_session') {
      services.check.sessionApprovals.grant(sessionId, request.senderId, ruleKey, risk);
    }
  };

  return async (call) => {
    const verdict = await checkToolPermission(
      call,
      {
        owner: { type: 'bot', id: bot.id, label: 'this agent' },
        permissionRuleOwner: ruleOwner,
        sessionId,
        requesterId: context.sender,
        workspacePath: context.workspacePath ?? undefined,
        directoryAccess: context.conversation.directoryAccess,
        runtimeId: bot.runtime_id as RuntimeId,
        approvalMode: bot.approval_mode,
        allowShellAccess: bot.shell_access_enabled,
        allowWebAccess: bot.web_access_enabled,
      },
      check,
    );
    const { descriptor } = verdict;
    if (verdict.decision === 'deny') return 'deny';
    const outside = outsideAccessOf(descriptor) !== null;
    // The executor refuses the path itself, with the reason.
    if (outside && outsideStaysClosed) return 'allow';
    // A call allowed ahead (an answer given after a restart ended its turn) is not asked again.
    const allowedAhead = () =>
      services.registry.takeOneCall({
        sessionId,
        senderId: context.sender,
        ruleKey: descriptor.ruleKey,
        risk: descriptor.risk,
      });
    if (verdict.decision === 'allow' || allowedAhead()) {
      grantOutsideAccess(call, descriptor);
      return 'allow';
    }

    await quietly(() => services.tasks.markWaitingOnApproval(sessionId, descriptor.title));
    typing.pause();
    let settle: (decision: BotApprovalDecision) => void = () => undefined;
    const decided = new Promise<BotApprovalDecision>((resolve) => (settle = resolve));
    const request = services.registry.create({
      sessionId,
      botId: bot.id,
      conversationId,
      senderId: context.sender,
      senderName: context.senderName,
      channelId,
      chatId,
      toolCall: { id: call.id, name: call.name, input: call.input },
      descriptor,
      resolveDecision: settle,
      onExpired,
    });
    void quietly(() => services.mirror.upsert(mirrorOf(request)));
    context.onAsked?.(request);
    if (hasChat) {
      await quietly(() => services.kept.keep({ request, prompt: context.prompt }));
      await notifyChat(request);
    }
    const onAbort = () => services.registry.resolve(request.id, 'deny');
    context.signal?.addEventListener('abort', onAbort, { once: true });

    const decision = await decided;
    context.signal?.removeEventListener('abort', onAbort);
    await remember(request, decision);
    await quietly(() => services.mirror.remove(request.id));
    if (hasChat) await quietly(() => services.kept.forget(request.id));
    await quietly(() => services.tasks.markApprovalDecision(sessionId, decision));
    typing.start();
    if (decision === 'deny') return 'deny';
    grantOutsideAccess(call, descriptor);
    return 'allow';
  };
}
