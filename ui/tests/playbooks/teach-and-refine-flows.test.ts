// Teaching playbooks from chats and Auto Refine runs, against SQLite with the backend's tables and
// a scripted model.
import { describe, expect, it } from 'vitest';
import { createAssistantStore } from '../../src/agent/assistant/assistant-store';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { PROMPT_UNCHECKED_TEXT } from '../../src/data-protection/send-protection';
import { chatEvidenceTasks, type ChatProtection } from '../../src/data-protection/task-deps-protection';
import { protectTaskTurn } from '../../src/data-protection/task-protection';
import { createConversation, getConversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { getAppDb } from '../../src/data/app-db';
import { compareAndSetPlaybookRefinementRun, ensureConversationSession } from '../../src/data/sessions';
import { finishRefinementCommand } from '../../src/playbooks/finish-refinement-command';
import {
  activeRefinementRun,
  AUTO_REFINE_OFF,
  beginPlaybookAutoRefinementRun,
  finishPlaybookAutoRefinementRun,
  getPlaybookAutoRefinementBlockReason,
  NO_ACTIVE_RUN,
  NO_DURABLE_REFINEMENT,
  PENDING_RESULT_BLOCK,
  REFINEMENT_FAILED,
  REFINEMENT_READY,
} from '../../src/playbooks/auto-refine-runs';
import { updatePlaybook, upsertPlaybook } from '../../src/playbooks/playbook-records';
import { runPlaybookInChat, type ChatRunDeps } from '../../src/playbooks/playbook-run';
import type { SessionTurnResult } from '../../src/agent/session/turn-types';
import {
  cancelTeachCapture,
  createPlaybookFromConversation,
  finishTeachCapture,
  NO_MESSAGES_TO_TEACH,
  OPEN_A_CONVERSATION,
  saveTeachDraft,
  startTeachCapture,
  WAIT_BEFORE_CREATING,
} from '../../src/playbooks/teach-flow';
import { getTeachSession } from '../../src/playbooks/teach-sessions';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { quietAssistantServices } from '../support/assistant-services';
import { maskingProtection } from '../support/masking-protection';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { providerRecord } from '../support/provider-records';
import { useChatBackend } from '../support/chat-db';
import { done, ScriptedAdapter, text, toolCall, type ScriptedResponse } from '../support/scripted-adapter';
import { sessionTurnDeps } from '../support/session-turn-deps';

const backend = useChatBackend();
const provider = providerRecord({ id: 'p1', name: 'P' });
const selection = { providerId: 'p1', model: 'm1' };

const EMAIL = 'jane@example.com';
const MARK = '[redacted: private email]';
const unprotected: ChatProtection = { prompts: false, toolOutputs: false };

/**
 * The playbook tasks on a scripted model, under Data Protection that masks `EMAIL`: `chat` is what
 * the chat protects by itself, `ready` whether the service can check.
 */
function teachDeps(responses: ScriptedResponse[], guard: { chat?: ChatProtection; ready?: boolean } = {}) {
  const adapter = new ScriptedAdapter(responses);
  const tasks: string[] = [];
  const { protection } = maskingProtection({ [EMAIL]: MARK }, { ready: guard.ready });
  const modelTasks = {
    createAdapter: () => adapter,
    startModelRequest: (start: { task: string }) => {
      tasks.push(start.task);
      return { recordUsage: async () => undefined, finish: () => undefined };
    },
  };
  return {
    adapter,
    tasks,
    deps: {
      providers: [provider],
      modelTasks: chatEvidenceTasks(modelTasks, protection, async () => guard.chat ?? unprotected),
    },
  };
}

async function chat(...turns: [string, string][]) {
  const conversation = await createConversation({ providerId: 'p1', model: 'm1', title: 'Release chat' });
  for (const [index, [user, assistant]] of turns.entries()) {
    await createMessageAtNextSequence({ id: `${conversation.id}-u${index}`, conversationId: conversation.id, role: 'user', content: user });
    await createMessageAtNextSequence({ id: `${conversation.id}-a${index}`, conversationId: conversation.id, role: 'assistant', content: assistant });
  }
  return (await getConversation(conversation.id))!;
}

const synthesis = (json: object): ScriptedResponse => [text(`<playbook_json>${JSON.stringify(json)}</playbook_json>`), done()];

describe('teaching', () => {
  it('drafts a playbook from a conversation, stores the evidence and saves it', async () => {
    const conversation = await chat(['Cut the release', 'Tagged v1.2.'], ['Now push it', 'Pushed.']);
    const { deps, tasks } = teachDeps([synthesis({ name: 'Cut a release', steps: [{ title: 'Tag', detail: 'Tag it.' }] })]);
    const outcome = await createPlaybookFromConversation(conversation, false, selection, deps);
    expect(tasks).toEqual(['playbook_synthesis']);
    expect(outcome.draft).toMatchObject({ name: 'Cut a release', sourceConversationId: conversation.id });
    expect(outcome.session).toMatchObject({ state: 'review', evidenceCount: 4, endMessageSequence: 4, startMessageSequence: 1 });
    const evidence = backend.sqlite.query(
      'SELECT sequence, role, content FROM playbook_teach_evidence WHERE teach_session_id = ? ORDER BY sequence',
      [outcome.session.id],
    );
    expect(evidence.map((row) => row.content)).toEqual(['Cut the release', 'Tagged v1.2.', 'Now push it', 'Pushed.']);

    const again = await createPlaybookFromConversation(conversation, false, selection, deps);
    expect(again.session.id).toBe(outcome.session.id);
    expect(tasks).toHaveLength(1);

    const playbook = await saveTeachDraft(outcome.session.id, { draft: outcome.draft, scopeType: 'personal', workspacePath: null });
    expect(playbook).toMatchObject({ name: 'Cut a release', source_conversation_id: conversation.id });
    expect(await getTeachSession(outcome.session.id)).toMatchObject({ state: 'saved', savedPlaybookId: playbook.id });
  });

  it('keeps the heuristic draft and saves nothing when the answer is not a playbook', async () => {
    const conversation = await chat(['Sort my inbox', 'Sorted.']);
    const { deps } = teachDeps([[text('Sorry, no.'), done()]]);
    const outcome = await createPlaybookFromConversation(conversation, false, selection, deps);
    expect(outcome.fallbackReason).toBe('No JSON object found in synthesis output.');
    expect(outcome.draft.name).toBe('Sort My Inbox');
    expect(backend.sqlite.query('SELECT id FROM playbooks WHERE source_conversation_id = ?', [conversation.id])).toEqual([]);
  });

  it.each([
    ['without a conversation', null, false, OPEN_A_CONVERSATION],
    ['while the assistant answers', 'chat', true, WAIT_BEFORE_CREATING],
    ['from a conversation without messages', 'empty', false, NO_MESSAGES_TO_TEACH],
  ] as const)('refuses to create %s', async (_case, kind, busy, message) => {
    const conversation = kind === 'chat' ? await chat(['a', 'b']) : kind === 'empty' ? await chat() : null;
    await expect(createPlaybookFromConversation(conversation, busy, selection, teachDeps([]).deps)).rejects.toThrow(message);
  });

  it('cancels a capture stopped before any new message, and drafts from the messages after its start', async () => {
    const conversation = await chat(['Earlier', 'Earlier answer.']);
    const { deps, adapter } = teachDeps([synthesis({ name: 'Weekly review' })]);
    const empty = await startTeachCapture(conversation, selection, [provider], null);
    expect(empty.startMessageSequence).toBe(3);
    expect(await finishTeachCapture(empty.id, conversation.id, selection, deps)).toEqual({ status: 'empty-cancelled' });
    expect((await getTeachSession(empty.id))?.state).toBe('cancelled');

    const capture = await startTeachCapture(conversation, selection, [provider], null);
    await createMessageAtNextSequence({ id: 'late-u', conversationId: conversation.id, role: 'user', content: 'Review my week' });
    const outcome = await finishTeachCapture(capture.id, conversation.id, selection, deps);
    expect(outcome.status).toBe('review');
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toContain('1. USER: Review my week');
    expect(prompt).not.toContain('Earlier');

    const other = await startTeachCapture(null, selection, [provider], null);
    expect(other.startMessageSequence).toBe(1);
    await cancelTeachCapture(other.id);
    expect((await getTeachSession(other.id))?.state).toBe('cancelled');
  });
});

describe('Auto Refine runs', () => {
  async function ranPlaybook() {
    const playbook = await upsertPlaybook({
      name: 'Deploy',
      description: 'Ship the build.',
      scopeType: 'personal',
      workspacePath: null,
      manifest: { guardrails: ['Never deploy on Fridays.'] },
      bodyMarkdown: 'Deploy it.',
      autoRefineEnabled: true,
    });
    const conversation = await chat(['Run Playbook: Deploy', 'Deployed, but the health check was slow.']);
    const session = await ensureConversationSession(await getAppDb(), conversation.id);
    const completed = {
      playbook,
      conversationId: conversation.id,
      sessionId: session.id,
      originKind: 'local' as const,
      sourceUserMessageId: `${conversation.id}-u0`,
      sourceAssistantMessageId: `${conversation.id}-a0`,
      workspacePath: null,
      provider,
      model: 'm1',
      inputValues: {},
      secretValues: [],
    };
    return { playbook, conversation, session, completed };
  }

  const finish = (conversationId: string, sessionId: string, responses: ScriptedResponse[]) =>
    finishPlaybookAutoRefinementRun({
      conversationId,
      sessionId,
      providers: [provider],
      modelTasks: teachDeps(responses).deps.modelTasks,
    });

  const refinement = (candidate: object): ScriptedResponse => [
    text(`<playbook_refinement_json>${JSON.stringify({ reflection: {}, candidate })}</playbook_refinement_json>`),
    done(),
  ];

  it('opens a run, blocks a second one and finishes it into a pending candidate', async () => {
    const { playbook, conversation, session, completed } = await ranPlaybook();
    const run = await beginPlaybookAutoRefinementRun(completed);
    expect(run).toMatchObject({ status: 'active', playbookName: 'Deploy' });
    expect(await getPlaybookAutoRefinementBlockReason(playbook, conversation.id, session.id)).toBe(
      'Finish or dismiss the active Auto Refine run for "Deploy" before starting another one in this chat.',
    );
    await expect(beginPlaybookAutoRefinementRun(completed)).rejects.toThrow('Finish or dismiss');

    const result = await finish(conversation.id, session.id, [refinement({ guardrails: ['Never deploy on Fridays.', 'Wait for the health check.'] })]);
    expect(result).toMatchObject({ status: 'ready', message: REFINEMENT_READY });
    expect(result.candidate).toMatchObject({ status: 'pending', changedSections: ['guardrails'], changeSummary: 'Refines guardrails.' });
    expect(await activeRefinementRun(session.id)).toBeNull();
    expect(await getPlaybookAutoRefinementBlockReason(playbook, conversation.id, session.id)).toBe(PENDING_RESULT_BLOCK);
    expect(await finish(conversation.id, session.id, [])).toEqual({ status: 'no_active_run', message: NO_ACTIVE_RUN });
  });

  it('restores the run when the task fails and clears it when the answer holds nothing', async () => {
    const { conversation, session, completed } = await ranPlaybook();
    await beginPlaybookAutoRefinementRun(completed);
    expect(await finish(conversation.id, session.id, [[{ type: 'error', message: 'overloaded' }]])).toEqual({
      status: 'skipped',
      message: REFINEMENT_FAILED,
    });
    expect((await activeRefinementRun(session.id))?.status).toBe('active');
    expect(await finish(conversation.id, session.id, [[text('Nothing durable.'), done()]])).toEqual({
      status: 'skipped',
      message: NO_DURABLE_REFINEMENT,
    });
    expect(await activeRefinementRun(session.id)).toBeNull();
    expect(backend.sqlite.query('SELECT id FROM playbook_refinement_candidates WHERE source_conversation_id = ?', [conversation.id])).toEqual([]);
  });

  it('clears the run without a model call when Auto Refine was turned off meanwhile', async () => {
    const { playbook, conversation, session, completed } = await ranPlaybook();
    await beginPlaybookAutoRefinementRun(completed);
    await updatePlaybook(playbook.id, { autoRefineEnabled: false });
    expect(await finish(conversation.id, session.id, [])).toEqual({ status: 'skipped', message: AUTO_REFINE_OFF });
    expect(await activeRefinementRun(session.id)).toBeNull();
  });

  it('finishes a run another writer stored without its optional fields', async () => {
    const { conversation, session, completed } = await ranPlaybook();
    const run = await beginPlaybookAutoRefinementRun(completed);
    const { sourceAssistantMessageId: _assistant, workspacePath: _workspace, ...written } = run!;
    await compareAndSetPlaybookRefinementRun(await getAppDb(), session.id, { ...run! }, written);
    const result = await finish(conversation.id, session.id, [refinement({ description: 'Ship it safely.' })]);
    expect(result.message).toBe(REFINEMENT_READY);
  });

  it('answers the chat command without a conversation', async () => {
    expect(await finishRefinementCommand(teachDeps([]).deps.modelTasks)({ conversationId: null, sessionId: null }, [])).toBe(
      NO_ACTIVE_RUN,
    );
  });

  /**
   * A playbook with a secret input, run through the window's chat path in a new chat whose first
   * turn stands for the run's; each completed run opens Auto Refine.
   */
  async function chatRun(...turn: [string, string]) {
    const playbook = await upsertPlaybook({
      name: 'Deploy',
      description: 'Ship the build.',
      scopeType: 'personal',
      workspacePath: null,
      manifest: { inputs: [{ key: 'target' }, { key: 'token', type: 'secret' }] },
      autoRefineEnabled: true,
    });
    const conversation = await chat(turn);
    const session = await ensureConversationSession(await getAppDb(), conversation.id);
    const open = { ...conversation, sessionId: session.id };
    const started: Promise<unknown>[] = [];
    const sent: string[] = [];
    const deps: ChatRunDeps = {
      providers: () => [provider],
      conversation: (id) => (id === open.id ? open : undefined),
      startConversation: async () => open,
      updateConversation: async () => undefined,
      async sendPrompt(args) {
        sent.push(args.content);
        args.onTurnComplete?.({ sessionId: session.id, userMessageId: `${open.id}-u0`, assistantMessageId: `${open.id}-a0` } as SessionTurnResult);
        return 'completed';
      },
      protect: async ({ prompt, storedText, protectToolOutputs }) => ({ prompt, storedText, protectToolOutputs }),
      autoRefineBlock: (run, at) => getPlaybookAutoRefinementBlockReason(run, at.id, at.sessionId),
      onCompleted: (run) => void started.push(beginPlaybookAutoRefinementRun(run)),
      warn: () => undefined,
    };
    const run = async (inputValues: Record<string, string>) => {
      await runPlaybookInChat(deps, { playbook, inputValues, conversationId: open.id, workspacePath: null, fallback: selection });
      await Promise.all(started);
    };
    return { open, session, sent, run };
  }

  it('a completed run opens Auto Refine with redacted inputs, and a second run in the chat is refused', async () => {
    const { open, session, sent, run } = await chatRun('Earlier', 'Earlier answer.');
    await run({ target: 'prod', token: 's3cret' });
    expect(await activeRefinementRun(session.id)).toMatchObject({
      status: 'active',
      sourceUserMessageId: `${open.id}-u0`,
      inputValues: { target: 'prod', token: '<redacted-secret>' },
    });
    await expect(run({ target: 'prod', token: 's3cret' })).rejects.toThrow(
      'Finish or dismiss the active Auto Refine run for "Deploy" before starting another one in this chat.',
    );
    expect(sent).toHaveLength(1);
  });

  it("keeps the run's secret input values out of the evidence the refinement task reads", async () => {
    const { open, session, run } = await chatRun('Run Playbook: Deploy', 'Signed in with Zq7-hunter2 and deployed to prod.');
    await run({ target: 'prod', token: 'Zq7-hunter2' });
    const { deps, adapter } = teachDeps([refinement({ description: 'Ship it safely.' })]);
    const result = await finishPlaybookAutoRefinementRun({
      conversationId: open.id,
      sessionId: session.id,
      providers: [provider],
      modelTasks: deps.modelTasks,
    });
    expect(result.message).toBe(REFINEMENT_READY);
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toContain('2. Assistant: Signed in with <redacted-secret> and deployed to prod.');
    expect(prompt).toContain('Inputs: {"target":"prod","token":"<redacted-secret>"}');
    expect(prompt).not.toContain('Zq7-hunter2');
  });

  /**
   * A playbook with a customer input, run through the window's chat: the model reads a file that
   * holds the customer's address, and the completed run opens Auto Refine.
   */
  async function runReadingCustomer(flags: { dataProtectionEnabled?: boolean; dataProtectionToolOutputsEnabled?: boolean }) {
    const playbook = await upsertPlaybook({
      name: 'Reply',
      description: 'Answer a customer.',
      scopeType: 'personal',
      workspacePath: null,
      manifest: { inputs: [{ key: 'customer' }] },
      autoRefineEnabled: true,
      ...flags,
    });
    const registry = new ToolRegistry();
    registry.register({
      name: 'read_file',
      execute: async (call) => ({ toolCallId: call.id, content: `Customer: ${EMAIL}`, isError: false }),
    });
    const adapter = new ScriptedAdapter([
      [...toolCall('r1', 'read_file', { path: 'inbox.csv' }), done('tool_use')],
      [text('Replied to the customer.'), done()],
    ]);
    const { protection, redact } = maskingProtection({ [EMAIL]: MARK });
    const turnDeps = sessionTurnDeps({ p1: adapter }, {}, registry);
    turnDeps.loopServices = { ...turnDeps.loopServices, redactToolOutput: redact };
    const assistant = createAssistantStore(
      quietAssistantServices((request) => runConversationSessionTurn(request, turnDeps), new MemoryTurnQueue()),
    );
    const open = await createConversation({ providerId: 'p1', model: 'm1', title: 'Inbox' });
    const settled: Promise<unknown>[] = [];
    let sessionId = '';
    const deps: ChatRunDeps = {
      providers: () => [provider],
      conversation: (id) => (id === open.id ? open : undefined),
      startConversation: async () => open,
      updateConversation: async () => undefined,
      sendPrompt(args) {
        const turn = assistant.getState().sendPrompt(args);
        settled.push(turn);
        return turn;
      },
      protect: (turn) => protectTaskTurn(protection, { ...turn, keepOriginals: false }),
      onCompleted(run) {
        sessionId = run.sessionId;
        settled.push(beginPlaybookAutoRefinementRun(run));
      },
      warn: () => undefined,
    };
    await runPlaybookInChat(deps, { playbook, inputValues: { customer: EMAIL }, conversationId: open.id, workspacePath: null, fallback: selection });
    // The turn, then the Auto Refine run its completion opened.
    for (let index = 0; index < settled.length; index += 1) expect(await settled[index]).toBeTruthy();
    return { conversation: (await getConversation(open.id))!, sessionId };
  }

  it.each([
    ['the playbook protects prompts and tool outputs', { dataProtectionEnabled: true, dataProtectionToolOutputsEnabled: true }, unprotected],
    ['the playbook protects tool outputs', { dataProtectionToolOutputsEnabled: true }, unprotected],
    ['the chat protects tool outputs', {}, { prompts: false, toolOutputs: true }],
  ])('refines and teaches from a run with its inputs and tool results redacted when %s', async (_case, flags, chat) => {
    const { conversation, sessionId } = await runReadingCustomer(flags);
    const refine = teachDeps([refinement({ description: 'Answer a customer politely.' })], { chat });
    expect(await finishRefinementCommand(refine.deps.modelTasks)({ conversationId: conversation.id, sessionId }, [provider])).toBe(
      REFINEMENT_READY,
    );
    const refined = String(refine.adapter.requests[0]!.messages[0]!.content);
    expect(refined).toContain(`Inputs: {"customer":"${MARK}"}`);
    expect(refined).toContain(`result: Customer: ${MARK}`);

    const teach = teachDeps([synthesis({ name: 'Reply to a customer' })], { chat });
    await createPlaybookFromConversation(conversation, false, selection, teach.deps);
    const taught = String(teach.adapter.requests[0]!.messages[0]!.content);
    expect(taught).toContain(`result: "Customer: ${MARK}"`);
    expect(JSON.stringify([refine.adapter.requests, teach.adapter.requests])).not.toContain(EMAIL);
  });

  it('sends nothing of a protected run when Data Protection cannot check it', async () => {
    const { conversation, sessionId } = await runReadingCustomer({ dataProtectionToolOutputsEnabled: true });
    const refine = teachDeps([], { ready: false });
    expect(await finishRefinementCommand(refine.deps.modelTasks)({ conversationId: conversation.id, sessionId }, [provider])).toBe(
      REFINEMENT_FAILED,
    );
    const teach = teachDeps([], { ready: false });
    const outcome = await createPlaybookFromConversation(conversation, false, selection, teach.deps);
    expect(outcome.fallbackReason).toBe(PROMPT_UNCHECKED_TEXT);
    expect([...refine.adapter.requests, ...teach.adapter.requests]).toEqual([]);
  });

  it('opens no run for a playbook that changed after it ran', async () => {
    const { playbook, session, completed } = await ranPlaybook();
    await updatePlaybook(playbook.id, { description: 'Changed.' });
    expect(await beginPlaybookAutoRefinementRun(completed)).toBeNull();
    expect(await activeRefinementRun(session.id)).toBeNull();
  });
});
