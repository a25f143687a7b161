// What the user does to a conversation's turn besides sending: answering a permission request,
// stopping the turn and completing its session's plan.
import { errorMessage } from '../../lib/backend';
import type { ApprovalDecision } from '../../tools';
import { closeClarifications } from './clarification-requests';
import { showCancelled } from './conversation-views';
import type { TurnStore } from './turn-store';

export const FORCE_COMPLETE_FAILED = 'Could not force complete the plan.';

/** Answers a waiting permission request; its turn streams on. */
export async function resolvePermissionRequest(
  store: TurnStore,
  requestId: string,
  decision: ApprovalDecision,
): Promise<boolean> {
  const { approvals } = store.services;
  const pending = approvals.find(requestId);
  const answered = await approvals.resolve(requestId, decision);
  if (answered && pending) {
    store.patch(pending.conversationId, (view) =>
      view.assistantState === 'awaiting_permission' ? { assistantState: 'streaming' } : {},
    );
  }
  return answered;
}

/** Aborts the running turn, denies its waiting request and closes its question sets. */
export function cancelTurn(store: TurnStore, conversationId: string): void {
  const { approvals } = store.services;
  const running = store.viewOf(conversationId).abortController;
  running?.abort();
  const pending = approvals.pendingFor(conversationId);
  if (pending) void approvals.resolve(pending.requestId, 'deny');
  closeClarifications(store.clarifications, conversationId);
  store.patch(conversationId, showCancelled(running !== null));
}

/** Marks every task of the conversation's session completed, on screen first. */
export async function completeSessionTasks(store: TurnStore, conversationId: string): Promise<void> {
  const { services } = store;
  const sessionId = store.viewOf(conversationId).sessionId ?? conversationId;
  const before = services.tasksOf(sessionId);
  const completed = before.map((task) => ({
    ...task,
    status: 'completed' as const,
    detail: null,
  }));
  services.showTasks(sessionId, completed);
  try {
    await services.writeTasks(sessionId, completed);
  } catch (error) {
    services.showTasks(sessionId, before);
    store.patch(conversationId, () => ({
      error: errorMessage(error).trim() || FORCE_COMPLETE_FAILED,
    }));
  }
}
