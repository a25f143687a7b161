// Answers to agent approvals given in the window or from the local MCP server's clients: the
// conversation's own permission card, the window's list of waiting agent approvals and MCP tools.
import {
  type ApprovalDecision,
  conversationOwner,
  type PermissionRuleStore,
  saveBypassAllRule,
  type SessionApprovals,
} from '../../tools';
import type { BotApprovalRegistry, PendingBotApproval } from './registry';

export interface OutsideAnswerServices {
  registry: BotApprovalRegistry;
  rules: PermissionRuleStore;
  grants: SessionApprovals;
}

/** Saves the rule, bypass or session grant a decision asks for, on the conversation else the agent. */
async function rememberDecision(
  services: OutsideAnswerServices,
  request: PendingBotApproval,
  decision: ApprovalDecision,
): Promise<void> {
  const { ruleKey, risk } = request.descriptor;
  const owner = request.conversationId
    ? conversationOwner(request.conversationId)
    : { type: 'bot' as const, id: request.botId, label: 'this agent' };
  try {
    if (decision === 'always_allow') await services.rules.saveAllowRule(owner, ruleKey);
    if (decision === 'bypass_all') await saveBypassAllRule(services.rules, owner);
  } catch {
    // The request is still answered; only the remembered choice is lost.
  }
  if (decision === 'allow_session') services.grants.grant(request.sessionId, request.senderId, ruleKey, risk);
}

const finishedWith = (decision: ApprovalDecision) => (decision === 'deny' ? 'deny' : 'allow');

/**
 * From the window's list or an MCP client: "allow_session" also finishes every request of the
 * same session, sender and kind. False when the registry has no request with that id.
 */
export function answerBotApproval(
  services: OutsideAnswerServices,
  requestId: string,
  decision: ApprovalDecision,
): boolean {
  const request = services.registry.getById(requestId);
  if (!request) return false;
  void (async () => {
    await rememberDecision(services, request, decision);
    if (decision !== 'allow_session') {
      services.registry.resolve(requestId, finishedWith(decision));
      return;
    }
    const { ruleKey, risk } = request.descriptor;
    services.registry.resolveForSession({
      sessionId: request.sessionId,
      senderId: request.senderId,
      ruleKey,
      risk,
      decision: 'allow',
    });
  })();
  return true;
}

/** From the conversation's own permission card: the request alone is finished. */
export async function answerBotApprovalFromCard(
  services: OutsideAnswerServices,
  requestId: string,
  decision: ApprovalDecision,
): Promise<boolean> {
  const request = services.registry.getById(requestId);
  if (!request) return false;
  await rememberDecision(services, request, decision);
  return services.registry.resolve(requestId, finishedWith(decision)) !== null;
}
