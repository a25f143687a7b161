import { describe, expect, it } from 'vitest';
import {
  describeModelAssignment,
  pruneModelAssignments,
  readModelAssignments,
  resolveModelAssignment,
  setModelAssignment,
  type AssignmentSettings,
} from '../../src/models/tasks/model-assignments';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { provider } from '../agent/loop-harness';

function settingsWith(initial: Record<string, unknown>) {
  const values = new Map(Object.entries(initial));
  const writes: [string, unknown][] = [];
  const settings: AssignmentSettings = {
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => {
      writes.push([key, value]);
      values.set(key, value);
    },
  };
  return { settings, values, writes };
}

const other: ProviderConfig = { ...provider, id: 'p2', name: 'Other' };

describe('reading assignments', () => {
  it('reads only vision_analysis as empty without rewriting', async () => {
    const { settings, writes } = settingsWith({
      model_assignments: { vision_analysis: { providerId: 'p1', model: 'v' } },
    });
    expect(await readModelAssignments(settings)).toEqual({});
    expect(writes).toEqual([]);
  });

  it('moves the older memory setting in and writes the cleaned object back', async () => {
    const { settings, writes } = settingsWith({
      model_assignments: {
        vision_analysis: { providerId: 'p1', model: 'v' },
        pulse: { providerId: ' ', model: 'x' },
      },
      memory_model_override: { providerId: 'p1', model: 'mem' },
    });
    const expected = { memory: { providerId: 'p1', model: 'mem' } };
    expect(await readModelAssignments(settings)).toEqual(expected);
    expect(writes).toEqual([['model_assignments', expected]]);
  });

  it('asks for both settings at once, and a stored memory assignment needs no older setting', async () => {
    const asked: string[] = [];
    const answers = new Map<string, (value: unknown) => void>();
    const settings: AssignmentSettings = {
      get: (key) => {
        asked.push(key);
        return new Promise((resolve) => answers.set(key, resolve));
      },
      set: async () => undefined,
    };
    const read = readModelAssignments(settings);
    expect(asked.sort()).toEqual(['memory_model_override', 'model_assignments']);
    answers.get('model_assignments')!({ memory: { providerId: 'p1', model: 'm' } });
    await expect(read).resolves.toEqual({ memory: { providerId: 'p1', model: 'm' } });
  });

  it('keeps the stored object when a failed write-back happens', async () => {
    const { settings } = settingsWith({
      model_assignments: '{"memory":{"providerId":"p1","model":"m"},"vision_analysis":{}}',
    });
    settings.set = async () => {
      throw new Error('locked');
    };
    expect(await readModelAssignments(settings)).toEqual({
      memory: { providerId: 'p1', model: 'm' },
    });
  });
});

describe('changing assignments', () => {
  it('sets and clears memory in both settings and announces it', async () => {
    const { settings, values } = settingsWith({});
    const changes: unknown[] = [];
    await setModelAssignment(settings, ' memory ', { providerId: 'p1', model: 'm' }, (detail) =>
      changes.push(detail),
    );
    expect(values.get('memory_model_override')).toEqual({ providerId: 'p1', model: 'm' });
    await setModelAssignment(settings, 'memory', null, (detail) => changes.push(detail));
    expect(values.get('model_assignments')).toEqual({});
    expect(values.get('memory_model_override')).toBeNull();
    expect(changes).toEqual([{ assignmentId: 'memory' }, { assignmentId: 'memory' }]);
  });

  it('prunes assignments of removed providers', async () => {
    const { settings, values } = settingsWith({
      model_assignments: {
        memory: { providerId: 'gone', model: 'm' },
        pulse: { providerId: 'p1', model: 'd' },
      },
      memory_model_override: { providerId: 'gone', model: 'm' },
    });
    const changes: unknown[] = [];
    expect(await pruneModelAssignments(settings, ['p1'], (detail) => changes.push(detail))).toEqual(
      ['memory'],
    );
    expect(values.get('model_assignments')).toEqual({ pulse: { providerId: 'p1', model: 'd' } });
    expect(values.get('memory_model_override')).toBeNull();
    expect(changes).toEqual([{ assignmentIds: ['memory'] }]);
  });
});

describe('resolving a task model', () => {
  const assignments = {
    pulse: { providerId: 'gone', model: 'd' },
    conversation_title: { providerId: 'p2', model: 'small' },
  };

  it.each([
    [
      'an available assignment',
      'conversation_title',
      { providerConfig: other, model: 'small', source: 'assignment', configured: true },
    ],
    [
      'an assignment whose provider is gone, with a fallback',
      'pulse',
      {
        providerConfig: provider,
        model: 'chat',
        source: 'fallback',
        configured: true,
        unavailableReason: 'Assigned provider is unavailable',
      },
    ],
    [
      'no assignment, with a fallback',
      'side_reply',
      { providerConfig: provider, model: 'chat', source: 'fallback', configured: false },
    ],
  ])('%s', (_, assignmentId, expected) => {
    expect(
      resolveModelAssignment({
        assignmentId,
        assignments,
        providers: [provider, other],
        fallbackProvider: 'p1',
        fallbackModel: ' chat ',
      }),
    ).toEqual(expected);
  });

  it('resolves Davir to nothing without a fallback', () => {
    expect(
      resolveModelAssignment({ assignmentId: 'pulse', assignments, providers: [provider, other] }),
    ).toBeNull();
    expect(
      describeModelAssignment({ assignmentId: 'pulse', assignments, providers: [provider] }),
    ).toMatchObject({
      assignmentLabel: 'Davir',
      providerId: null,
      configured: true,
    });
  });
});
