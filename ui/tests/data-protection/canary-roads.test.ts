// Every road by which a text reaches a model, with prompts and tool outputs protected (or only the
// switch a road names): a canary holding a name, an e-mail address and a phone number enters
// through the road, the redactor marks it, and no request a model receives holds any part of it;
// nor does it when the redactor cannot check the canary.
import { describe, expect, it } from 'vitest';
import { createAssistantStore } from '../../src/agent/assistant/assistant-store';
import { createPromptQueue } from '../../src/agent/queue/prompt-queue';
import { handleSend, sendQueuedPrompt, type SendPipelineDeps } from '../../src/agent/send/handle-send';
import type { KnowledgeProviders } from '../../src/agent/send/knowledge-context';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import type { DataProtection } from '../../src/data-protection/protection';
import { protectTaskTurn } from '../../src/data-protection/task-protection';
import { protectedModelTasks } from '../../src/data-protection/task-deps-protection';
import { createConversation, getConversation } from '../../src/data/conversations';
import { BUILT_IN_PRESETS } from '../../src/mission-control/presets';
import { spawnSubagent } from '../../src/mission-control/subagent-runtime';
import { collectModelText } from '../../src/models/tasks/collect-text';
import { expandInput } from '../../src/shortcuts/input-expansion';
import { quietAssistantServices } from '../support/assistant-services';
import { blind, CANARY, leaks, NAME, protection, redact } from '../support/canary';
import { redactorsOf } from '../support/masking-protection';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { prepareContextScoutPrompt } from '../../src/agent/context-scout/prepare';
import { runManualContextCompaction } from '../../src/agent/session/manual-compaction';
import { createId } from '../../src/data/ids';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { appContextScoutBackend } from '../../src/agent/context-scout/scan-records';
import type { ModelRequest } from '../../src/models/adapters/types';
import type { AssistantState } from '../../src/agent/assistant/assistant-store';
import { runProtectedSideReply } from '../../src/agent/side-reply/protected-side-reply';
import type { NewMessageAttachment } from '../../src/data/message-attachments';
import type { StoreApi } from 'zustand/vanilla';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { useChatBackend } from '../support/chat-db';
import { done, ScriptedAdapter, text, toolCall, type ScriptedResponse } from '../support/scripted-adapter';
import { sessionTurnDeps, testBudget, testProvider } from '../support/session-turn-deps';
import { answer } from '../support/reconciler-deps';
import type { CommandReply } from '../../src/agent/assistant/conversation-views';
import { parseBtwCommand, runBtwCommand } from '../../src/agent/side-reply/btw-command';
import { attachPackToOwner } from '../../src/memory/memory-mounts';
import { createMemoryPack } from '../../src/memory/memory-packs';
import { MEMORY_RECONCILE_SYSTEM_PROMPT } from '../../src/memory/reconcile-task';
import type { PromptBudget } from '../../src/models/budget/prompt-budget';

/** The user at the open chat while the model works. */
interface ChatUser {
  steer(content: string): Promise<unknown>;
  /** Answers each question set the model asks with `response`. */
  answer(response: (requestId: string) => unknown): void;
}

interface ComposerSend {
  hooks?: Pick<SendPipelineDeps, 'expandInput' | 'knowledge'>;
  attachments?: readonly NewMessageAttachment[];
  /** The model's answers; one "Done." by default. */
  responses?: (user: ChatUser) => ScriptedResponse[];
  service?: DataProtection;
  /** The window's switches; both on by default. */
  switches?: Switches;
  /** The turn's prompt budget; the provider's by default. */
  budget?: PromptBudget;
  /** Runs once the send has made its conversation. */
  started?: (conversationId: string) => Promise<unknown>;
}

interface Switches {
  prompts: boolean;
  toolOutputs: boolean;
}

const PROMPTS_ONLY: Switches = { prompts: true, toolOutputs: false };
const TOOL_OUTPUTS_ONLY: Switches = { prompts: false, toolOutputs: true };

/** Answers every question set the model asks in any conversation. */
function answerQuestions(assistant: StoreApi<AssistantState>, response: (requestId: string) => unknown) {
  const answered = new Set<string>();
  assistant.subscribe((state) => {
    for (const view of Object.values(state.conversations)) {
      const pending = view.pendingClarification;
      if (!pending || answered.has(pending.id)) continue;
      answered.add(pending.id);
      queueMicrotask(() => state.resolveClarificationRequest(pending.id, response(pending.id)));
    }
  });
}

