// What the agents screen shows of an agent's conversations: the approvals waiting in them and the
// conversation it worked in last.
import type { Conversation } from '../data/conversations';
import type { PendingApproval } from '../tools';

export interface AgentActivity {
  /** Newest first. */
  approvals: PendingApproval[];
  latestConversationId: string | null;
}

/**
 * The window approvals asked on the agent's behalf or in one of its conversations, and its latest
 * conversation.
 */
export function agentActivity(
  botId: string,
  conversations: readonly Conversation[],
  pendingByConversation: Readonly<Record<string, PendingApproval>>,
): AgentActivity {
  const own = conversations
    .filter((conversation) => conversation.botId === botId)
    .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
  const ids = new Set(own.map((conversation) => conversation.id));
  const approvals = Object.values(pendingByConversation)
    .filter(
      (pending) =>
        (pending.owner.type === 'bot' && pending.owner.id === botId) ||
        ids.has(pending.conversationId),
    )
    .sort((a, b) => b.createdAt - a.createdAt);
  return { approvals, latestConversationId: own[0]?.id ?? null };
}
