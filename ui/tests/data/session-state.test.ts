// The stored session state: reading old forms and keeping the activity list short.
import { describe, expect, it } from 'vitest';
import {
  emptySessionState,
  normalizeSessionState,
  serializeSessionState,
  type SessionActivity,
  withActivity,
} from '../../src/data/session-state';

describe('the memory list of older states', () => {
  it.each([
    ['legacyDurableMemory', { legacyDurableMemory: ['kept', 3] }],
    ['durableMemory', { durableMemory: ['kept', 3] }],
    ['both, the newer name first', { legacyDurableMemory: ['kept'], durableMemory: ['older'] }],
  ])('is read from %s and never written back', (_case, stored) => {
    const state = normalizeSessionState(JSON.stringify(stored));
    expect(state.legacyDurableMemory).toEqual(['kept']);
    const written = JSON.parse(serializeSessionState(state)) as Record<string, unknown>;
    expect(written).not.toHaveProperty('legacyDurableMemory');
    expect(written).not.toHaveProperty('durableMemory');
  });
});

describe('the activity list', () => {
  const activity = (id: string): SessionActivity => ({
    id,
    kind: 'command',
    commandName: 'compact',
    title: id,
    detail: null,
    status: 'completed',
    tone: 'conversation',
    createdAt: '2024-01-01T00:00:00.000Z',
  });

  it('drops the oldest entry when a 26th is appended', () => {
    let state = emptySessionState();
    for (let index = 1; index <= 26; index += 1) state = withActivity(state, activity(`a${index}`));
    expect(state.activity).toHaveLength(25);
    expect(state.activity[0]?.id).toBe('a2');
    expect(state.activity.at(-1)?.id).toBe('a26');
  });
});