/** One send from the composer with the switches on, through the real turn to the fake model. */
async function sendFromComposer(
  content: string,
  send: ComposerSend = {},
): Promise<{ requests: readonly ModelRequest[]; errors: string[]; shown: string; conversationId: string }> {
  const service = send.service ?? protection;
  const api = new MemoryTurnQueue();
  let open: string | null = null;
  let answers: ((requestId: string) => unknown) | null = null;
  const user: ChatUser = {
    steer: (text) => api.submit(open!, text, 'steer'),
    answer: (response) => void (answers = response),
  };
  const adapter = new ScriptedAdapter(send.responses?.(user) ?? [[text('Done.'), done()]]);
  const turnDeps = sessionTurnDeps({ p1: adapter });
  turnDeps.loopServices = { ...turnDeps.loopServices, ...redactorsOf(service) };
  const budget = send.budget;
  const assistant = createAssistantStore(
    quietAssistantServices(
      (request) =>
        runConversationSessionTurn(budget ? { ...request, promptBudget: Promise.resolve(budget) } : request, turnDeps),
      api,
    ),
  );
  if (answers) answerQuestions(assistant, answers);
  let deps: SendPipelineDeps;
  const queue = createPromptQueue({
    api,
    openConversationId: () => null,
    isIdle: () => true,
    canSend: () => true,
    send: (item, id, acknowledge) => sendQueuedPrompt(deps, item, id, acknowledge),
    cancelStream: () => undefined,
    deleteStoredCopies: async () => undefined,
    showError: () => undefined,
    warn: () => undefined,
  });
  const errors: string[] = [];
  deps = {
    assistant,
    queue,
    openConversationId: () => open,
    conversation: () => undefined,
    async startConversation(input) {
      const created = await createConversation(input);
      open = created.id;
      await send.started?.(created.id);
      return created;
    },
    updateConversation: async () => undefined,
    selection: () => ({ providerId: provider.id, model: 'm' }),
    providers: () => [provider],
    reloadConversations: async () => undefined,
    showError: (_id, message) => void errors.push(message),
    dataProtection: {
      choice: () => ({ ...(send.switches ?? { prompts: true, toolOutputs: true }), keepOriginals: false }),
      protection: service,
    },
    ...send.hooks,
  };
  await handleSend(deps, content, { attachments: send.attachments });
  expect(open && (await getConversation(open))).toBeTruthy();
  const view = assistant.getState().conversations[open!];
  return {
    requests: adapter.requests,
    errors,
    shown: `${view?.messages.at(-1)?.content}|${view?.error}`,
    conversationId: open!,
  };
}

/** A send whose errors are none. */
async function sentFromComposer(content: string, send: ComposerSend = {}) {
  const { requests, errors } = await sendFromComposer(content, send);
  expect(errors).toEqual([]);
  return requests;
}

/** The start of the answer holding the canary, as the model reads it. */
const ANSWERED = '"customAnswer":"[redacted: private person] <[redacted: private email]>';

/** A model that asks one question, then answers. */
const asksWhom = (user: ChatUser, answer: string): ScriptedResponse[] => {
  user.answer((requestId) => ({ requestId, answers: [{ questionId: 'whom', customAnswer: answer }] }));
  const questions = {
    title: 'Whom?',
    questions: [
      {
        id: 'whom',
        type: 'single_choice',
        title: 'Whom should I write to?',
        options: [
          { id: 'team', label: 'The team' },
          { id: 'lead', label: 'The lead' },
        ],
      },
    ],
  };
  return [
    [...toolCall('q1', 'request_clarification', questions), done('tool_use')],
    [text('Done.'), done()],
  ];
};

/** A model whose user steers it while its first step runs. */
const steered = (user: ChatUser, guidance: string): ScriptedResponse[] => [
  async (request) => {
    await user.steer(guidance);
    for (const event of [...toolCall('r1', 'read_file', { path: 'notes.md' }), done('tool_use')])
      request.onEvent(event);
  },
  [text('Done.'), done()],
];

const contacts: NewMessageAttachment = {
  id: 'att-contacts',
  kind: 'text',
  source: 'upload',
  filename: 'contacts.md',
  mimeType: 'text/markdown',
  sizeBytes: 64,
  storagePath: '/store/att-contacts/contacts.md',
  metadata: { text: { characterCount: 64, lineCount: 1, preview: 'Owner' } },
};

