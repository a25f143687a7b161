// How stored transcripts and drafts become the answer on screen.
import { describe, expect, it } from 'vitest';
import {
  displayMessageFromRow,
  parseTurnDraft,
} from '../../../src/agent/assistant/display-messages';

describe('stored answers and drafts', () => {
  it('rebuilds the timeline from the stored transcript, filling in calls the row lacks', () => {
    const message = displayMessageFromRow({
      id: 'a1',
      conversationId: 'c',
      role: 'assistant',
      content: 'Done.',
      toolCalls: [
        {
          id: 't1',
          name: 'grep',
          input: { pattern: 'x' },
          status: 'failed',
          result: 'no',
          isError: true,
        },
      ],
      metadata: {
        model: 'm',
        cancelled: true,
        providerTranscript: [
          {
            role: 'assistant',
            content: [
              { type: 'text', text: 'Let me' },
              { type: 'text', text: ' check.' },
              { type: 'tool_use', id: 't1', name: 'grep', input: {} },
              { type: 'tool_use', id: 't2', name: 'glob', input: { pattern: '*' } },
            ],
          },
          { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: 'no' }] },
          { role: 'assistant', content: 'Done.' },
        ],
      },
      sequence: 2,
      createdAt: 'now',
    });
    expect(message).toMatchObject({ model: 'm', cancelled: true });
    expect(message.timeline).toEqual([
      { kind: 'text', text: 'Let me check.' },
      { kind: 'tool', toolCallId: 't1' },
      { kind: 'tool', toolCallId: 't2' },
      { kind: 'text', text: 'Done.' },
    ]);
    expect(message.toolCalls).toEqual([
      {
        id: 't1',
        name: 'grep',
        input: { pattern: 'x' },
        status: 'failed',
        result: 'no',
        isError: true,
      },
      { id: 't2', name: 'glob', input: { pattern: '*' }, status: 'completed' },
    ]);
  });

  it('marks compaction summaries and kept-in-memory rows', () => {
    const base = {
      id: 's',
      conversationId: 'c',
      role: 'assistant' as const,
      toolCalls: null,
      sequence: 1,
      createdAt: '',
    };
    expect(
      displayMessageFromRow({
        ...base,
        content: 'Summary',
        metadata: { messageType: 'context_compaction', keepInMemoryPending: true },
      }),
    ).toMatchObject({ contextCompactionSummary: 'Summary', keptInMemory: true });
  });

  it.each([
    ['{"assistantMessageId":"a","userMessageId":"u","content":"x","createdAt":"t"}', true],
    ['{"assistantMessageId":"a","userMessageId":"u","createdAt":"t"}', false],
    ['{"assistantMessageId":1,"userMessageId":"u","content":"x","createdAt":"t"}', false],
    ['not json', false],
  ])('reads the draft %s: %s', (text, usable) => {
    expect(parseTurnDraft(text) !== null).toBe(usable);
  });
});
