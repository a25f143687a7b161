// The "/btw" command: its parsing, and the card it answers on.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandReply } from '../../../src/agent/assistant/conversation-views';
import {
  parseBtwCommand,
  runBtwCommand,
  type BtwDeps,
  type BtwInput,
} from '../../../src/agent/side-reply/btw-command';
import type { SideReplyRequest } from '../../../src/agent/side-reply/side-reply';
import type { SessionActivity } from '../../../src/data/session-state';
import { testProvider } from '../../support/session-turn-deps';

const chosen = { provider: testProvider('p1'), model: 'm' };

function harness(answer: (request: SideReplyRequest) => Promise<string>) {
  const cards: CommandReply[] = [];
  const activities: SessionActivity[] = [];
  const requests: SideReplyRequest[] = [];
  const deps: BtwDeps = {
    setCard: (_, reply) => cards.push(reply),
    async sideReply(request) {
      requests.push(request);
      return { text: await answer(request), reasoning: '', usage: { inputTokens: 0, outputTokens: 0 }, finishReason: 'stop' };
    },
    recordActivity: async (_, activity) => {
      activities.push(activity);
    },
    warn: () => undefined,
  };
  const input = (extra: Partial<BtwInput> = {}): BtwInput => ({
    question: 'What is the deadline?',
    conversationId: 'c1',
    sessionId: 's1',
    workspacePath: '/ws',
    chosen,
    providers: [chosen.provider],
    ...extra,
  });
  return { deps, cards, activities, requests, input };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the /btw command', () => {
  it.each([
    ['/btw what now?', 'what now?'],
    ['  /BTW   spaced out  ', 'spaced out'],
    ['/btw', ''],
    ['/btw\nmulti\nline', 'multi\nline'],
    ['/btwx no', null],
    ['btw no', null],
    ['/help', null],
  ])('reads %j as the question %j', (content, question) => {
    expect(parseBtwCommand(content)).toBe(question);
  });

  it.each([
    ['an empty question', { question: '' }, {}, 'Use `/btw <question>` for a side question.'],
    [
      'no model',
      { chosen: null },
      { prompt: 'What is the deadline?' },
      'Choose a provider and model before using /btw.',
    ],
  ])('refuses %s on the card', async (_, extra, shownQuestion, error) => {
    const { deps, cards, requests, activities, input } = harness(async () => 'unused');
    await runBtwCommand(deps, input(extra));
    expect(cards.at(-1)).toEqual({
      command: 'btw',
      title: 'By the way',
      content: '',
      ...shownQuestion,
      error,
    });
    expect(requests).toEqual([]);
    expect(activities).toEqual([]);
  });

  it('streams the answer onto the card at most every 50 ms and records the question', async () => {
    vi.useFakeTimers();
    let emit!: (delta: string) => void;
    let finish!: () => void;
    const { deps, cards, activities, requests, input } = harness(
      (request) =>
        new Promise((resolve) => {
          emit = (delta) => request.onEvent?.({ type: 'text_delta', delta });
          finish = () => resolve('The deadline is Friday.');
        }),
    );
    const running = runBtwCommand(deps, input());
    await Promise.resolve();
    expect(cards.at(-1)).toMatchObject({
      isStreaming: true,
      content: '',
      prompt: 'What is the deadline?',
    });

    emit('The deadline');
    emit(' is');
    const shown = cards.length;
    expect(cards.at(-1)!.content).toBe('The deadline');
    vi.advanceTimersByTime(49);
    expect(cards).toHaveLength(shown);
    vi.advanceTimersByTime(1);
    expect(cards.at(-1)!.content).toBe('The deadline is');

    finish();
    await running;
    expect(cards.at(-1)).toEqual({
      command: 'btw',
      title: 'By the way',
      content: 'The deadline is Friday.',
      prompt: 'What is the deadline?',
      isStreaming: false,
    });
    expect(requests[0]).toMatchObject({
      question: 'What is the deadline?',
      conversationId: 'c1',
      assignmentId: 'side_reply',
      workspacePath: '/ws',
    });
    expect(activities).toEqual([
      expect.objectContaining({
        kind: 'command',
        commandName: 'btw',
        title: 'Answered a side question',
        detail: 'What is the deadline?',
        status: 'completed',
      }),
    ]);
  });

  it.each([
    ['an empty answer', async () => '   ', 'No side reply available.', undefined, 'completed'],
    [
      'a failure',
      async () => {
        throw new Error('Rate limited');
      },
      '',
      'Rate limited',
      'failed',
    ],
  ])('shows %s on the card', async (_, answer, content, error, status) => {
    const { deps, cards, activities, input } = harness(answer);
    await runBtwCommand(deps, input());
    expect(cards.at(-1)).toMatchObject({ content, isStreaming: false });
    expect(cards.at(-1)!.error).toBe(error);
    expect(activities[0]).toMatchObject({
      status,
      title: status === 'failed' ? 'Side question failed' : 'Answered a side question',
    });
  });
});
