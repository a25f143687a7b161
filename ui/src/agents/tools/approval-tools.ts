// The approval tools of a chat: the agent approvals waiting in the chat-approval registry and the
// requests waiting in the window's conversations, listed and answered. A calling turn sees only
// its own session's requests, and of an agent's only those of its own sender.
import {
  type ApprovalDecision,
  type BuiltinToolRegistration,
  conversationOwner,
  type JsonObject,
  type PermissionRuleStore,
  saveBypassAllRule,
  type SessionApprovals,
  TOOL,
  type ToolApprovals,
  type ToolCall,
  type ToolCallResult,
  type ToolExecutionContext,
  useApprovalStore,
} from '../../tools';
import type { BotApprovalRegistry, PendingBotApproval } from '../approvals/registry';

export interface ApprovalToolServices {
  registry: BotApprovalRegistry;
  approvals: ToolApprovals;
  rules: PermissionRuleStore;
  grants: SessionApprovals;
}

const DECISIONS = ['allow', 'allow_session', 'always_allow', 'bypass_all', 'deny'] as const;
type Decision = (typeof DECISIONS)[number];

const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const textOf = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
const answer = (call: ToolCall, content: string, isError = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
});

/** Whether the calling turn may see the agent approval. */
function visibleToCaller(request: PendingBotApproval, context: ToolExecutionContext): boolean {
  if (context.sessionId && request.sessionId !== context.sessionId) return false;
  return !context.requesterId || request.senderId === context.requesterId;
}

function listed(services: ApprovalToolServices, input: JsonObject, context: ToolExecutionContext): JsonObject[] {
  const agentRequests = services.registry
    .list()
    .filter((request) => visibleToCaller(request, context))
    .map((request) => ({
      request_id: request.id,
      source: 'bot',
      code: request.code,
      bot_id: request.botId,
      session_id: request.sessionId,
      conversation_id: request.conversationId,
      sender_id: request.senderId,
      sender_name: request.senderName,
      channel_id: request.channelId,
      chat_id: request.chatId,
      tool_name: request.toolCall.name,
      title: request.descriptor.title,
      description: request.descriptor.description,
      detail: request.descriptor.detail,
    }));
  const windowRequests = Object.values(useApprovalStore.getState().pendingByConversation)
    .filter((pending) => !context.sessionId || pending.sessionId === context.sessionId)
    .map((pending) => ({
      request_id: pending.requestId,
      source: 'conversation',
      bot_id: pending.owner.type === 'bot' ? pending.owner.id : null,
      session_id: pending.sessionId ?? null,
      conversation_id: pending.conversationId,
      tool_name: pending.toolCall.name,
      title: pending.descriptor.title,
      description: pending.descriptor.description,
      detail: pending.descriptor.detail,
    }));
  const source = textOf(input.source);
  const botId = textOf(input.bot_id);
  const sessionId = textOf(input.session_id);
  return [...agentRequests, ...windowRequests].filter(
    (request) =>
      (!source || request.source === source) &&
      (!botId || request.bot_id === botId) &&
      (!sessionId || request.session_id === sessionId),
  );
}

/** Answers an agent approval the way its decision asks; how many requests it resolved. */
async function answerAgentRequest(
  services: ApprovalToolServices,
  request: PendingBotApproval,
  decision: Decision,
): Promise<number> {
  const { ruleKey, risk } = request.descriptor;
  const owner = request.conversationId
    ? conversationOwner(request.conversationId)
    : { type: 'bot' as const, id: request.botId, label: `Agent ${request.botId}` };
  if (decision === 'always_allow') await services.rules.saveAllowRule(owner, ruleKey);
  if (decision === 'bypass_all') await saveBypassAllRule(services.rules, owner);
  if (decision === 'allow_session') {
    services.grants.grant(request.sessionId, request.senderId, ruleKey, risk);
    return services.registry.resolveForSession({
      sessionId: request.sessionId,
      senderId: request.senderId,
      ruleKey,
      risk,
      decision: 'allow',
    }).length;
  }
  services.registry.resolve(request.id, decision === 'deny' ? 'deny' : 'allow');
  return 1;
}

async function respond(
  services: ApprovalToolServices,
  call: ToolCall,
  context: ToolExecutionContext,
): Promise<ToolCallResult> {
  const requestId = textOf(call.input.request_id);
  const decision = DECISIONS.find((candidate) => candidate === call.input.decision);
  if (!requestId || !decision) {
    return answer(
      call,
      'respond_pending_approval requires request_id and decision=allow|allow_session|always_allow|bypass_all|deny.',
      true,
    );
  }
  const notFound = answer(call, `Pending approval ${requestId} not found.`, true);
  const agentRequest = services.registry.getById(requestId);
  if (agentRequest) {
    if (!visibleToCaller(agentRequest, context)) return notFound;
    const resolved = await answerAgentRequest(services, agentRequest, decision);
    return answer(
      call,
      pretty({
        request_id: requestId,
        source: 'bot',
        decision,
        bot_id: agentRequest.botId,
        session_id: agentRequest.sessionId,
        tool_name: agentRequest.toolCall.name,
        resolved_count: resolved,
      }),
    );
  }
  const pending = services.approvals.find(requestId);
  if (!pending || (context.sessionId && pending.sessionId !== context.sessionId)) return notFound;
  if (!(await services.approvals.resolve(requestId, decision as ApprovalDecision))) {
    return answer(call, `Pending approval ${requestId} could not be resolved.`, true);
  }
  return answer(
    call,
    pretty({
      request_id: requestId,
      source: 'conversation',
      decision,
      session_id: pending.sessionId ?? null,
      tool_name: pending.toolCall.name,
      resolved_count: 1,
    }),
  );
}

/** `list_pending_approvals` and `respond_pending_approval` over the given registries. */
export function approvalTools(services: ApprovalToolServices): BuiltinToolRegistration[] {
  return [
    {
      name: TOOL.list_pending_approvals,
      definition: {
        name: TOOL.list_pending_approvals,
        description: 'List the tool approvals waiting for an answer.',
        input_schema: {
          type: 'object',
          properties: {
            source: { type: 'string', enum: ['bot', 'conversation'] },
            bot_id: { type: 'string' },
            session_id: { type: 'string' },
          },
        },
      },
      execute: async (call, context) => {
        const requests = listed(services, call.input, context);
        if (requests.length === 0) return answer(call, 'No approvals are currently pending.');
        return answer(call, pretty(requests));
      },
    },
    {
      name: TOOL.respond_pending_approval,
      definition: {
        name: TOOL.respond_pending_approval,
        description: 'Answer a waiting tool approval.',
        input_schema: {
          type: 'object',
          properties: {
            request_id: { type: 'string' },
            decision: { type: 'string', enum: [...DECISIONS] },
          },
          required: ['request_id', 'decision'],
        },
      },
      execute: (call, context) => respond(services, call, context),
    },
  ];
}
