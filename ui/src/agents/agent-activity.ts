// What the agents screen shows of an agent's conversations: the approvals waiting for it and the
// conversation it worked in last.
import type { Conversation } from '../data/conversations';
import type { PendingApproval } from '../tools';
import type { PendingBotApproval } from './approvals/registry';

/** A request that waits for an answer, in the conversation it was asked in (if any). */
export interface WaitingApproval {
  conversationId: string | null;
  createdAt: number;
}

export interface AgentActivity {
  /** Newest first. */
  approvals: WaitingApproval[];
  latestConversationId: string | null;
}

/**
 * The window approvals asked on the agent's behalf or in one of its conversations, the agent's
 * requests in the approval registry of its turns, and its latest conversation.
 */
export function agentActivity(
  botId: string,
  conversations: readonly Conversation[],
  pendingByConversation: Readonly<Record<string, PendingApproval>>,
  turnRequests: readonly Pick<PendingBotApproval, 'botId' | 'conversationId' | 'createdAt'>[] = [],
): AgentActivity {
  const own = conversations
    .filter((conversation) => conversation.botId === botId)
    .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
  const ids = new Set(own.map((conversation) => conversation.id));
  const windowApprovals = Object.values(pendingByConversation).filter(
    (pending) =>
      (pending.owner.type === 'bot' && pending.owner.id === botId) ||
      ids.has(pending.conversationId),
  );
  const approvals = [...windowApprovals, ...turnRequests.filter((request) => request.botId === botId)]
    .map(({ conversationId, createdAt }) => ({ conversationId, createdAt }))
    .sort((a, b) => b.createdAt - a.createdAt);
  return { approvals, latestConversationId: own[0]?.id ?? null };
}
