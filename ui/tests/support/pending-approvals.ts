// Waiting window approvals for tests of what the agents screen shows.
import type { PendingApproval } from '../../src/tools';

/** A waiting shell approval in the conversation, asked for `owner` (a conversation by default). */
export function pendingApproval(
  conversationId: string,
  createdAt: number,
  owner: PendingApproval['owner'] = {
    type: 'conversation',
    id: conversationId,
    label: 'this chat',
  },
): PendingApproval {
  return {
    requestId: `r-${conversationId}-${createdAt}`,
    conversationId,
    owner,
    ruleOwner: { type: 'conversation', id: conversationId, label: 'this chat' },
    toolCall: { id: 'call-1', name: 'shell', input: { command: 'make' } },
    descriptor: {
      ruleKey: 'shell:make',
      title: 'Run a command',
      description: 'make',
      detail: 'make',
      risk: 'medium',
      rememberLabel: 'Allow Same Command',
      allowLabel: 'Allow Once',
      denyLabel: 'Deny',
      chatAnswerAllowed: true,
    },
    createdAt,
  };
}
