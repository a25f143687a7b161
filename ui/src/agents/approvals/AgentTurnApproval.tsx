// The permission card of a conversation whose agent turn waits for an approval, asked in the
// window or in the chat the turn came from; either answer settles it.
import { type ApprovalDecision, ApprovalPrompt } from '../../tools';
import { askedBy, useBotApprovals, windowAnswerServices } from './ChatApprovals';
import { answerBotApprovalFromCard } from './outside-answers';

export function AgentTurnApproval({
  conversationId,
  replyRunning,
}: {
  conversationId: string;
  replyRunning?: boolean;
}) {
  // Newest first: the card asks about the oldest.
  const request = useBotApprovals()
    .filter((candidate) => candidate.conversationId === conversationId)
    .at(-1);
  if (!request) return null;
  const answer = (decision: ApprovalDecision) => {
    const services = windowAnswerServices();
    if (services) void answerBotApprovalFromCard(services, request.id, decision);
  };
  return (
    <div className="agent-turn-approval" data-code={request.code}>
      {request.chatId && (
        <p className="agent-turn-approval__asker">{`${askedBy(request)} · code ${request.code}`}</p>
      )}
      <ApprovalPrompt
        key={request.id}
        approval={request}
        onDecide={answer}
        replyRunning={replyRunning}
      />
    </div>
  );
}
