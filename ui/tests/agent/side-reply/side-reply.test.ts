// The side reply against a real SQLite with the chat tables and a scripted provider: the
// conversation is background, nothing is stored.
import { describe, expect, it } from 'vitest';
import {
  getOrCreateConversationSession,
  updateConversationSessionState,
} from '../../../src/data/conversation-session';
import type { CommandReply } from '../../../src/agent/assistant/conversation-views';
import { runBtwCommand } from '../../../src/agent/side-reply/btw-command';
import {
  runEphemeralSideReply,
  type SideReplyEvent,
} from '../../../src/agent/side-reply/side-reply';
import type { SessionActivity } from '../../../src/data/session-state';
import { createConversation } from '../../../src/data/conversations';
import { createMessageAtNextSequence } from '../../../src/data/messages';
import { useChatBackend } from '../../support/chat-db';
import {
  done,
  ScriptedAdapter,
  text,
  type ScriptedResponse,
  usage,
} from '../../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../../support/session-turn-deps';

const backend = useChatBackend();
const main = testProvider('p1');
const side = testProvider('p2');

async function chatWithHistory() {
  const chat = await createConversation({ providerId: 'p1', model: 'main-model' });
  await createMessageAtNextSequence({
    id: 'u1',
    conversationId: chat.id,
    role: 'user',
    content: 'Refactor the billing module',
  });
  await createMessageAtNextSequence({
    id: 'a1',
    conversationId: chat.id,
    role: 'assistant',
    content: 'I split billing into three files.',
  });
  const session = await getOrCreateConversationSession(chat.id);
  await updateConversationSessionState(session.id, (state) => ({
    ...state,
    contextSummary: 'Earlier the user chose Stripe for payments.',
  }));
  return chat;
}

const snapshot = () => ({
  messages: backend.sqlite.query('SELECT id, content FROM messages ORDER BY sequence'),
  sessions: backend.sqlite.query('SELECT id, state_json FROM sessions'),
  conversations: backend.sqlite.query('SELECT id, workspace_path, updated_at FROM conversations'),
});

