import { describe, expect, it } from 'vitest';
import { buildProviderMessages, readTranscript } from '../../src/agent/prompt/provider-messages';
import { estimatePromptUsage } from '../../src/agent/prompt/prompt-usage';
import type { StoredToolCall } from '../../src/data/stored-rows';
import type { ModelMessage } from '../../src/models/adapters/types';
import { coreToolNames } from '../../src/tools/catalog';
import { BUILTIN_TOOL_NAMES } from '../../src/tools/tool-table';
import { conversationRow as row } from '../support/conversation-rows';

const storedCall = (
  id: string,
  status: string,
  result?: string,
  isError?: boolean,
): StoredToolCall => ({
  id,
  name: 'shell',
  input: { command: 'ls' },
  status,
  ...(result === undefined ? {} : { result }),
  ...(isError === undefined ? {} : { isError }),
});

const openTranscript: ModelMessage[] = [
  {
    role: 'assistant',
    content: [
      { type: 'text', text: 'Listing.' },
      { type: 'tool_use', id: 'c1', name: 'shell', input: { command: 'ls' } },
    ],
  },
];

describe('provider messages from stored rows', () => {
  it('uses the redacted text of a protected user row, with its attachment suffix and images', () => {
    const image = {
      type: 'image' as const,
      source: { type: 'base64' as const, media_type: 'image/png', data: 'AA' },
    };
    const messages = buildProviderMessages({
      rows: [
        row('u1', 'user', 'my key is abc', {
          metadata: { dataProtection: { applied: true, redactedContent: 'my key is [KEY]' } },
        }),
      ],
      expansions: new Map([['u1', { textSuffix: 'Attached: notes.txt', blocks: [image] }]]),
    });
    expect(messages).toEqual([
      {
        role: 'user',
        content: [{ type: 'text', text: 'my key is [KEY]\n\nAttached: notes.txt' }, image],
      },
    ]);
  });

  it('pairs the stored calls of an assistant row without a transcript with their results', () => {
    const messages = buildProviderMessages({
      rows: [
        row('a1', 'assistant', 'Ran.', {
          toolCalls: [storedCall('c1', 'completed', 'files'), storedCall('c2', 'failed', 'denied')],
        }),
      ],
    });
    expect(messages).toEqual([
      {
        role: 'assistant',
        content: [
          { type: 'text', text: 'Ran.' },
          { type: 'tool_use', id: 'c1', name: 'shell', input: { command: 'ls' } },
          { type: 'tool_use', id: 'c2', name: 'shell', input: { command: 'ls' } },
        ],
      },
      {
        role: 'user',
        content: [
          { type: 'tool_result', tool_use_id: 'c1', content: 'files', is_error: false },
          { type: 'tool_result', tool_use_id: 'c2', content: 'denied', is_error: true },
        ],
      },
    ]);
  });

  it.each([
    [
      'completes a transcript whose open calls have stored results',
      [storedCall('c1', 'completed', 'a.txt')],
      2,
    ],
    [
      'falls back to plain text when an open call has no stored result',
      [storedCall('c1', 'executing')],
      1,
    ],
  ])('%s', (_, toolCalls, count) => {
    const messages = buildProviderMessages({
      rows: [
        row('a1', 'assistant', 'Listing.', {
          toolCalls,
          metadata: { providerTranscript: openTranscript },
        }),
      ],
    });
    expect(messages).toHaveLength(count);
    if (count === 1) expect(messages[0]).toEqual({ role: 'assistant', content: 'Listing.' });
    else
      expect(messages[1]).toEqual({
        role: 'user',
        content: [{ type: 'tool_result', tool_use_id: 'c1', content: 'a.txt', is_error: false }],
      });
  });

  it.each([
    [
      'a result for an unknown call',
      [{ role: 'user', content: [{ type: 'tool_result', tool_use_id: 'x', content: 'r' }] }],
    ],
    [
      'a tool call in a user message',
      [{ role: 'user', content: [{ type: 'tool_use', id: 'x', name: 'n', input: {} }] }],
    ],
    ['a system message', [{ role: 'system', content: 'hi' }]],
    [
      'an image without data',
      [
        {
          role: 'user',
          content: [{ type: 'image', source: { type: 'base64', media_type: 'image/png' } }],
        },
      ],
    ],
  ])('rejects a transcript with %s', (_, transcript) => {
    expect(readTranscript(transcript)).toBeNull();
  });

  it('puts the model input in place of the last user message and turns tool rows into user messages', () => {
    const messages = buildProviderMessages({
      rows: [row('t', 'tool', 'tool says hi'), row('u1', 'user', '/deploy')],
      modelInput: 'Run the deploy skill.',
    });
    expect(messages).toEqual([
      { role: 'user', content: 'tool says hi' },
      { role: 'user', content: 'Run the deploy skill.' },
    ]);
  });
});

describe('the recorded prompt estimate', () => {
  it('splits the fixed part of the prompt by source', () => {
    const messages: ModelMessage[] = [{ role: 'user', content: 'hello there' }];
    const tools = [
      {
        name: 'grep',
        description: 'Search files.',
        input_schema: { type: 'object', properties: {} },
      },
    ];
    const usage = estimatePromptUsage({
      promptInputs: {
        coreToolNames: coreToolNames({}),
  availableToolNames: BUILTIN_TOOL_NAMES,
        compactionSummary: 'Summary of earlier work.',
        workingBrief: 'Current brief.',
        attachedMemoryPacks: [{ title: 'P', text: 'Pack text' }],
        skills: [{ name: 'deploy', description: 'Ships.' }],
        customInstructions: '### Project Instructions (AGENTS.md)\nUse pnpm.',
      },
      messages,
      tools,
      projectInstructions: '### Project Instructions (AGENTS.md)\nUse pnpm.',
      projectInstructionSourceCount: 1,
    });
    const { breakdown } = usage;
    expect(usage.fixedPromptTokens).toBe(
      usage.estimatedPromptTokens - usage.estimatedLiveContextTokens,
    );
    expect(breakdown.liveContextTokens).toBe(11);
    expect(
      breakdown.setupTokens +
        breakdown.toolTokens +
        breakdown.skillTokens +
        breakdown.memoryTokens +
        breakdown.projectInstructionTokens,
    ).toBe(usage.fixedPromptTokens);
    expect(breakdown).toMatchObject({
      toolCount: 1,
      skillCount: 1,
      memorySourceCount: 3,
      projectInstructionSourceCount: 1,
      systemPromptMode: 'full',
    });
    expect(
      Math.min(
        breakdown.toolTokens,
        breakdown.skillTokens,
        breakdown.memoryTokens,
        breakdown.projectInstructionTokens,
      ),
    ).toBeGreaterThan(0);
  });
});
