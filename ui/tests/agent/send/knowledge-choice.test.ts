// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { KnowledgeScope } from '../../../src/agent/send/knowledge-choice';
import {
  chooseKnowledgeSources,
  type KnowledgeChoiceDeps,
  type ScopedKnowledgeProvider,
  type SourcePick,
} from '../../../src/agent/send/knowledge-choice';

const provider = (id: string, scopes: KnowledgeScope[], allowChat = true): ScopedKnowledgeProvider => ({
  id,
  label: `Provider ${id}`,
  extensionId: `ext.${id}`,
  allowChat,
  listScopes: async () => scopes,
});

function deps(remembered: Record<string, string[]>, pick: SourcePick | null) {
  const remember = vi.fn(async () => undefined);
  const ask = vi.fn(async () => pick);
  const value: KnowledgeChoiceDeps = { remembered: async () => remembered, ask, remember };
  return { value, ask, remember };
}

describe('choosing knowledge sources before a send', () => {
  it('uses the chat’s remembered sources without asking', async () => {
    const { value, ask } = deps({ a: ['one', 'gone'] }, null);
    const outcome = await chooseKnowledgeSources(value, [provider('a', [{ id: 'one', label: 'One' }, { id: 'two', label: 'Two' }])], 'c1');
    expect(ask).not.toHaveBeenCalled();
    expect(outcome).toEqual({
      kind: 'chosen',
      selectedScopes: { a: ['one'] },
      sources: [{ sourceId: 'one', label: 'One', providerLabel: 'Provider a', extensionId: 'ext.a' }],
    });
  });

  it('asks for the rest, remembers a chat grant only where the provider allows it, and ignores unknown picks', async () => {
    const { value, remember } = deps({}, { chosen: { a: ['one', 'forged'], b: ['x'] }, remember: true });
    const outcome = await chooseKnowledgeSources(
      value,
      [provider('a', [{ id: 'one', label: 'One' }]), provider('b', [{ id: 'x', label: 'X' }], false)],
      'c1',
    );
    expect(outcome).toMatchObject({ kind: 'chosen', selectedScopes: { a: ['one'], b: ['x'] } });
    expect(remember).toHaveBeenCalledWith('c1', { a: ['one'] });
  });

  it.each([
    ['the user declines', [{ id: 'one', label: 'One' }], null],
    ['nothing can be chosen', [{ id: 'off', label: 'Off', disabled: true }, { id: 'na', label: 'NA', unavailable: true }], null],
    ['the user picks nothing', [{ id: 'one', label: 'One' }], { chosen: {}, remember: true }],
  ] as [string, KnowledgeScope[], SourcePick | null][])('refuses when %s', async (_label, scopes, pick) => {
    const { value, remember } = deps({}, pick);
    expect(await chooseKnowledgeSources(value, [provider('a', scopes)], 'c1')).toEqual({
      kind: 'refused',
      message: 'Choose a knowledge source before sending.',
    });
    expect(remember).not.toHaveBeenCalled();
  });
});