describe('a side reply', () => {
  it('answers with the conversation as background, without tools, and stores nothing', async () => {
    const chat = await chatWithHistory();
    const before = snapshot();
    const adapter = new ScriptedAdapter([
      [
        { type: 'reasoning_delta', delta: 'Stripe was chosen.' },
        text('Stripe, '),
        text('as agreed earlier.'),
        done('end_turn', usage(1200, 9)),
      ],
    ]);
    const deps = sessionTurnDeps({ p1: adapter });
    const events: SideReplyEvent[] = [];

    const result = await runEphemeralSideReply(
      {
        question: 'Which payment provider did we pick?',
        conversationId: chat.id,
        provider: main,
        availableProviders: [main],
        model: 'main-model',
        assignmentId: 'side_reply',
        onEvent: (event) => events.push(event),
      },
      deps,
    );

    expect(result).toEqual({
      text: 'Stripe, as agreed earlier.',
      reasoning: 'Stripe was chosen.',
      usage: { inputTokens: 1200, outputTokens: 9 },
      finishReason: 'end_turn',
    });
    expect(events).toEqual([
      { type: 'reasoning_delta', delta: 'Stripe was chosen.' },
      { type: 'text_delta', delta: 'Stripe, ' },
      { type: 'text_delta', delta: 'as agreed earlier.' },
    ]);
    const request = adapter.requests[0]!;
    expect(request.tools).toEqual([]);
    expect(request.messages.map((message) => message.content)).toEqual([
      'Refactor the billing module',
      'I split billing into three files.',
      'Which payment provider did we pick?',
    ]);
    expect(request.systemPrompt).toContain('Earlier the user chose Stripe for payments.');
    expect(request.systemPrompt!.endsWith(
      [
        '',
        '## BTW Mode',
        '- This is a side question from the user.',
        '- Use the current conversation as background context only.',
        '- Answer briefly and directly.',
        '- Do not assume the main task has changed.',
        '- Do not mention tools, permissions, or internal runtime details.',
      ].join('\n'),
    )).toBe(true);
    expect(deps.requests).toEqual([
      expect.objectContaining({ task: 'side_reply', model: 'main-model', conversationId: chat.id }),
    ]);
    expect(snapshot()).toEqual(before);
  });

  it('answers with a given history after the conversation and names its model first', async () => {
    const chat = await chatWithHistory();
    const adapter = new ScriptedAdapter([[text('Three files.'), done()]]);
    const starts: unknown[] = [];
    await runEphemeralSideReply(
      {
        question: 'How many files now?',
        conversationId: chat.id,
        provider: main,
        availableProviders: [main],
        model: 'main-model',
        history: [
          { role: 'user', content: 'Did the tests pass?' },
          { role: 'assistant', content: 'All green.' },
        ],
        onStart: (target) => starts.push(target),
      },
      sessionTurnDeps({ p1: adapter }),
    );
    expect(adapter.requests[0]!.messages.map((message) => message.content)).toEqual([
      'Refactor the billing module',
      'I split billing into three files.',
      'Did the tests pass?',
      'All green.',
      'How many files now?',
    ]);
    expect(starts).toEqual([{ providerId: 'p1', model: 'main-model', source: 'fallback' }]);
  });

  it.each([
    ['redacted', async (value: string) => value.replace('sk-live', '[redacted: secret]'), '[redacted: secret]'],
    ['withheld without a redactor', undefined, 'Data Protection could not check this tool output.'],
  ])('sends the history’s tool outputs %s when they are protected', async (_case, redact, shown) => {
    const chat = await createConversation({ providerId: 'p1', model: 'main-model' });
    await createMessageAtNextSequence({ id: 'u1', conversationId: chat.id, role: 'user', content: 'Print the key' });
    await createMessageAtNextSequence({
      id: 'a1',
      conversationId: chat.id,
      role: 'assistant',
      content: 'Printed.',
      toolCalls: [
        { id: 'c1', name: 'shell', input: { command: 'cat key' }, status: 'completed', result: 'key sk-live' },
      ],
    });
    const adapter = new ScriptedAdapter([[text('It is set.'), done()]]);
    const deps = sessionTurnDeps({ p1: adapter });
    deps.loopServices.redactToolOutput = redact;
    await runEphemeralSideReply(
      {
        question: 'Is the key set?',
        conversationId: chat.id,
        provider: main,
        availableProviders: [main],
        model: 'main-model',
        dataProtectionToolOutputsEnabled: true,
      },
      deps,
    );
    const sent = JSON.stringify(adapter.requests[0]!.messages);
    expect(sent).not.toContain('sk-live');
    expect(sent).toContain(shown);
  });

  it('runs on the side reply assignment when its provider is available', async () => {
    const chat = await chatWithHistory();
    const sideAdapter = new ScriptedAdapter([[text('Yes.'), done()]]);
    const deps = sessionTurnDeps(
      { p1: new ScriptedAdapter([]), p2: sideAdapter },
      { model_assignments: { side_reply: { providerId: 'p2', model: 'quick-model' } } },
    );
    await runEphemeralSideReply(
      {
        question: 'Is it done?',
        conversationId: chat.id,
        provider: main,
        availableProviders: [main, side],
        model: 'main-model',
        assignmentId: 'side_reply',
      },
      deps,
    );
    expect(sideAdapter.requests[0]!.model).toBe('quick-model');
    expect(deps.requests[0]).toMatchObject({
      task: 'side_reply',
      model: 'quick-model',
      assignmentSource: 'assignment',
    });
  });

  it('fails with the stream’s error when no text came', async () => {
    const adapter = new ScriptedAdapter([[{ type: 'error', message: 'Rate limited' }]]);
    await expect(
      runEphemeralSideReply(
        { question: 'Quick one?', provider: main, availableProviders: [main], model: 'm' },
        sessionTurnDeps({ p1: adapter }),
      ),
    ).rejects.toThrow('Rate limited');
  });

  const partial = [text('The deadline'), text(' is')];

  it('answers the partial text when an error event ends the stream after it', async () => {
    const cut = [...partial, { type: 'error' as const, message: 'Connection reset' }];
    const adapter = new ScriptedAdapter([cut]);
    const events: SideReplyEvent[] = [];
    const result = await runEphemeralSideReply(
      {
        question: 'Quick one?',
        provider: main,
        availableProviders: [main],
        model: 'm',
        onEvent: (event) => events.push(event),
      },
      sessionTurnDeps({ p1: adapter }),
    );
    expect(result.text).toBe('The deadline is');
    expect(events.at(-1)).toEqual({ type: 'error', message: 'Connection reset' });
  });

  it.each<[string, ScriptedResponse]>([
    ['an error event', [...partial, { type: 'error', message: 'Connection reset' }]],
    [
      'a failed stream',
      (request) => {
        for (const event of partial) request.onEvent(event);
        throw new Error('Connection reset');
      },
    ],
  ])(
    'keeps the partial answer on the /btw card when %s ends it',
    async (_, response) => {
      const chat = await chatWithHistory();
      const deps = sessionTurnDeps({ p1: new ScriptedAdapter([response]) });
      const cards: CommandReply[] = [];
      const activities: SessionActivity[] = [];
      await runBtwCommand(
        {
          setCard: (_, card) => cards.push(card),
          sideReply: (request) => runEphemeralSideReply(request, deps),
          recordActivity: async (_, activity) => {
            activities.push(activity);
          },
          warn: () => undefined,
        },
        {
          question: 'What is the deadline?',
          conversationId: chat.id,
          sessionId: 's1',
          workspacePath: null,
          chosen: { provider: main, model: 'main-model' },
          providers: [main],
        },
      );
      expect(cards.at(-1)).toEqual({
        command: 'btw',
        title: 'By the way',
        content: 'The deadline is',
        prompt: 'What is the deadline?',
        isStreaming: false,
        error: 'Connection reset',
      });
      expect(activities.map((activity) => activity.title)).toEqual(['Side question failed']);
    },
  );
});
