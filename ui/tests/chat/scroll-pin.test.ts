import { describe, expect, it } from 'vitest';
import { pinnedAfterScroll } from '../../src/chat/scroll-pin';

const at = (scrollTop: number, scrollHeight = 2000, clientHeight = 500) => ({
  scrollTop,
  scrollHeight,
  clientHeight,
});

describe('following the newest content', () => {
  it.each([
    { name: 'at the bottom', wasPinned: false, previousTop: 1500, now: at(1500), pinned: true },
    { name: 'near the bottom', wasPinned: false, previousTop: 0, now: at(1450), pinned: true },
    { name: 'scrolled up', wasPinned: true, previousTop: 1500, now: at(900), pinned: false },
    // Content grew under a pinned list before its scroll event arrived: the bottom moved away.
    { name: 'outgrown', wasPinned: true, previousTop: 1000, now: at(1500, 3000), pinned: true },
    { name: 'scrolled down, far', wasPinned: false, previousTop: 200, now: at(600), pinned: false },
  ])('$name → $pinned', ({ wasPinned, previousTop, now, pinned }) => {
    expect(pinnedAfterScroll(wasPinned, previousTop, now)).toBe(pinned);
  });
});
