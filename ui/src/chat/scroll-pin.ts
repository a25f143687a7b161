// Whether the message list follows the newest content. Only the reader unpins it, by scrolling
// up: content that grows, or a list that shrinks, moves the bottom but never the scroll position.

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
