import { describe, expect, it } from 'vitest';
import { assignmentRows, providerRemovalIds } from '../../src/model-assignments/assignment-rows';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import type { ModelAssignments } from '../../src/models/tasks/model-assignments';
import { provider } from '../agent/loop-harness';

const cheap: ProviderConfig = { ...provider, id: 'cheap', name: 'Cheap' };
const rowOf = (rows: ReturnType<typeof assignmentRows>, id: string) =>
  rows.find((row) => row.id === id)!;

describe('the rows of the assignments page', () => {
  it('lists the six built-in assignments in order with their picker texts', () => {
    const rows = assignmentRows({
      assignments: { conversation_title: { providerId: 'cheap', model: 'mini' } },
      providers: [provider, cheap],
      removedIds: [],
      pulseEnabled: true,
    });
    expect(rows.map((row) => [row.id, row.pickerText, row.notice])).toEqual([
      ['memory', 'Use the active chat model', null],
      ['context_scout', 'Use the active chat model', null],
      ['context_summary', 'Use the active chat model', null],
      ['conversation_title', 'mini', null],
      ['side_reply', 'Use the active chat model', null],
      ['pulse', 'Choose Davir model', null],
    ]);
  });

  it('locks the Davir picker while Davir is off, even when a model is assigned', () => {
    const row = rowOf(
      assignmentRows({
        assignments: { pulse: { providerId: 'cheap', model: 'mini' } },
        providers: [cheap],
        removedIds: [],
        pulseEnabled: false,
      }),
      'pulse',
    );
    expect(row.locked).toBe(true);
    expect(row.pickerText).toBe('Turn on Davir in General Settings to set a model');
  });

  it.each([
    ['a stored assignment whose provider is gone', ['p1'], []],
    [
      'an assignment just pruned because its provider was removed',
      ['p1', 'cheap'],
      ['context_summary'],
    ],
  ])('shows the unavailable notice for %s', (_case, providerIds, removedIds) => {
    const providers = [provider, cheap].filter((entry) => providerIds.includes(entry.id));
    const assignments: ModelAssignments = removedIds.length
      ? {}
      : { context_summary: { providerId: 'cheap', model: 'mini' } };
    const row = rowOf(
      assignmentRows({ assignments, providers, removedIds, pulseEnabled: true }),
      'context_summary',
    );
    expect(row.notice).toBe('Assigned provider is unavailable');
  });
});

describe('the assignments a provider removal cleared', () => {
  it.each([
    ['a provider removal', { providerId: 'cheap', assignmentIds: ['memory', 7] }, ['memory']],
    ['a plain change', { assignmentId: 'memory' }, []],
    ['a pruning without a provider', { assignmentIds: ['memory'] }, []],
    ['no detail', null, []],
  ])('reads %s', (_case, detail, ids) => {
    expect(providerRemovalIds(detail)).toEqual(ids);
  });
});
