import { describe, expect, it, vi } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import { type MessageMilestone, runPostMessageHooks } from '../../src/extensions/contributions/post-message';
import type { WhenFacts } from '../../src/extensions/contributions/when';
import type { GrantState } from '../../src/extension-records/records';
import { recordWith } from './runtime-support';

const hooksGranted = { 'messages.hooks': 'granted' as GrantState };

const milestone = (phase: MessageMilestone['phase']): MessageMilestone => ({
  phase,
  conversationId: 'c1',
  workspacePath: null,
  providerId: 'p',
  model: 'm',
  userMessageId: 'u1',
  assistantMessageId: 'a1',
  userContentLength: 5,
  assistantContentLength: 12,
});

const facts = (role: 'user' | 'assistant'): WhenFacts => ({
  chatActive: true,
  chatHasMessages: true,
  messageRole: role,
  composerCanEdit: true,
  composerHasText: false,
  composerFocused: false,
  composerHasSelection: false,
  workspaceOpen: false,
  view: 'chat',
});

const collected = () =>
  collectContributions([
    recordWith(hooksGranted, {
      contributes: {
        postMessageHooks: [
          { id: 'done', command: 'onDone', label: 'B done' },
          { id: 'every', command: 'onAny', label: 'A every', phases: ['message.sent', 'assistant.failed', 'bogus'], priority: 5 },
          { id: 'sent', command: 'onSent', label: 'C sent', phase: 'message.sent', when: 'message.user' },
        ],
      },
    }),
  ]).postMessageHooks;

describe('post-message hooks', () => {
  it('are collected with their phases, by priority then label, and only with their grant', () => {
    expect(collected().map((hook) => [hook.id, hook.phases])).toEqual([
      ['com.example.notes:postMessageHook:every', ['message.sent', 'assistant.failed']],
      ['com.example.notes:postMessageHook:done', ['assistant.completed']],
      ['com.example.notes:postMessageHook:sent', ['message.sent']],
    ]);
    const ungranted = recordWith({ 'messages.hooks': 'pending' }, { contributes: { postMessageHooks: [{ id: 'done', command: 'onDone' }] } });
    expect(collectContributions([ungranted]).postMessageHooks).toEqual([]);
  });

  it('run in order for their milestone when their expression holds, and a failing one does not stop the next', async () => {
    const calls: string[] = [];
    const invoke = vi.fn(async (_extension: string, command: string) => {
      calls.push(command);
      if (command === 'onAny') throw new Error('hook crashed');
      return `${command} answered`;
    });
    const recordFailure = vi.fn();
    const answers: [string, unknown][] = [];
    const handle = async (hook: { command: string }, answer: unknown) => void answers.push([hook.command, answer]);

    await runPostMessageHooks(collected(), milestone('message.sent'), facts('user'), invoke, recordFailure, handle);
    expect(calls).toEqual(['onAny', 'onSent']);
    expect(invoke).toHaveBeenCalledWith('com.example.notes', 'onSent', [milestone('message.sent')]);
    expect(answers).toEqual([['onSent', 'onSent answered']]);
    expect(recordFailure).toHaveBeenCalledWith('com.example.notes', 'Extension post-message hook failed.', expect.objectContaining({ error: 'hook crashed' }));

    calls.length = 0;
    await runPostMessageHooks(collected(), milestone('message.sent'), facts('assistant'), invoke, recordFailure, handle);
    expect(calls).toEqual(['onAny']);
    calls.length = 0;
    await runPostMessageHooks(collected(), milestone('assistant.completed'), facts('assistant'), invoke, recordFailure, handle);
    expect(calls).toEqual(['onDone']);
  });
});
