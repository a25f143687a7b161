import { describe, expect, it } from 'vitest';
import { createModelRequestStarter } from '../../src/models/tasks/request-tracker';
import {
  insertModelUsageEvent,
  insertToolCallUsageEvents,
} from '../../src/models/tasks/usage-events';
import { done, text, toolCall, usage } from '../support/scripted-adapter';
import { openUsageTestDb } from '../support/usage-db';
import { ok, runLoop } from '../agent/loop-harness';

type LogEntry = [
  level: string,
  target: string,
  event: string,
  context: Record<string, unknown> | undefined,
];

function tracking(db = openUsageTestDb()) {
  const log: LogEntry[] = [];
  let clock = 1000;
  const start = createModelRequestStarter({
    sql: async () => db,
    log: (level, target, event, _message, context) => log.push([level, target, event, context]),
    now: () => (clock += 25),
  });
  return { db, log, start };
}

const row = {
  task: 'context_summary',
  providerId: 'p1',
  providerName: 'Test provider',
  providerType: 'anthropic',
  model: 'test-model',
  assignmentId: 'context_summary',
  assignmentLabel: 'Context Summary',
  assignmentSource: 'assignment' as const,
  assignmentConfigured: true,
  conversationId: 'conv',
  sessionId: 'sess',
  attempt: 2,
  inputTokens: 10.4,
  outputTokens: 4.6,
};

describe('model usage rows', () => {
  it('writes rounded counts, their total and the assignment into the real table', async () => {
    const db = openUsageTestDb();
    expect(await insertModelUsageEvent(db, row, 'id-1', '2026-03-01T12:00:00.000Z')).toBe(true);
    expect(db.rows('model_usage_events')).toEqual([
      {
        id: 'id-1',
        task: 'context_summary',
        provider_id: 'p1',
        provider_name: 'Test provider',
        provider_type: 'anthropic',
        model: 'test-model',
        assignment_id: 'context_summary',
        assignment_label: 'Context Summary',
        assignment_source: 'assignment',
        assignment_configured: 1,
        conversation_id: 'conv',
        session_id: 'sess',
        attempt: 2,
        input_tokens: 10,
        output_tokens: 5,
        total_tokens: 15,
        is_seeded: 0,
        metadata_json: null,
        created_at: '2026-03-01T12:00:00.000Z',
      },
    ]);
  });

  it.each([
    ['a blank model', { model: '  ' }],
    ['zero tokens', { inputTokens: 0, outputTokens: 0 }],
    ['negative counts', { inputTokens: -5, outputTokens: -1 }],
  ])('writes nothing for %s', async (_, change) => {
    const db = openUsageTestDb();
    expect(await insertModelUsageEvent(db, { ...row, ...change })).toBe(false);
    expect(db.rows('model_usage_events')).toEqual([]);
  });

  it('names a blank task "model_request"', async () => {
    const db = openUsageTestDb();
    await insertModelUsageEvent(db, { ...row, task: ' ' });
    expect(db.rows('model_usage_events')[0]?.task).toBe('model_request');
  });
});

describe('the request tracker', () => {
  it('logs start and end once and records every usage it is given', async () => {
    const { db, log, start } = tracking();
    const tracker = start({
      task: 'chat_turn',
      provider: { id: 'p1', name: 'P', type: 'openai' },
      model: 'm',
      attempt: 1,
    });
    await tracker.recordUsage(usage(100, 20));
    await tracker.recordUsage(usage(50, 5));
    tracker.finish('failed', 'late');
    expect(log.map(([level, , event]) => [level, event])).toEqual([
      ['INFO', 'model_request_started'],
      ['INFO', 'model_request_finished'],
    ]);
    expect(log[1]?.[3]).toMatchObject({ outcome: 'completed', durationMs: 25, task: 'chat_turn' });
    expect(db.rows('model_usage_events').map((entry) => entry.total_tokens)).toEqual([120, 55]);
  });

  it('logs a failed request as a warning and survives a failing insert', async () => {
    const { log, start } = tracking({
      ...openUsageTestDb(),
      execute: async () => {
        throw new Error('database is locked');
      },
    });
    const failed = start({ task: 'chat_turn', model: 'm' });
    failed.finish('failed', 'boom');
    const recorded = start({ task: 'chat_turn', model: 'm' });
    await expect(recorded.recordUsage(usage(1, 1))).resolves.toBeUndefined();
    expect(log.map(([level, , event]) => [level, event])).toEqual([
      ['INFO', 'model_request_started'],
      ['WARN', 'model_request_failed'],
      ['INFO', 'model_request_started'],
      ['INFO', 'model_request_finished'],
      ['WARN', 'model_usage_log_failed'],
    ]);
  });

  it('records one row per completion of an agent turn', async () => {
    const { db, start } = tracking();
    const run = await runLoop({
      responses: [
        [...toolCall('c1', 'grep', { pattern: 'x' }), done('tool_use', usage(100, 10))],
        [text('Done.'), done('end_turn', usage(130, 4))],
      ],
      executors: { grep: ok('x') },
      request: { conversationId: 'conv', sessionId: 'sess', modelRequestTask: 'context_scout' },
      services: { startModelRequest: start },
    });
    expect(run.result?.usage).toEqual({ inputTokens: 230, outputTokens: 14 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(
      db
        .rows('model_usage_events')
        .map((entry) => [entry.task, entry.conversation_id, entry.attempt, entry.total_tokens]),
    ).toEqual([
      ['context_scout', 'conv', 1, 110],
      ['context_scout', 'conv', 1, 134],
    ]);
  });
});

describe('tool usage rows', () => {
  const context = {
    providerId: 'p1',
    providerName: 'P',
    providerType: 'openai',
    model: 'm',
    conversationId: 'conv',
    sessionId: 'sess',
    messageId: 'msg',
  };

  it('counts each named call of a message once', async () => {
    const db = openUsageTestDb();
    const calls = [
      { toolCallId: 'c1', toolName: 'shell', status: 'completed' as const },
      { toolCallId: 'c2', toolName: ' ', status: 'failed' as const },
      { toolCallId: 'c3', toolName: 'grep', status: 'failed' as const },
    ];
    expect(await insertToolCallUsageEvents(db, calls, context)).toBe(2);
    await insertToolCallUsageEvents(db, calls, context);
    expect(
      db
        .rows('tool_call_usage_events')
        .map((entry) => [entry.tool_call_id, entry.tool_name, entry.status]),
    ).toEqual([
      ['c1', 'shell', 'completed'],
      ['c3', 'grep', 'failed'],
    ]);
  });

  it('keeps every call of a turn with hundreds of them, and still counts each once', async () => {
    const db = openUsageTestDb();
    const calls = Array.from({ length: 450 }, (_, index) => ({
      toolCallId: `c${index}`,
      toolName: index % 2 === 0 ? 'read_file' : 'shell',
      status: 'completed' as const,
    }));
    expect(await insertToolCallUsageEvents(db, calls, context)).toBe(450);
    await insertToolCallUsageEvents(db, [...calls, { ...calls[0]!, toolCallId: 'late' }], context);
    const rows = db.rows('tool_call_usage_events');
    expect(rows).toHaveLength(451);
    expect(new Set(rows.map((entry) => entry.tool_call_id)).size).toBe(451);
    expect(rows.find((entry) => entry.tool_call_id === 'c449')).toMatchObject({
      tool_name: 'shell',
      conversation_id: 'conv',
      message_id: 'msg',
    });
  });
});