/** A side question of an extension's Side Chat whose earlier question holds the canary. */
async function sideChat(service: DataProtection) {
  const adapter = new ScriptedAdapter([[text('Write to them today.'), done()]]);
  const deps = sessionTurnDeps({ p1: adapter });
  deps.loopServices = { ...deps.loopServices, ...redactorsOf(service) };
  const chat = await createConversation({ providerId: provider.id, model: 'm' });
  const reply = runProtectedSideReply(
    {
      question: 'When should I write?',
      conversationId: chat.id,
      provider,
      availableProviders: [provider],
      model: 'm',
      history: [
        { role: 'user', content: `My contact is ${CANARY}` },
        { role: 'assistant', content: `I will remember ${NAME}.` },
      ],
    },
    { choice: async () => ({ prompts: true, toolOutputs: true }), protection: service },
    deps,
  );
  return { reply, adapter };
}

/** Stores rows after the conversation's last one. */
async function appendRows(conversationId: string, rows: readonly (readonly ['user' | 'assistant', string, unknown[]?])[]) {
  for (const [role, content, toolCalls] of rows)
    await createMessageAtNextSequence({ id: createId(), conversationId, role, content, toolCalls });
}

/** Two more exchanges: the rows before them can be compacted. */
const LATER_EXCHANGES = [
  ['user', 'Thanks'],
  ['assistant', 'Welcome.'],
  ['user', 'Next'],
  ['assistant', 'Sure.'],
] as const;

/** "/compact" of the conversation; answers the summary model's requests. */
async function compactNow(conversationId: string, switches: Switches) {
  const adapter = new ScriptedAdapter([[text('## Current Progress\n- contacts read'), done()]]);
  await runManualContextCompaction(
    { conversationId, providerConfig: provider, model: 'm', dataProtectionToolOutputsEnabled: switches.toolOutputs },
    sessionTurnDeps({ p1: adapter }),
  );
  return adapter.requests;
}

/** A chat whose compacted context keeps a read file holding the canary, with tool outputs protected. */
async function chatWithCompactedRead() {
  const chat = await createConversation({ providerId: provider.id, model: 'm' });
  await appendRows(chat.id, [
    ['user', 'Who owns the contacts file?'],
    ['assistant', 'Reading it.', [
      { id: 't1', name: 'read_file', input: { path: 'contacts.md' }, status: 'completed', result: CANARY },
    ]],
    ...LATER_EXCHANGES,
  ]);
  return { conversationId: chat.id, requests: await compactNow(chat.id, TOOL_OUTPUTS_ONLY) };
}

/** "/btw hi" in a chat whose tool outputs are protected; answers the requests and the card. */
async function askAside(conversationId: string, service: DataProtection) {
  const adapter = new ScriptedAdapter([[text('Hello.'), done()]]);
  const deps = sessionTurnDeps({ p1: adapter });
  deps.loopServices = { ...deps.loopServices, ...redactorsOf(service) };
  let card: CommandReply | null = null;
  await runBtwCommand(
    {
      setCard: (_id, reply) => void (card = reply),
      sideReply: (request) =>
        runProtectedSideReply(request, { choice: async () => TOOL_OUTPUTS_ONLY, protection: service }, deps),
      recordActivity: async () => undefined,
      warn: () => undefined,
    },
    {
      question: parseBtwCommand('/btw hi')!,
      conversationId,
      sessionId: conversationId,
      workspacePath: null,
      chosen: { provider, model: 'm' },
      providers: [provider],
    },
  );
  return { requests: adapter.requests, card: card as CommandReply | null };
}

/**
 * A prompt-protected send that asks to remember, in a chat with a pack holding the canary, whose
 * prompt has reached the compaction point: the turn reconciles the working brief before it ends.
 * Answers the reconcile's requests (the turn's own carries the pack as the user attached it).
 */
