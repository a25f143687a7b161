// The deep links the root acts on: which links name a catalogue entry, and which links reach the
// handler from the launch's current list and from later launches.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { catalogEntryOfLink, DEEP_LINK_EVENT, watchDeepLinks } from '../../src/app/deep-links';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

describe('catalogue entry links', () => {
  it.each([
    ['vesktarn://extensions/catalog/notes-helper', 'notes-helper'],
    ['vesktarn://Extensions/CATALOG/notes-helper', 'notes-helper'],
    ['vesktarn://extensions/catalog/%20team%2Fnotes%20', 'team/notes'],
    ['vesktarn://extensions/catalog/', null],
    ['vesktarn://extensions/catalog/%20', null],
    ['vesktarn://extensions/catalog/a/b', null],
    ['vesktarn://extensions/list/notes', null],
    ['vesktarn://auth/callback?code=1', null],
    ['vesktarn://extensions/catalog/%E0%A4%A', null],
    ['not a link', null],
  ])('%s names %s', (link, entryId) => {
    expect(catalogEntryOfLink(link)).toBe(entryId);
  });
});

describe('watching deep links', () => {
  let backend: FakeBridge;
  let current: string[] | null;
  let received: string[];
  let stop: () => void;
  const settle = async () => {
    for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  };

  beforeEach(async () => {
    backend = installFakeBridge();
    current = ['vesktarn://extensions/catalog/first'];
    backend.commands.set('plugin:deep-link|get_current', () => current);
    received = [];
    stop = watchDeepLinks((link) => received.push(link));
    await settle();
  });

  afterEach(() => {
    stop();
    backend.uninstall();
    vi.restoreAllMocks();
  });

  it('acts on each link of the current list once, re-reading it when the window gains focus', async () => {
    expect(received).toEqual(['vesktarn://extensions/catalog/first']);
    current = ['vesktarn://extensions/catalog/first', 'vesktarn://extensions/catalog/second'];
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(received).toEqual(['vesktarn://extensions/catalog/first', 'vesktarn://extensions/catalog/second']);
  });

  it('acts on every link that arrives, the same one again included, until stopped', async () => {
    backend.emit(DEEP_LINK_EVENT, ['vesktarn://extensions/catalog/first']);
    backend.emit(DEEP_LINK_EVENT, ['vesktarn://extensions/catalog/first']);
    expect(received).toEqual(Array(3).fill('vesktarn://extensions/catalog/first'));
    stop();
    expect(backend.listenerCount(DEEP_LINK_EVENT)).toBe(0);
    backend.emit(DEEP_LINK_EVENT, ['vesktarn://extensions/catalog/later']);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(received).toHaveLength(3);
  });
});
