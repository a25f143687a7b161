import { describe, expect, it } from 'vitest';
import { listSubject, pinnedAfterScroll, repinsOn } from '../../src/chat/scroll-pin';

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

describe('going back to the newest content', () => {
  const prompt = (id: string) => ({ id, role: 'user' });
  const answer = (id: string) => ({ id, role: 'assistant' });
  const chat = [prompt('u1'), answer('a1')];

  it.each([
    { name: 'a prompt was sent', now: listSubject('c1', [...chat, prompt('u2'), answer('a2')]) },
    { name: 'another chat opened', now: listSubject('c2', chat) },
    { name: 'another chat opened, still empty', now: listSubject('c2', []) },
  ])('when $name', ({ now }) => {
    expect(repinsOn(listSubject('c1', chat), now)).toBe(true);
  });

  it.each([
    { name: 'the answer grows', now: listSubject('c1', [prompt('u1'), answer('a1 longer')]) },
    { name: 'an empty answer was taken away', now: listSubject('c1', [prompt('u1')]) },
    { name: 'the chat was cleared', now: listSubject('c1', []) },
  ])('not when $name', ({ now }) => {
    expect(repinsOn(listSubject('c1', chat), now)).toBe(false);
  });

  it('takes the newest prompt, not the newest message', () => {
    expect(listSubject('c1', [prompt('u1'), answer('a1'), prompt('u2'), answer('a2')])).toEqual({
      conversationId: 'c1',
      newestPromptId: 'u2',
    });
  });
});