async function reconcileWithPack(service: DataProtection) {
  const sent = await sendFromComposer('Remember this: the release note goes out on Friday', {
    service,
    switches: PROMPTS_ONLY,
    budget: { ...testBudget, compactAtTokens: 1 },
    started: async (conversationId) => {
      const state = { durable_summary: 'Release contacts.', facts: [{ key: 'Contact', value: CANARY }] };
      const pack = await createMemoryPack('Release', state, { reason: 'save-to-memory' });
      await attachPackToOwner('conversation', conversationId, pack.id);
    },
    responses: () => [[text('Noted.'), done()], answer({ summary: 'The release note goes out on Friday.' })],
  });
  const requests = sent.requests.filter((request) => request.systemPrompt === MEMORY_RECONCILE_SYSTEM_PROMPT);
  return { ...sent, requests };
}

/** The user message of the turn's first request. */
const lastUserText = (requests: readonly ModelRequest[]) =>
  JSON.stringify(requests[0]?.messages.at(-1)?.content);

const backend = useChatBackend();
backend.sqlite.run('CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text)');
const provider = testProvider('p1');

interface Road {
  /** Runs the road with the canary and answers every request its models received. */
  run(): Promise<{ requests: readonly ModelRequest[]; arrived: string }>;
  /** What of the road's own content must still reach the model. */
  expected: string;
}

