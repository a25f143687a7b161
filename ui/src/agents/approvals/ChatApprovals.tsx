// The agent's waiting approvals (asked in a chat or in the window), answerable here as well.
import { useSyncExternalStore } from 'react';
import { type ApprovalDecision, sessionApprovals, windowToolLayer } from '../../tools';
import { answerBotApproval, type OutsideAnswerServices } from './outside-answers';
import type { PendingBotApproval } from './registry';
import { botApprovals } from './window-approvals';

// One list per change, so that React sees the same snapshot until the registry changes.
let snapshot: PendingBotApproval[] = botApprovals.list();
botApprovals.subscribe(() => {
  snapshot = botApprovals.list();
});
const subscribe = (listener: () => void) => botApprovals.subscribe(listener);

/** The waiting chat approvals, newest first. */
export function useBotApprovals(): PendingBotApproval[] {
  return useSyncExternalStore(subscribe, () => snapshot);
}

/** What a window answer needs; null before the tool layer is set up. */
export function windowAnswerServices(): OutsideAnswerServices | null {
  const rules = windowToolLayer()?.check.rules;
  return rules ? { registry: botApprovals, rules, grants: sessionApprovals } : null;
}

/** Who asked: the chat sender and chat, or the window's user. */
export function askedBy(request: PendingBotApproval): string {
  return request.chatId ? `${request.senderName} asked in ${request.chatId}` : 'Asked in this app';
}

export function ChatApprovals(props: { botId: string }) {
  const waiting = useBotApprovals().filter((request) => request.botId === props.botId);
  if (waiting.length === 0) return null;
  const answer = (id: string, decision: ApprovalDecision) => {
    const services = windowAnswerServices();
    if (services) answerBotApproval(services, id, decision);
  };
  return (
    <ul className="chat-approvals">
      {waiting.map((request) => (
        <li key={request.id} className="chat-approvals__request" data-code={request.code}>
          <strong>{request.descriptor.title}</strong>
          <span className="chat-approvals__code">{request.code}</span>
          <p>{askedBy(request)}</p>
          {request.descriptor.detail && <code>{request.descriptor.detail}</code>}
          <button type="button" onClick={() => answer(request.id, 'allow')}>
            {request.descriptor.allowLabel}
          </button>
          <button type="button" onClick={() => answer(request.id, 'allow_session')}>
            {request.descriptor.rememberLabel}
          </button>
          <button type="button" onClick={() => answer(request.id, 'deny')}>
            {request.descriptor.denyLabel}
          </button>
        </li>
      ))}
    </ul>
  );
}
