// The waiting approval of one conversation, answered through the approval flow.
import { type ToolApprovals, useApprovalStore } from '../permissions/approvals';
import { ApprovalPrompt } from './ApprovalPrompt';

export function ConversationApproval({
  conversationId,
  approvals,
  replyRunning,
}: {
  conversationId: string;
  approvals: ToolApprovals;
  replyRunning?: boolean;
}) {
  const pending = useApprovalStore((state) => state.pendingByConversation[conversationId]);
  if (!pending) return null;
  return (
    <ApprovalPrompt
      key={pending.requestId}
      approval={pending}
      onDecide={(decision) => void approvals.resolve(pending.requestId, decision)}
      replyRunning={replyRunning}
    />
  );
}
