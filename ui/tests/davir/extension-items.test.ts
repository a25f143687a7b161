// Extension items in Davir: with no extensions there is nothing to show and nothing stored; an
// item's dismissal lasts until it changes, a snooze for a day.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  contributedExtensionItems,
  dismissExtensionItem,
  EXTENSION_ACTIONS_KEY,
  nextReshowDelay,
  snoozeExtensionItem,
  visibleExtensionItems,
} from '../../src/davir/extension-items';

const NOW = new Date('2026-05-10T09:00:00.000Z');
const later = (hours: number) => new Date(NOW.getTime() + hours * 3_600_000);

beforeEach(() => localStorage.clear());

describe('extension items', () => {
  it('with no extensions installed none show and no state is written', () => {
    expect(contributedExtensionItems()).toEqual([]);
    expect(visibleExtensionItems(contributedExtensionItems(), NOW)).toEqual([]);
    expect(localStorage.getItem(EXTENSION_ACTIONS_KEY)).toBeNull();
    expect(nextReshowDelay(NOW)).toBeNull();
  });

  it('a dismissed item returns once it is updated; a snoozed one after a day', () => {
    const item = { id: 'ext:a', updatedAt: NOW.toISOString(), title: 'A' };
    const other = { id: 'ext:b', updatedAt: NOW.toISOString(), title: 'B' };
    dismissExtensionItem(item.id, later(1));
    snoozeExtensionItem(other.id, NOW);
    expect(visibleExtensionItems([item, other], later(2))).toEqual([]);
    expect(nextReshowDelay(later(2))).toBe(22 * 3_600_000);
    const updated = { ...item, updatedAt: later(3).toISOString() };
    expect(visibleExtensionItems([updated, other], later(25))).toEqual([updated, other]);
    // Both states have stopped hiding anything, so they are dropped.
    expect(JSON.parse(localStorage.getItem(EXTENSION_ACTIONS_KEY)!)).toEqual({});
  });
});