const roads: Record<string, Road> = {
  'the typed prompt': {
    expected: 'Please write to [redacted: private person] <[redacted: private email]>',
    async run() {
      const requests = await sentFromComposer(`Please write to ${CANARY}`);
      return { requests, arrived: lastUserText(requests) };
    },
  },
  'a skill’s arguments': {
    expected: 'Check every contract for a signature.',
    async run() {
      const requests = await sentFromComposer(`/contract-check the one ${CANARY} signed`, {
        hooks: {
          expandInput: (content) =>
            expandInput(content, {
              findShortcut: async () => null,
              findSkill: async (name) => ({
                name,
                body: 'Check every contract for a signature.',
                source: 'personal',
                dirPath: '/skills/contract-check',
              }),
            }),
        },
      });
      const arrived = lastUserText(requests);
      expect(arrived).toContain('User request:\\nthe one [redacted: private person]');
      return { requests, arrived };
    },
  },
  'a knowledge source': {
    expected: '## 1. Contacts\\n\\nOwner: [redacted: private person]',
    async run() {
      const knowledge: KnowledgeProviders = {
        forConversation: () => ['people'],
        run: async () => [{ title: 'Contacts', content: `Owner: ${CANARY}` }],
      };
      const requests = await sentFromComposer('Who owns the release?', {
        hooks: { knowledge: () => knowledge },
      });
      return { requests, arrived: lastUserText(requests) };
    },
  },
  'a one-shot task reading what the user wrote': {
    expected: 'Remember: [redacted: private person]',
    async run() {
      const adapter = new ScriptedAdapter([[text('{}'), done()]]);
      const deps = protectedModelTasks(sessionTurnDeps({ p1: adapter }).modelTasks, protection, () => true);
      await collectModelText(deps.createAdapter(provider), {
        model: 'm',
        systemPrompt: `Known people: ${NAME}`,
        messages: [{ role: 'user', content: [{ type: 'text', text: `Remember: ${CANARY}` }] }],
      }, { recordUsage: async () => undefined, finish: () => undefined });
      return { requests: adapter.requests, arrived: JSON.stringify(adapter.requests[0]?.messages) };
    },
  },
  'a Mission Control helper’s assignment': {
    expected: 'Call [redacted: private person]',
    async run() {
      const adapter = new ScriptedAdapter([[text('Done.'), done()]]);
      await spawnSubagent(
        {
          createConversation,
          runTurn: (request) => runConversationSessionTurn(request, sessionTurnDeps({ p1: adapter })),
          protectTurn: (assignment) =>
            protectTaskTurn(protection, {
              prompt: assignment,
              storedText: assignment,
              protectPrompt: true,
              protectToolOutputs: true,
              keepOriginals: false,
            }),
        },
        {
          preset: BUILT_IN_PRESETS[0]!,
          draft: {
            objective: `Call ${CANARY}`,
            successCriteria: [],
            selectedPresetIds: [],
            autonomy: 'balanced',
            contextMode: 'fresh',
            approvalRules: [],
          },
          card: {
            id: 'card-1',
            missionId: 'm1',
            title: 'Follow up',
            ownerPresetId: BUILT_IN_PRESETS[0]!.id,
            ownerName: 'Helper',
            column: 'backlog',
            status: 'queued',
            description: '',
            dependencies: [],
            evidence: [],
            nextAction: `Call ${CANARY}`,
            risk: 'low',
            updatedLabel: '',
            sourceConversationId: 'c0',
            startedAt: null,
            completedAt: null,
            childConversationId: null,
            tokens: { input: 0, output: 0 },
          },
          place: { providerConfig: provider, model: 'm' },
          requestPermission: async () => 'allow',
        },
      );
      return { requests: adapter.requests, arrived: lastUserText(adapter.requests) };
    },
  },
  'a tool result later compacted': {
    expected: '- read_file (completed) input: {"path":"contacts.md"}',
    async run() {
      const { requests } = await chatWithCompactedRead();
      return { requests, arrived: String(requests[0]?.messages[0]?.content) };
    },
  },
  'a compacted tool result, in a side question’s system prompt (tool outputs only)': {
    expected: '- read_file x1 - last completed - [redacted: private person] <[redacted: private email]>, [redacted: private phone]',
    async run() {
      const compacted = await chatWithCompactedRead();
      const aside = await askAside(compacted.conversationId, protection);
      expect(aside.card).toMatchObject({ content: 'Hello.', isStreaming: false });
      return { requests: [...compacted.requests, ...aside.requests], arrived: String(aside.requests[0]?.systemPrompt) };
    },
  },
  'a file the workspace preflight reads': {
    expected: 'Contact: [redacted: private person] <[redacted: private email]>',
    async run() {
      backend.commands.set('context_scout_scan', () => ({
        workspacePath: '/ws',
        filesChecked: 1,
        filesSelected: 0,
        symbolsFound: 0,
        enabledLanguages: ['typescript'],
        hits: [],
        projectMap: [],
      }));
      backend.commands.set('context_scout_collect_files', () => []);
      const registry = new ToolRegistry();
      registry.register({
        name: 'read_file',
        execute: async (call) => ({
          toolCallId: call.id,
          content: `// Contact: ${CANARY}\nexport const owner = 1;`,
          isError: false,
        }),
      });
      const adapter = new ScriptedAdapter([
        [...toolCall('r1', 'read_file', { path: 'src/owner.ts' }), done('tool_use')],
        [text('{"refinedPrompt": "Fix the owner constant."}'), done()],
      ]);
      const deps = sessionTurnDeps({ p1: adapter }, {}, registry);
      deps.loopServices = { ...deps.loopServices, redactToolOutput: redact };
      await prepareContextScoutPrompt(
        {
          prompt: 'fix the owner constant',
          workspacePath: '/ws',
          settings: { intent: 'fix', depth: 'lean', languages: ['typescript'] },
          model: { providerConfig: provider, model: 'scout-model' },
          directoryAccess: [],
          protectToolOutputs: true,
        },
        { ...deps, backend: appContextScoutBackend, log: () => undefined },
      );
      return { requests: adapter.requests, arrived: JSON.stringify(adapter.requests.at(-1)?.messages) };
    },
  },
  'a steering text typed while the reply runs': {
    expected: 'Call [redacted: private person] <[redacted: private email]>, [redacted: private phone] instead',
    async run() {
      const requests = await sentFromComposer('Write the release note', {
        responses: (user) => steered(user, `Call ${CANARY} instead`),
      });
      return { requests, arrived: JSON.stringify(requests[1]?.messages) };
    },
  },
  'an answer to the model’s question': {
    expected: '[redacted: private person] <[redacted: private email]>',
    async run() {
      const requests = await sentFromComposer('Write the release note', {
        responses: (user) => asksWhom(user, CANARY),
      });
      return { requests, arrived: JSON.stringify(requests[1]?.messages.at(-1)) };
    },
  },
  'an answer to the model’s question, compacted and read by the next turn (prompts only)': {
    expected: ANSWERED,
    async run() {
      const sent = await sendFromComposer('Write the release note', {
        switches: PROMPTS_ONLY,
        responses: (user) => asksWhom(user, CANARY),
      });
      expect(sent.errors).toEqual([]);
      await appendRows(sent.conversationId, LATER_EXCHANGES);
      const summary = await compactNow(sent.conversationId, PROMPTS_ONLY);
      const next = new ScriptedAdapter([[text('Done.'), done()]]);
      await runConversationSessionTurn(
        { conversationId: sent.conversationId, content: 'Go on', model: 'm', providerConfig: provider },
        sessionTurnDeps({ p1: next }),
      );
      const systemPrompt = String(next.requests[0]?.systemPrompt);
      expect(systemPrompt).toContain(`### Tool Activity\n- request_clarification x1 - last completed - `);
      expect(systemPrompt).toContain(ANSWERED);
      return {
        requests: [...sent.requests, ...summary, ...next.requests],
        arrived: String(summary[0]?.messages[0]?.content),
      };
    },
  },
  'an attached memory pack, in the turn’s working-brief reconcile (prompts only)': {
    expected: 'Contact: [redacted: private person] <[redacted: private email]>, [redacted: private phone]',
    async run() {
      const { requests } = await reconcileWithPack(protection);
      return { requests, arrived: JSON.stringify(requests[0]?.messages) };
    },
  },
  'a text file attached to the prompt': {
    expected: 'Owner: [redacted: private person] <[redacted: private email]>',
    async run() {
      backend.commands.set('attachment_read_stored_text', () => `Owner: ${CANARY}`);
      const requests = await sentFromComposer('Who owns the release?', { attachments: [contacts] });
      return { requests, arrived: lastUserText(requests) };
    },
  },
  'an earlier question of an extension’s Side Chat': {
    expected: 'My contact is [redacted: private person]',
    async run() {
      const { reply, adapter } = await sideChat(protection);
      await reply;
      return { requests: adapter.requests, arrived: JSON.stringify(adapter.requests[0]?.messages) };
    },
  },
};

