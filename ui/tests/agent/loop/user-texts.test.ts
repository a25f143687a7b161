// What the user writes while a turn runs (steering, answers to the model's questions) under the
// turn's Data Protection, through the real loop.
import { describe, expect, it } from 'vitest';
import type { AgentLoopRequest } from '../../../src/agent/loop/request';
import type { AgentLoopServices } from '../../../src/agent/loop/services';
import { done, text, toolCall } from '../../support/scripted-adapter';
import { ok, runLoop } from '../loop-harness';

const ADDRESS = 'jane@example.com';
const mask = (value: string) => value.replaceAll(ADDRESS, '[redacted: private email]');

const questions = {
  title: 'Where to?',
  questions: [
    {
      id: 'to',
      type: 'single_choice',
      title: 'Where should I send it?',
      options: [
        { id: 'team', label: 'The team' },
        { id: 'lead', label: 'The lead' },
      ],
    },
  ],
};

/** A turn that asks where to send, greps once, then answers; the user steers at every point. */
function askingTurn(request: Partial<AgentLoopRequest>, services: Partial<AgentLoopServices>) {
  return runLoop({
    responses: [
      [...toolCall('q1', 'request_clarification', questions), done('tool_use')],
      [...toolCall('g1', 'grep', { pattern: 'x' }), done('tool_use')],
      [text('Sent.'), done()],
    ],
    executors: { grep: ok('x') },
    request: {
      requestClarification: async (asked) => ({
        requestId: asked.id,
        answers: [{ questionId: 'to', customAnswer: ADDRESS }],
        finalComment: `Copy ${ADDRESS}`,
      }),
      drainSteering: () => [`Write to ${ADDRESS} too`],
      ...request,
    },
    services,
  });
}

const requestTexts = (run: Awaited<ReturnType<typeof runLoop>>) =>
  run.adapter.requests.map((sent) => JSON.stringify(sent.messages));

describe('what the user writes while a protected turn runs', () => {
  it.each([
    {
      protecting: 'the prompt',
      request: { promptWasProtected: true },
      services: { redactUserTexts: async (texts: readonly string[]) => texts.map(mask) },
      steering: '1. Write to [redacted: private email] too',
    },
    {
      protecting: 'tool outputs',
      request: { dataProtectionToolOutputsEnabled: true },
      services: { redactToolOutput: async (value: string) => mask(value) },
      steering: `1. Write to ${ADDRESS} too`,
    },
  ])('reaches the model redacted while $protecting is protected', async (row) => {
    const run = await askingTurn(row.request, row.services);
    const [first, second, third] = requestTexts(run);
    expect(first).toContain(row.steering);
    // The answer stays masked on every later step, not only the first.
    for (const sent of [second, third]) {
      expect(sent).toContain('\\"customAnswer\\":\\"[redacted: private email]\\"');
      expect(sent).toContain('Copy [redacted: private email]');
    }
    expect(run.events.find((event) => event.type === 'tool_result')).toMatchObject({
      result: expect.stringContaining(ADDRESS),
    });
  });

  it('sends none of it when the turn has no redactor', async () => {
    const run = await askingTurn({ promptWasProtected: true }, {});
    expect(requestTexts(run).filter((sent) => sent.includes(ADDRESS))).toEqual([]);
    expect(run.adapter.requests[1]?.messages[2]?.content).toEqual([
      {
        type: 'tool_result',
        tool_use_id: 'q1',
        content:
          'Data Protection could not check this tool output. The raw result was not sent back to the model.',
        is_error: true,
      },
    ]);
    expect(run.adapter.requests).toHaveLength(3);
  });
});
