// The assistant store with a fake session turn, the in-memory prompt queue and the real approvals.
import { describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { createAssistantStore } from '../../../src/agent/assistant/assistant-store';
import type {
  AssistantServices,
  LoadedConversation,
  SendPromptArgs,
} from '../../../src/agent/assistant/assistant-types';
import type { TurnDraftPayload } from '../../../src/agent/assistant/display-messages';
import { NO_PROVIDER_MESSAGE } from '../../../src/agent/assistant/send-turn';
import { emptySessionState } from '../../../src/data/session-state';
import type { SessionTurnRequest, SessionTurnResult } from '../../../src/agent/session/turn-types';
import type {
  NewMessageAttachment,
  StoredMessageAttachment,
} from '../../../src/data/message-attachments';
import type { StoredMessage } from '../../../src/data/messages';
import { resolvePromptBudget } from '../../../src/models/budget/resolve-prompt-budget';
import { ToolApprovals } from '../../../src/tools/permissions/approvals';
import type { PermissionRuleStore } from '../../../src/tools/permissions/rule-store';
import { SessionApprovals } from '../../../src/tools/permissions/session-approvals';
import { SessionTaskLists, useSessionTaskStore } from '../../../src/tools/tasks/task-store';
import { installFakeBridge } from '../../support/fake-bridge';
import { MemoryTurnQueue } from '../../support/memory-turn-queue';
import { providerRecord } from '../../support/provider-records';

const provider = providerRecord({
  id: 'p1',
  name: 'Test provider',
  type: 'anthropic',
  baseUrl: '',
});

const abortError = () =>
  Object.assign(new Error('The operation was aborted'), { name: 'AbortError' });

type RunTurn = (request: SessionTurnRequest) => Promise<SessionTurnResult>;

function result(
  request: SessionTurnRequest,
  extra: Partial<SessionTurnResult> = {},
): SessionTurnResult {
  return {
    sessionId: request.conversationId,
    userMessageId: request.userMessageId!,
    assistantMessageId: request.assistantMessageId!,
    assistantContent: '',
    assistantReasoning: '',
    toolCalls: [],
    contextCompactions: [],
    warnings: [],
    durationMs: 1200,
    usage: { inputTokens: 1, outputTokens: 1 },
    memoryContext: null,
    ...extra,
  };
}

/** Rejects like a cancelled turn once the turn's signal aborts. */
const untilAborted = (request: SessionTurnRequest) =>
  new Promise<never>((_, reject) => {
    if (request.signal!.aborted) reject(abortError());
    request.signal!.addEventListener('abort', () => reject(abortError()));
  });

function setup(
  runTurn: RunTurn,
  loaded: Partial<LoadedConversation> = {},
  overrides: Partial<AssistantServices> = {},
) {
  // A backend without the pending-approval commands.
  installFakeBridge();
  const queue = new MemoryTurnQueue();
  const drafts = new Map<string, TurnDraftPayload>();
  const removedDrafts: string[] = [];
  const warnings: string[] = [];
  const requests: SessionTurnRequest[] = [];
  const rules: PermissionRuleStore = {
    rulesFor: async () => [],
    saveAllowRule: async () => undefined,
  };
  const approvals = new ToolApprovals({
    rules,
    sessionApprovals: new SessionApprovals(),
    tasks: new SessionTaskLists(useSessionTaskStore),
    store: create(() => ({ pendingByConversation: {} })),
  });
  const services: AssistantServices = {
    runTurn: (request) => {
      requests.push(request);
      return runTurn(request);
    },
    resolveBudget: resolvePromptBudget,
    queue,
    approvals,
    permissionRequester: (options) => (call) =>
      approvals.request({
        conversationId: options.conversationId,
        owner: { type: 'conversation', id: options.conversationId, label: 'this chat' },
        ruleOwner: { type: 'conversation', id: options.conversationId, label: 'this chat' },
        toolCall: call,
        descriptor: {
          ruleKey: 'external.other',
          title: 'Use an external tool',
          description: 'Uses a tool.',
          detail: null,
          risk: 'high',
          rememberLabel: 'Allow Similar',
          allowLabel: 'Allow Once',
          denyLabel: 'Deny',
          chatAnswerAllowed: false,
        },
        signal: options.signal,
      }),
    loadConversation: async () => ({
      rows: [],
      attachments: [],
      drafts: [],
      session: null,
      ...loaded,
    }),
    drafts: {
      save: async (id, _conversationId, payload) => void drafts.set(id, payload),
      remove: async (id) => {
        removedDrafts.push(id);
        drafts.delete(id);
      },
    },
    ensureWorkspace: async () => '/work',
    saveClarification: async () => undefined,
    showTasks: () => undefined,
    tasksOf: () => [],
    writeTasks: async () => undefined,
    warn: (message) => warnings.push(message),
    ...overrides,
  };
  const store = createAssistantStore(services);
  return { store, queue, drafts, removedDrafts, warnings, requests, approvals };
}

const send = (overrides: Partial<SendPromptArgs> = {}): SendPromptArgs => ({
  conversationId: 'c1',
  content: 'Hello',
  model: 'm1',
  provider,
  ...overrides,
});

function view(store: ReturnType<typeof setup>['store'], id = 'c1') {
  return store.getState().conversations[id];
}

describe('sending a prompt', () => {
  it('shows the user message and an empty answer at once, then the streamed answer', async () => {
    let finish: () => void = () => undefined;
    const { store } = setup(async (request) => {
      request.onEvent!({ type: 'awaiting_model' });
      await new Promise<void>((resolve) => (finish = resolve));
      request.onEvent!({ type: 'text_delta', delta: 'Hi ' });
      request.onEvent!({ type: 'text_delta', delta: 'there' });
      return result(request, { assistantContent: 'Hi there' });
    });
    const sent = store.getState().sendPrompt(send());
    expect(view(store)?.messages.map((message) => [message.role, message.content])).toEqual([
      ['user', 'Hello'],
      ['assistant', ''],
    ]);
    expect(view(store)?.assistantState).toBe('streaming');
    await expect.poll(() => view(store)?.assistantState).toBe('waiting_for_model');

    finish();
    await expect(sent).resolves.toBe('completed');
    const answer = view(store)!.messages[1]!;
    expect(answer).toMatchObject({
      content: 'Hi there',
      durationMs: 1200,
      model: 'm1',
      providerName: 'Test provider',
    });
    expect(view(store)).toMatchObject({
      assistantState: 'idle',
      abortController: null,
      error: null,
    });
  });

  it('shows the files sent with the prompt on the user message at once', async () => {
    const attachment: NewMessageAttachment = {
      id: 'att1',
      kind: 'image',
      source: 'drop',
      filename: 'chart.png',
      sizeBytes: 2048,
      storagePath: '/store/chart.png',
    };
    const { store } = setup(async (request) => result(request));
    const sent = store.getState().sendPrompt(send({ attachments: [attachment] }));
    expect(view(store)?.messages[0]?.attachments).toEqual([attachment]);
    await expect(sent).resolves.toBe('completed');
    expect(view(store)?.messages[0]?.attachments).toEqual([attachment]);
  });

  it('shows the first text of an answer at once and later text at the publish pace', async () => {
    const { store } = setup(async (request) => {
      request.onEvent!({ type: 'awaiting_model' });
      request.onEvent!({ type: 'text_delta', delta: 'Hi' });
      request.onEvent!({ type: 'text_delta', delta: ' there' });
      await new Promise((resolve) => setTimeout(resolve, 120));
      return result(request, { assistantContent: 'Hi there' });
    });
    const shown: string[] = [];
    const unsubscribe = store.subscribe((state) => {
      const content = state.conversations.c1?.messages[1]?.content;
      if (content && content !== shown[shown.length - 1]) shown.push(content);
    });
    await expect(store.getState().sendPrompt(send())).resolves.toBe('completed');
    unsubscribe();
    expect(shown).toEqual(['Hi', 'Hi there']);
  });

  it("shows a fast turn's tool changes at the publish pace and an approval at once", async () => {
    const read = { id: 't1', name: 'read_file', input: { path: 'a.txt' } };
    const write = { id: 't2', name: 'write_file', input: { path: 'b.txt' } };
    const shown: string[] = [];
    const shownCalls = () =>
      (view(store)?.messages[1]?.toolCalls ?? [])
        .map((call) => `${call.id} ${call.status}`)
        .join(', ');
    let atApproval = '';
    const { store } = setup(async (request) => {
      request.onEvent!({ type: 'tool_call_start', toolCall: read });
      request.onEvent!({ type: 'tool_executing', toolCallId: 't1' });
      request.onEvent!({ type: 'tool_result', toolCallId: 't1', result: 'alpha', isError: false });
      request.onEvent!({ type: 'tool_call_start', toolCall: write });
      request.onEvent!({ type: 'permission_request', toolCall: write });
      const asked = request.requestPermission!(write);
      atApproval = shownCalls();
      await store.getState().resolvePermission('allow');
      await asked;
      await new Promise((resolve) => setTimeout(resolve, 120));
      return result(request);
    });
    const unsubscribe = store.subscribe(() => {
      const calls = shownCalls();
      if (calls !== '' && calls !== shown[shown.length - 1]) shown.push(calls);
    });
    await expect(store.getState().sendPrompt(send())).resolves.toBe('completed');
    unsubscribe();
    expect(atApproval).toBe('t1 completed, t2 pending');
    expect(shown.slice(0, 2)).toEqual(['t1 pending', 't1 completed, t2 pending']);
  });

  it("shows a repaint's answer and the turn's state in one change", async () => {
    const read = { id: 't1', name: 'read_file', input: { path: 'a.txt' } };
    const { store } = setup(async (request) => {
      request.onEvent!({ type: 'tool_call_start', toolCall: read });
      request.onEvent!({ type: 'tool_executing', toolCallId: 't1' });
      await new Promise((resolve) => setTimeout(resolve, 120));
      return result(request);
    });
    const changes: string[] = [];
    const unsubscribe = store.subscribe(() => {
      const shown = view(store);
      const calls = (shown?.messages[1]?.toolCalls ?? []).map((call) => call.status).join(', ');
      changes.push(`${shown?.assistantState}: ${calls}`);
    });
    await expect(store.getState().sendPrompt(send())).resolves.toBe('completed');
    unsubscribe();
    expect(changes).toContain('executing_tool: executing');
    expect(changes).not.toContain('streaming: executing');
  });

  it('never shows a call the saved rules allow as waiting for approval', async () => {
    const read = { id: 't1', name: 'read_file', input: { path: 'a.txt' } };
    const shownStates: string[] = [];
    const { store } = setup(async (request) => {
      request.onEvent!({ type: 'tool_call_start', toolCall: read });
      request.onEvent!({ type: 'permission_request', toolCall: read });
      request.onEvent!({ type: 'tool_executing', toolCallId: 't1' });
      await new Promise((resolve) => setTimeout(resolve, 120));
      request.onEvent!({ type: 'tool_result', toolCallId: 't1', result: 'alpha', isError: false });
      return result(request);
    });
    const unsubscribe = store.subscribe((state) => {
      const shown = state.conversations.c1?.assistantState;
      if (shown && shown !== shownStates.at(-1)) shownStates.push(shown);
    });
    await expect(store.getState().sendPrompt(send())).resolves.toBe('completed');
    unsubscribe();
    expect(shownStates).toContain('executing_tool');
    expect(shownStates).not.toContain('awaiting_permission');
  });

  it('asks the queue for the turn before it renders the new messages', async () => {
    const { store, queue } = setup(async (request) => result(request));
    const shownAtBegin: number[] = [];
    const begin = queue.begin.bind(queue);
    queue.begin = (conversationId, turnId) => {
      shownAtBegin.push(view(store)?.messages.length ?? 0);
      return begin(conversationId, turnId);
    };
    const sent = store.getState().sendPrompt(send());
    expect(view(store)?.messages.map((message) => message.role)).toEqual(['user', 'assistant']);
    await expect(sent).resolves.toBe('completed');
    expect(shownAtBegin).toEqual([0]);
  });

  it('starts the prompt budget before it asks the queue for the turn and the first reads after, and hands both to the turn', async () => {
    const known = await resolvePromptBudget(provider, 'm1');
    const opening = { conversation: null, storedAccess: null, rules: [], hasMessages: true };
    const asked: string[] = [];
    const { store, queue, requests } = setup(async (request) => result(request), undefined, {
      resolveBudget: async (budgetProvider, model) => {
        asked.push(`budget of ${budgetProvider.id} ${model}`);
        return known;
      },
      readTurnOpening: async (conversationId) => {
        asked.push(`first reads of ${conversationId}`);
        return opening;
      },
    });
    const begin = queue.begin.bind(queue);
    queue.begin = (conversationId, turnId) => {
      asked.push('queue turn');
      return begin(conversationId, turnId);
    };
    await expect(store.getState().sendPrompt(send())).resolves.toBe('completed');
    expect(asked).toEqual(['budget of p1 m1', 'queue turn', 'first reads of c1']);
    await expect(requests[0]!.promptBudget).resolves.toBe(known);
    await expect(requests[0]!.opening).resolves.toBe(opening);
  });

  it('holds the queue turn for the whole turn and offers its steering to the loop', async () => {
    const { store, queue } = setup(async (request) => {
      await queue.submit('c1', 'go metric', 'steer');
      const steering = await request.drainSteering!('before_model');
      return result(request, { assistantContent: steering.join() });
    });
    await store.getState().sendPrompt(send());
    expect(queue.calls).toEqual(['begin', 'submit', 'drainSteers', 'finish']);
    expect(view(store)?.messages[1]?.content).toBe('');
    expect((await queue.snapshot('c1')).is_running).toBe(false);
  });

  it.each([
    {
      name: 'asks the queue only after its events tell of a new steer',
      listens: true,
      calls: ['begin', 'submit', 'drainSteers', 'finish'],
    },
    {
      name: 'asks the queue at every steering point when its events cannot be heard',
      listens: false,
      calls: [
        'begin',
        'drainSteers',
        'drainSteers',
        'submit',
        'drainSteers',
        'drainSteers',
        'finish',
      ],
    },
  ])('$name', async ({ listens, calls }) => {
    const drained: string[][] = [];
    const { store, queue } = setup(async (request) => {
      const drain = async () => drained.push(await request.drainSteering!('after_tools'));
      await drain();
      await drain();
      await queue.submit('c1', 'use the other file', 'steer');
      await drain();
      await drain();
      return result(request);
    });
    if (!listens) queue.onUpdate = () => Promise.reject(new Error('no events'));
    await store.getState().sendPrompt(send());
    expect(drained).toEqual([[], [], ['use the other file'], []]);
    expect(queue.calls).toEqual(calls);
  });

  it('asks the queue at the first steering point when its answer to the begin holds a steer', async () => {
    const drained: string[][] = [];
    const { store, queue } = setup(async (request) => {
      drained.push(await request.drainSteering!('before_model'));
      drained.push(await request.drainSteering!('after_tools'));
      return result(request);
    });
    // Heard, but no event tells of the steer: only the begin's answer does.
    queue.onUpdate = async () => () => undefined;
    const begin = queue.begin.bind(queue);
    queue.begin = async (conversationId, turnId) => {
      const snapshot = await begin(conversationId, turnId);
      await queue.submit(conversationId, 'left from before', 'steer');
      return { ...snapshot, pending_steer_count: 1 };
    };
    await store.getState().sendPrompt(send());
    expect(drained).toEqual([['left from before'], []]);
    expect(queue.calls).toEqual(['begin', 'submit', 'drainSteers', 'finish']);
  });

  it('asks the queue again after a failed drain, which loses no steer', async () => {
    const drained: string[][] = [];
    const { store, queue } = setup(async (request) => {
      await queue.submit('c1', 'stop after the tests', 'steer');
      queue.failing.set('drainSteers', 'queue file busy');
      await expect(request.drainSteering!('before_model')).rejects.toBe('queue file busy');
      drained.push(await request.drainSteering!('before_model'));
      drained.push(await request.drainSteering!('after_tools'));
      return result(request);
    });
    await store.getState().sendPrompt(send());
    expect(drained).toEqual([['stop after the tests'], []]);
    expect(queue.calls).toEqual(['begin', 'submit', 'drainSteers', 'drainSteers', 'finish']);
  });

  it('runs without steering when the queue turn cannot be held', async () => {
    const { store, queue, warnings, requests } = setup(async (request) => result(request));
    queue.failing.set('begin', 'This chat already has a running turn.');
    await store.getState().sendPrompt(send());
    expect(requests[0]?.drainSteering).toBeUndefined();
    expect(queue.calls).not.toContain('finish');
    expect(warnings).toEqual(['[assistant] prompt queue state unavailable for this turn']);
  });

  it('keeps a failed turn’s partial answer with the error, shows the banner and saves the draft', async () => {
    const { store, drafts } = setup(async (request) => {
      request.onEvent!({ type: 'text_delta', delta: 'Partial' });
      request.onEvent!({
        type: 'tool_call_start',
        toolCall: { id: 't1', name: 'glob', input: {} },
      });
      throw new Error('socket closed');
    });
    await expect(store.getState().sendPrompt(send())).resolves.toBe('failed');
    const answer = view(store)!.messages[1]!;
    expect(answer.content).toBe('Partial\n\n**Error:** socket closed');
    expect(answer.toolCalls).toEqual([
      expect.objectContaining({
        id: 't1',
        status: 'failed',
        result: 'Tool stopped before returning a result. socket closed',
      }),
    ]);
    expect(view(store)?.error).toBe('socket closed');
    expect([...drafts.values()][0]).toMatchObject({
      content: 'Partial\n\n**Error:** socket closed',
    });
  });

  it('removes the empty answer when cancelled before any output', async () => {
    const { store } = setup(untilAborted);
    const sent = store.getState().sendPrompt(send());
    await expect.poll(() => view(store)?.abortController).not.toBeNull();
    store.getState().cancelStream('c1');
    await expect(sent).resolves.toBe('cancelled');
    expect(view(store)?.messages.map((message) => message.role)).toEqual(['user']);
    expect(view(store)?.assistantState).toBe('idle');
  });

  it('keeps a partial answer marked cancelled, and denies a waiting approval', async () => {
    let answered: unknown;
    const { store, approvals } = setup(async (request) => {
      request.onEvent!({ type: 'text_delta', delta: 'Let me' });
      request.onEvent!({
        type: 'permission_request',
        toolCall: { id: 't1', name: 'shell', input: {} },
      });
      answered = await request.requestPermission!({ id: 't1', name: 'shell', input: {} });
      return untilAborted(request);
    });
    const sent = store.getState().sendPrompt(send());
    await expect.poll(() => approvals.pendingFor('c1')).toBeDefined();
    expect(view(store)?.assistantState).toBe('awaiting_permission');
    store.getState().cancelStream('c1');
    await expect(sent).resolves.toBe('cancelled');
    expect(answered).toBe('deny');
    expect(approvals.pendingFor('c1')).toBeUndefined();
    expect(view(store)?.messages[1]).toMatchObject({ content: 'Let me', cancelled: true });
  });

  it('answers a waiting approval from the window and goes on streaming', async () => {
    let answered: unknown;
    const { store } = setup(async (request) => {
      request.onEvent!({
        type: 'permission_request',
        toolCall: { id: 't1', name: 'shell', input: {} },
      });
      answered = await request.requestPermission!({ id: 't1', name: 'shell', input: {} });
      return result(request);
    });
    store.getState().activateEmptyConversation('c1');
    const sent = store.getState().sendPrompt(send());
    await expect.poll(() => view(store)?.assistantState).toBe('awaiting_permission');
    await store.getState().resolvePermission('allow');
    await expect(sent).resolves.toBe('completed');
    expect(answered).toBe('allow');
  });

  it('shows the warnings of a stored answer as one banner and drops the draft', async () => {
    const { store, removedDrafts, drafts } = setup(async (request) => {
      request.onEvent!({
        type: 'tool_call_start',
        toolCall: { id: 't1', name: 'glob', input: {} },
      });
      await expect.poll(() => drafts.size).toBe(1);
      return result(request, {
        warnings: ['The reply was saved, but a: x', 'The reply was saved, but b: y'],
      });
    });
    await store.getState().sendPrompt(send());
    expect(view(store)?.error).toBe(
      'The reply was saved, but a: x\n\nThe reply was saved, but b: y',
    );
    expect(removedDrafts).toHaveLength(1);
    expect(drafts.size).toBe(0);
  });

  it('refuses without a provider', async () => {
    const { store, requests } = setup(async (request) => result(request));
    await expect(store.getState().sendPrompt(send({ provider: null }))).resolves.toBe('refused');
    expect(view(store)?.error).toBe(NO_PROVIDER_MESSAGE);
    expect(requests).toEqual([]);
  });

  it('leaves the first reads to the turn when a preparation, which may wait for the user, comes first', async () => {
    const { store, requests } = setup(async (request) => result(request));
    const outcome = await store.getState().sendPrompt(
      send({
        prepareUserMessage: async () => ({ kind: 'prepared', message: { content: 'Hello' } }),
      }),
    );
    expect(outcome).toBe('completed');
    expect(requests[0]!.opening).toBeUndefined();
  });

  it('shows a preparation’s own reply instead of calling the model', async () => {
    const { store, requests } = setup(async (request) => result(request));
    const outcome = await store.getState().sendPrompt(
      send({
        prepareUserMessage: async () => ({
          kind: 'cancelled',
          title: 'Held for review',
          content: 'Nothing was sent.',
        }),
      }),
    );
    expect(outcome).toBe('answered');
    expect(requests).toEqual([]);
    expect(view(store)?.messages[1]?.content).toBe('**Held for review**\n\nNothing was sent.');
  });
});

const row = (
  id: string,
  role: StoredMessage['role'],
  content: string,
  sequence: number,
): StoredMessage => ({
  id,
  conversationId: 'c1',
  role,
  content,
  toolCalls: null,
  metadata: null,
  sequence,
  createdAt: '2026-01-01T00:00:00.000Z',
});

describe('loading a conversation', () => {
  it('shows drafts of answers never stored and deletes stale or broken ones', async () => {
    const draft = (assistantMessageId: string, content: string) =>
      JSON.stringify({
        assistantMessageId,
        userMessageId: 'u',
        content,
        createdAt: '2026-01-01T00:00:01.000Z',
      });
    const { store, removedDrafts } = setup(async (request) => result(request), {
      rows: [row('u1', 'user', 'Question', 1), row('a1', 'assistant', 'Answer', 2)],
      drafts: [
        {
          id: 'a1',
          conversationId: 'c1',
          payload: draft('a1', 'old'),
          createdAt: '',
          updatedAt: '',
        },
        {
          id: 'a2',
          conversationId: 'c1',
          payload: draft('a2', 'Interrupted answ'),
          createdAt: '',
          updatedAt: '',
        },
        { id: 'a3', conversationId: 'c1', payload: '{broken', createdAt: '', updatedAt: '' },
      ],
      session: { id: 's1', state: emptySessionState() },
    });
    await store.getState().loadMessages('c1');
    expect(
      view(store)?.messages.map((message) => [
        message.id,
        message.content,
        message.fromDraft ?? false,
      ]),
    ).toEqual([
      ['u1', 'Question', false],
      ['a1', 'Answer', false],
      ['a2', 'Interrupted answ', true],
    ]);
    expect(store.getState().currentConversationId).toBe('c1');
    expect(view(store)?.sessionId).toBe('s1');
    await expect.poll(() => removedDrafts.sort()).toEqual(['a1', 'a3']);
  });

  it('shows each stored attachment on the message it was sent with, in stored order', async () => {
    const stored = (id: string, messageId: string): StoredMessageAttachment => ({
      id,
      conversationId: 'c1',
      messageId,
      kind: 'image',
      source: 'drop',
      filename: `${id}.png`,
      mimeType: 'image/png',
      sizeBytes: 10,
      storagePath: `/store/${id}.png`,
      sha256: null,
      metadata: {},
      createdAt: '',
    });
    const { store } = setup(async (request) => result(request), {
      rows: [
        row('u1', 'user', 'Look', 1),
        row('a1', 'assistant', 'Seen', 2),
        row('u2', 'user', 'And these', 3),
      ],
      attachments: [stored('x', 'u1'), stored('y', 'u2'), stored('z', 'u2')],
    });
    await store.getState().loadMessages('c1');
    expect(
      view(store)?.messages.map((message) => [
        message.id,
        message.attachments?.map((attachment) => attachment.storagePath),
      ]),
    ).toEqual([
      ['u1', ['/store/x.png']],
      ['a1', undefined],
      ['u2', ['/store/y.png', '/store/z.png']],
    ]);
  });

  it('drops the result of a load that a newer load replaced', async () => {
    const answers = [[row('old', 'user', 'stale', 1)], [row('new', 'user', 'fresh', 1)]];
    const releases: (() => void)[] = [];
    let calls = 0;
    const { store } = setup(
      async (request) => result(request),
      {},
      {
        loadConversation: async () => {
          const rows = answers[calls++]!;
          await new Promise<void>((resolve) => releases.push(resolve));
          return { rows, attachments: [], drafts: [], session: null };
        },
      },
    );
    const first = store.getState().loadMessages('c1');
    const second = store.getState().loadMessages('c1');
    await expect.poll(() => releases.length).toBe(2);
    releases[1]!();
    await second;
    releases[0]!();
    await first;
    expect(view(store)?.messages.map((message) => message.content)).toEqual(['fresh']);
  });
});

describe('forcing the plan complete', () => {
  const task = (id: string, status: 'in_progress' | 'pending' | 'blocked') => ({
    id,
    title: id,
    status,
    detail: status === 'blocked' ? 'waiting on a key' : null,
  });

  it('shows every task completed and stores the list', async () => {
    const shown: unknown[] = [];
    const written: unknown[] = [];
    const { store } = setup(
      async (request) => result(request),
      {},
      {
        tasksOf: () => [task('a', 'in_progress'), task('b', 'blocked')],
        showTasks: (_id, tasks) => shown.push(tasks),
        writeTasks: async (_id, tasks) => void written.push(tasks),
      },
    );
    await store.getState().forceCompleteSessionTasks('c1');
    const completed = [
      { id: 'a', title: 'a', status: 'completed', detail: null },
      { id: 'b', title: 'b', status: 'completed', detail: null },
    ];
    expect(shown).toEqual([completed]);
    expect(written).toEqual([completed]);
  });

  it('puts the old list back and says so when storing fails', async () => {
    const shown: unknown[] = [];
    const before = [task('a', 'pending')];
    const { store } = setup(
      async (request) => result(request),
      {},
      {
        tasksOf: () => before,
        showTasks: (_id, tasks) => shown.push(tasks),
        writeTasks: async () => {
          throw new Error('');
        },
      },
    );
    await store.getState().forceCompleteSessionTasks('c1');
    expect(shown.at(-1)).toBe(before);
    expect(view(store)?.error).toBe('Could not force complete the plan.');
  });
});

describe('stopping a turn', () => {
  it('cancels the running turn and settles once it has written and released its queue turn', async () => {
    let stored = false;
    const { store, queue, requests } = setup(async (request) => {
      request.onEvent!({ type: 'text_delta', delta: 'Half' });
      await untilAborted(request).catch(() => undefined);
      await new Promise((resolve) => setTimeout(resolve, 5));
      stored = true;
      throw abortError();
    });
    const sent = store.getState().sendPrompt(send());
    await expect.poll(() => requests.length).toBe(1);

    await store.getState().stopTurn('c1');
    expect(stored).toBe(true);
    expect(queue.calls.at(-1)).toBe('finish');
    expect(view(store)).toMatchObject({ assistantState: 'idle', abortController: null });
    expect(view(store)?.messages[1]).toMatchObject({ content: 'Half', cancelled: true });
    await expect(sent).resolves.toBe('cancelled');
  });

  it('leaves a conversation without a running turn as it is', async () => {
    const { store } = setup(async (request) => result(request, { assistantContent: 'Done' }));
    await store.getState().sendPrompt(send());
    await store.getState().stopTurn('c1');
    expect(view(store)?.messages[1]?.cancelled).toBeUndefined();
  });
});

describe('holding a conversation for other work', () => {
  it('streams while the work runs, stops it from the stop button, then goes idle', async () => {
    const { store } = setup(async (request) => result(request));
    store.getState().activateEmptyConversation('c1');
    let seen: AbortSignal | null = null;
    const held = store.getState().holdConversation('c1', (signal) => {
      seen = signal;
      return new Promise<string>((_, reject) => {
        signal.addEventListener('abort', () => reject(abortError()));
      });
    });
    expect(view(store)).toMatchObject({ assistantState: 'streaming' });
    expect(view(store)?.abortController?.signal).toBe(seen);

    const stopped = store.getState().stopTurn('c1');
    await expect(held).rejects.toMatchObject({ name: 'AbortError' });
    await stopped;
    expect(seen!.aborted).toBe(true);
    expect(view(store)).toMatchObject({ assistantState: 'idle', abortController: null });
  });

  it('answers what the work answers', async () => {
    const { store } = setup(async (request) => result(request));
    store.getState().activateEmptyConversation('c1');
    await expect(store.getState().holdConversation('c1', async () => 7)).resolves.toBe(7);
    expect(view(store)).toMatchObject({ assistantState: 'idle', abortController: null });
  });
});

describe('following a turn that runs elsewhere', () => {
  const follow = (
    store: ReturnType<typeof setup>['store'],
    stop: () => void = () => undefined,
    conversationId = 'c1',
  ) =>
    store.getState().followTurn({
      conversationId,
      sessionId: 's1',
      userMessageId: 'u1',
      assistantMessageId: 'a1',
      content: 'Check the build',
      provider,
      model: 'm1',
      stop,
    });
  const finished = (content: string) =>
    result(
      { conversationId: 'c1', userMessageId: 'u1', assistantMessageId: 'a1' } as SessionTurnRequest,
      { sessionId: 's1', assistantContent: content },
    );

  it('shows the question and the answer as it grows, then lets go of the conversation', async () => {
    const { store, drafts, removedDrafts } = setup(async (request) => result(request));
    await store.getState().loadMessages('c1');
    const turn = follow(store);
    expect(view(store)).toMatchObject({ assistantState: 'streaming', sessionId: 's1' });
    expect(view(store)?.messages).toMatchObject([
      { id: 'u1', role: 'user', content: 'Check the build' },
      { id: 'a1', role: 'assistant', content: '', model: 'm1', providerName: 'Test provider' },
    ]);

    turn.onEvent({ type: 'text_delta', delta: 'All ' });
    turn.onEvent({ type: 'text_delta', delta: 'green.' });
    await expect.poll(() => view(store)?.messages[1]?.content).toBe('All green.');
    await expect.poll(() => drafts.has('a1')).toBe(true);
    await turn.end({ result: finished('All green.') });
    expect(view(store)).toMatchObject({ assistantState: 'idle', abortController: null });
    expect(view(store)?.messages[1]).toMatchObject({ content: 'All green.', durationMs: 1200 });
    expect(removedDrafts).toContain('a1');
  });

  it('shows a failure in the answer and as the error', async () => {
    const { store } = setup(async (request) => result(request));
    await store.getState().loadMessages('c1');
    const turn = follow(store);
    turn.onEvent({ type: 'text_delta', delta: 'Half' });
    await turn.end({ error: 'The model went away', aborted: false });
    expect(view(store)?.messages[1]?.content).toBe('Half\n\n**Error:** The model went away');
    expect(view(store)).toMatchObject({ assistantState: 'idle', error: 'The model went away' });
  });

  it("stops the turn from the conversation's stop and waits for its end", async () => {
    const { store } = setup(async (request) => result(request));
    await store.getState().loadMessages('c1');
    let turn: ReturnType<typeof follow> | null = null;
    const stop = vi.fn(() => void turn!.end({ error: 'aborted', aborted: true }));
    turn = follow(store, stop);
    turn.onEvent({ type: 'text_delta', delta: 'Partial' });

    await store.getState().stopTurn('c1');
    expect(stop).toHaveBeenCalledTimes(1);
    expect(view(store)).toMatchObject({ assistantState: 'idle', abortController: null });
    expect(view(store)?.messages[1]).toMatchObject({ content: 'Partial', cancelled: true });
  });

  it('shows nothing off screen, and reloads a conversation opened meanwhile at the end', async () => {
    let loads = 0;
    const stored: LoadedConversation = {
      rows: [row('m1', 'assistant', 'Stored answer', 1)],
      attachments: [],
      drafts: [],
      session: null,
    };
    const { store } = setup(
      async (request) => result(request),
      {},
      {
        loadConversation: async () => {
          loads += 1;
          return stored;
        },
      },
    );
    const unseen = follow(store);
    unseen.onEvent({ type: 'text_delta', delta: 'Unseen' });
    await unseen.end({ result: finished('Unseen') });
    expect(view(store)).toBeUndefined();
    expect(loads).toBe(0);

    const opened = follow(store);
    await store.getState().loadMessages('c1');
    await opened.end({ result: finished('Stored answer') });
    expect(loads).toBe(2);
    expect(view(store)?.messages.map((message) => message.content)).toEqual(['Stored answer']);
  });

  it('leaves a conversation running a turn of its own to that turn', async () => {
    const { store } = setup((request) => untilAborted(request));
    const own = store.getState().sendPrompt(send());
    const other = follow(store);
    other.onEvent({ type: 'text_delta', delta: 'Elsewhere' });
    expect(view(store)?.messages.map((message) => message.content)).toEqual(['Hello', '']);

    store.getState().cancelStream('c1');
    await expect(own).resolves.toBe('cancelled');
    expect(view(store)?.assistantState).toBe('idle');
  });
});
