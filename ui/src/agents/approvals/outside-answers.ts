// Answers to agent approvals given outside the chat: the window's list of waiting agent
// approvals and the local MCP server's clients.
import type { PermissionRuleStore } from '../../tools/permissions/rule-store';
import { saveBypassAllRule } from '../../tools/permissions/rule-store';
import type { SessionApprovals } from '../../tools/permissions/session-approvals';
import { conversationOwner } from '../../tools/permissions/window-permission';
import type { ApprovalDecision } from '../../tools/permissions/approvals';
import type { BotApprovalRegistry } from './registry';

/** False when the registry has no request with that id. */
export function answerBotApproval(
  services: { registry: BotApprovalRegistry; rules: PermissionRuleStore; grants: SessionApprovals },
  requestId: string,
  decision: ApprovalDecision,
): boolean {
  const request = services.registry.getById(requestId);
  if (!request) return false;
  const { ruleKey, risk } = request.descriptor;
  const owner = request.conversationId
    ? conversationOwner(request.conversationId)
    : { type: 'bot' as const, id: request.botId, label: 'this agent' };
  void (async () => {
    try {
      if (decision === 'always_allow') await services.rules.saveAllowRule(owner, ruleKey);
      if (decision === 'bypass_all') await saveBypassAllRule(services.rules, owner);
    } catch {
      // The request is still answered; only the remembered choice is lost.
    }
    if (decision === 'allow_session') {
      services.grants.grant(request.sessionId, request.senderId, ruleKey, risk);
      services.registry.resolveForSession({
        sessionId: request.sessionId,
        senderId: request.senderId,
        ruleKey,
        risk,
        decision: 'allow',
      });
      return;
    }
    services.registry.resolve(requestId, decision === 'deny' ? 'deny' : 'allow');
  })();
  return true;
}
