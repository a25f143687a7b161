import { describe, expect, it } from 'vitest';
import { assignmentRows, providerRemovalIds } from '../../src/model-assignments/assignment-rows';
import {
  lookupMemoryModel,
  NO_MEMORY_MODEL,
  resolveMemoryModel,
} from '../../src/model-assignments/memory-model';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import type {
  AssignmentSettings,
  ModelAssignments,
} from '../../src/models/tasks/model-assignments';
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

describe('the model of the memory tasks', () => {
  const assigned = { memory: { providerId: 'cheap', model: 'mini' } };

  it.each([
    ['the assignment', assigned, {}, ['cheap', 'mini', 'assignment', true]],
    [
      'the conversation without an assignment',
      {},
      { conversation: { providerId: 'p1', model: 'chat' } },
      ['p1', 'chat', 'fallback', false],
    ],
    [
      'the session last used without a conversation model',
      {},
      { lastUsed: { providerId: 'cheap', model: 'last' } },
      ['cheap', 'last', 'fallback', false],
    ],
    [
      'the fallback without any other',
      {},
      { fallbackProvider: provider, fallbackModel: 'fb' },
      ['p1', 'fb', 'fallback', false],
    ],
  ])('runs on %s', (_case, assignments, inputs, [providerId, model, source, configured]) => {
    const resolved = resolveMemoryModel(assignments, { providers: [provider, cheap], ...inputs });
    expect([
      resolved.providerConfig.id,
      resolved.model,
      resolved.assignmentSource,
      resolved.assignmentConfigured,
    ]).toEqual([providerId, model, source, configured]);
    expect(resolved.assignmentId).toBe('memory');
  });

  it('falls back to the fallback provider and model when the assigned provider is gone', () => {
    const resolved = resolveMemoryModel(assigned, {
      providers: [provider],
      conversation: { providerId: 'p1', model: 'chat' },
      fallbackProvider: provider,
      fallbackModel: 'fb',
    });
    expect(resolved).toMatchObject({
      providerConfig: { id: 'p1' },
      model: 'fb',
      assignmentSource: 'fallback',
      assignmentConfigured: true,
      unavailableReason: 'Assigned provider is unavailable',
    });
  });

  it.each([
    ['nothing to choose from', {}, { providers: [provider] }],
    ['a gone provider and no fallback record', assigned, { providers: [provider] }],
  ])('fails clearly with %s', (_case, assignments, inputs) => {
    expect(() => resolveMemoryModel(assignments, inputs)).toThrow(NO_MEMORY_MODEL);
    expect(NO_MEMORY_MODEL).toBe('Choose a provider and model before reconciling memory.');
  });

  it('reads the stored assignments, the older memory setting included', async () => {
    const values = new Map<string, unknown>([
      ['memory_model_override', { providerId: 'cheap', model: 'mini' }],
    ]);
    const settings: AssignmentSettings = {
      get: async (key) => values.get(key) ?? null,
      set: async (key, value) => void values.set(key, value),
    };
    const resolved = await lookupMemoryModel(settings, { providers: [provider, cheap] });
    expect([resolved.providerConfig.id, resolved.model]).toEqual(['cheap', 'mini']);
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