describe('a canary on every road to a model, with its switches on', () => {
  it.each(Object.entries(roads))('never reaches a model through %s', async (_road, road) => {
    const { requests, arrived } = await road.run();
    expect(requests.length).toBeGreaterThan(0);
    expect(leaks(requests)).toEqual([]);
    expect(arrived).toContain(road.expected);
  });
});

const UNCHECKED = 'Data Protection could not check this prompt. Nothing was sent.';

interface UncheckedRoad {
  /** Runs the road with the canary; answers every request and what the user sees. */
  run(): Promise<{ requests: readonly ModelRequest[]; shown: string }>;
  shown: string;
}

const uncheckedRoads: Record<string, UncheckedRoad> = {
  'a steering text is not sent': {
    shown: 'Done.|null',
    run: () =>
      sendFromComposer('Write the release note', {
        service: blind,
        responses: (user) => steered(user, `Call ${CANARY} instead`),
      }),
  },
  'an answer to the model’s question is withheld': {
    shown: 'Done.|null',
    async run() {
      const sent = await sendFromComposer('Write the release note', {
        service: blind,
        responses: (user) => asksWhom(user, CANARY),
      });
      expect(JSON.stringify(sent.requests[1]?.messages.at(-1))).toContain(
        'Data Protection could not check this tool output. The raw result was not sent back to the model.',
      );
      return sent;
    },
  },
  'a prompt with an attached file is not sent': {
    shown: `**Error:** ${UNCHECKED}|${UNCHECKED}`,
    run() {
      backend.commands.set('attachment_read_stored_text', () => `Owner: ${CANARY}`);
      return sendFromComposer('Who owns the release?', { service: blind, attachments: [contacts] });
    },
  },
  'a compacted tool result is withheld from a side question’s system prompt': {
    shown: 'Hello.',
    async run() {
      const compacted = await chatWithCompactedRead();
      const aside = await askAside(compacted.conversationId, blind);
      expect(aside.requests[0]?.systemPrompt).toContain(
        '- read_file x1 - last completed - Data Protection could not check this tool output. The raw result was not sent back to the model.',
      );
      return { requests: [...compacted.requests, ...aside.requests], shown: String(aside.card?.content) };
    },
  },
  'a working-brief reconcile holding a pack is not sent': {
    shown: `Noted.|The reply was saved, but the working brief could not be reconciled: ${UNCHECKED}`,
    run: () => reconcileWithPack(blind),
  },
  'a Side Chat question is not sent': {
    shown: UNCHECKED,
    async run() {
      const { reply, adapter } = await sideChat(blind);
      const shown = await reply.then(
        () => 'answered',
        (error: Error) => error.message,
      );
      return { requests: adapter.requests, shown };
    },
  },
};

describe('a canary the redactor cannot check', () => {
  it.each(Object.entries(uncheckedRoads))('never reaches a model: %s', async (_road, road) => {
    const { requests, shown } = await road.run();
    expect(leaks(requests)).toEqual([]);
    expect(shown).toBe(road.shown);
  });
});
