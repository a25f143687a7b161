import { describe, expect, it } from 'vitest';
import {
  CLEANUP_INCOMPLETE_MESSAGE,
  ROLLBACK_INCOMPLETE_MESSAGE,
  type CompactionFields,
  type CompactionStore,
} from '../../src/agent/context/compaction-storage';
import {
  compactConversationContext,
  type ConversationCompactionInput,
} from '../../src/agent/context/conversation-compaction';
import type { ConversationRow } from '../../src/data/stored-rows';
import { conversationRow as row } from '../support/conversation-rows';

const rows = (): ConversationRow[] => [
  row('u1', 'user', 'Fix the parser'),
  row('a1', 'assistant', 'Reading it.', {
    metadata: { providerId: 'p1' },
    toolCalls: [
      {
        id: 'c1',
        name: 'read_file',
        input: { path: 'src/parser.ts' },
        status: 'completed',
        result: 'code',
      },
      {
        id: 'c2',
        name: 'shell',
        input: { command: 'make' },
        status: 'failed',
        result: 'error',
        isError: true,
        metadata: { changedFiles: ['out.o'] },
      },
    ],
  }),
  row('old', 'assistant', 'earlier summary row', { metadata: { excludeFromContext: true } }),
  row('u2', 'user', 'Now the tests'),
  row('a2', 'assistant', 'Done.'),
  row('u3', 'user', 'Thanks'),
];

class MemoryStore implements CompactionStore {
  messages = new Map<string, Record<string, unknown> | null>();
  fields: CompactionFields;
  failing = new Set<string>();

  constructor(initial: ConversationRow[], fields: CompactionFields) {
    for (const entry of initial) this.messages.set(entry.id, entry.metadata);
    this.fields = fields;
  }

  private check(operation: string) {
    if (this.failing.has(operation)) throw new Error(`${operation} failed`);
  }

  async createInlineSummary(_: string, message: { id: string; metadata: Record<string, unknown> }) {
    this.check('create');
    this.messages.set(message.id, message.metadata);
    return { createdAt: '2026-03-01T12:00:00.000Z' };
  }

  async deleteMessage(id: string) {
    this.check('delete');
    this.messages.delete(id);
  }

  async updateMessageMetadata(id: string, metadata: Record<string, unknown> | null) {
    this.check(`mark ${id}`);
    this.messages.set(id, metadata);
  }

  async updateSessionFields(_: string, fields: CompactionFields) {
    this.check('session');
    this.fields = fields;
  }
}

const previousFields: CompactionFields = {
  contextSummary: 'Old summary',
  handoffSummary: null,
  compactedContext: null,
  compactionHistory: [],
};

function compaction(
  overrides: Partial<ConversationCompactionInput> = {},
  store = new MemoryStore(rows(), previousFields),
) {
  const asked: { rows: string[]; previous: string | null }[] = [];
  const input: ConversationCompactionInput = {
    conversationId: 'conv',
    sessionId: 'sess',
    rows: rows(),
    session: { ...previousFields, activity: [], tasks: [], shellCwd: '/work' },
    summarize: async (selected, previous) => {
      asked.push({ rows: selected.map((entry) => entry.id), previous });
      return '## Current Progress\n- parser read';
    },
    model: 'summariser',
    budget: {
      contextWindowTokens: 20_000,
      reservedOutputTokens: 4_000,
      promptBudgetTokens: 16_000,
      compactAtTokens: 12_000,
      compactToTokens: 8_000,
    },
    estimatedPromptTokens: 13_000,
    fixedPromptTokens: 3_000,
    placement: 'before_assistant',
    store,
    now: () => new Date('2026-03-01T12:00:00.000Z'),
    ...overrides,
  };
  return { input, store, asked, run: () => compactConversationContext(input) };
}

