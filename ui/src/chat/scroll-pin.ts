// Whether the message list follows the newest content. Only the reader unpins it, by scrolling
// up: content that grows, or a list that shrinks, moves the bottom but never the scroll position.
// A new prompt, or another conversation, pins it again.

export const NEAR_BOTTOM_PX = 80;

export interface ScrollPosition {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function pinnedAfterScroll(
  wasPinned: boolean,
  previousTop: number,
  now: ScrollPosition,
): boolean {
  if (now.scrollHeight - now.scrollTop - now.clientHeight < NEAR_BOTTOM_PX) return true;
  if (now.scrollTop < previousTop) return false;
  return wasPinned;
}

/** What the list shows: the conversation and its newest prompt. */
export interface ListSubject {
  conversationId: string;
  newestPromptId: string | undefined;
}

export function listSubject(
  conversationId: string,
  messages: readonly { id: string; role: string }[],
): ListSubject {
  return {
    conversationId,
    newestPromptId: messages.findLast((message) => message.role === 'user')?.id,
  };
}

/** Whether the list goes back to the newest content: a prompt was sent, or the chat changed. */
export function repinsOn(before: ListSubject, now: ListSubject): boolean {
  if (before.conversationId !== now.conversationId) return true;
  return now.newestPromptId !== undefined && now.newestPromptId !== before.newestPromptId;
}