describe('when compaction is skipped', () => {
  it.each([
    ['below the threshold', { estimatedPromptTokens: 11_999 }, 'below_threshold'],
    [
      'with a single user row',
      { rows: [row('u1', 'user', 'hi'), row('a1', 'assistant', 'yo')], force: true },
      'no_eligible_messages',
    ],
    ['with an empty summary', { force: true, summarize: async () => '  ' }, 'empty_summary'],
  ] as [string, Partial<ConversationCompactionInput>, string][])(
    '%s: %s',
    async (_, overrides, reason) => {
      const { run, store } = compaction(overrides);
      await expect(run()).resolves.toEqual({ summary: 'Old summary', skippedReason: reason });
      expect(store.fields).toBe(previousFields);
      expect(store.messages.size).toBe(6);
    },
  );
});

describe('a compaction', () => {
  it('summarises the rows before the second-last user row and hides them', async () => {
    const { run, store, asked } = compaction({
      force: true,
      trigger: 'manual',
      placement: 'manual',
    });
    const outcome = await run();
    if (!('historyEntry' in outcome)) throw new Error('expected a compaction');
    expect(asked).toEqual([{ rows: ['u1', 'a1'], previous: 'Old summary' }]);
    expect(store.messages.get('u1')).toEqual({ excludeFromContext: true });
    expect(store.messages.get('a1')).toEqual({ providerId: 'p1', excludeFromContext: true });
    expect(store.messages.get(outcome.inlineMessage.id)).toEqual({
      excludeFromContext: true,
      messageType: 'context_compaction',
    });
    expect(outcome.historyEntry).toMatchObject({
      trigger: 'manual',
      placement: 'manual',
      sourceMessageCount: 5,
      compactedMessageCount: 2,
      retainedMessageCount: 3,
      model: 'summariser',
    });
    expect(store.fields.contextSummary).toBe('## Current Progress\n- parser read');
    expect(store.fields.handoffSummary).toMatchObject({
      sourceMessageCount: 5,
      compactedMessageCount: 2,
      retainedMessageCount: 3,
    });
    expect(store.fields.compactedContext).toMatchObject({
      compactionCount: 1,
      recentUserRequests: ['Fix the parser'],
      assistantNotes: ['Reading it.'],
      shellCwd: '/work',
      filesTouched: ['src/parser.ts', 'out.o'],
      toolActivity: [
        { name: 'read_file', count: 1, lastStatus: 'completed', lastResult: 'code' },
        { name: 'shell', count: 1, lastStatus: 'failed', lastResult: 'error' },
      ],
    });
    expect(store.fields.compactionHistory).toHaveLength(1);
  });

  it('takes only as many old rows as needed to reach the target', async () => {
    const { run, asked } = compaction({
      rows: [
        row('u1', 'user', 'x'.repeat(20_000)),
        row('a1', 'assistant', 'short'),
        row('u2', 'user', 'q'),
        row('a2', 'assistant', 'y'.repeat(1_000)),
        row('u3', 'user', 'q'),
      ],
    });
    await run();
    expect(asked[0]?.rows).toEqual(['u1']);
  });
});

describe('a compaction that fails half-way', () => {
  it('restores the session, the summary row and the marked rows when hiding a row fails', async () => {
    const { run, store } = compaction({ force: true });
    store.failing.add('mark a1');
    await expect(run()).rejects.toThrow('mark a1 failed');
    expect(store.fields).toEqual(previousFields);
    expect([...store.messages.keys()]).toEqual(['u1', 'a1', 'old', 'u2', 'a2', 'u3']);
    expect(store.messages.get('u1')).toBeNull();
  });

  it('reports an incomplete rollback', async () => {
    const { run, store } = compaction({ force: true });
    store.failing.add('mark a1').add('delete');
    await expect(run()).rejects.toMatchObject({ message: ROLLBACK_INCOMPLETE_MESSAGE });
  });

  it.each([
    [[], 'session failed'],
    [['delete'], CLEANUP_INCOMPLETE_MESSAGE],
  ])(
    'deletes the summary row when the session update fails (also failing: %j)',
    async (also, message) => {
      const { run, store } = compaction({ force: true });
      store.failing.add('session');
      for (const operation of also) store.failing.add(operation);
      await expect(run()).rejects.toMatchObject({ message });
      if (also.length === 0) expect(store.messages.size).toBe(6);
      expect(store.messages.get('u1')).toBeNull();
    },
  );
});
