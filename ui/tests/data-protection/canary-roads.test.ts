// Every road by which a text reaches a model, with prompts and tool outputs protected: a canary
// holding a name, an e-mail address and a phone number enters through the road, the redactor
// marks it, and no request a model receives holds any part of it; nor does it when the redactor
// cannot check the canary.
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
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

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
}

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

/** One send from the composer with both switches on, through the real turn to the fake model. */
async function sendFromComposer(
  content: string,
  send: ComposerSend = {},
): Promise<{ requests: readonly ModelRequest[]; errors: string[]; shown: string }> {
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
  const assistant = createAssistantStore(
    quietAssistantServices((request) => runConversationSessionTurn(request, turnDeps), api),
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
      return created;
    },
    updateConversation: async () => undefined,
    selection: () => ({ providerId: provider.id, model: 'm' }),
    providers: () => [provider],
    reloadConversations: async () => undefined,
    showError: (_id, message) => void errors.push(message),
    dataProtection: {
      choice: () => ({ prompts: true, toolOutputs: true, keepOriginals: false }),
      protection: service,
    },
    ...send.hooks,
  };
  await handleSend(deps, content, { attachments: send.attachments });
  expect(open && (await getConversation(open))).toBeTruthy();
  const view = assistant.getState().conversations[open!];
  return { requests: adapter.requests, errors, shown: `${view?.messages.at(-1)?.content}|${view?.error}` };
}

/** A send whose errors are none. */
async function sentFromComposer(content: string, send: ComposerSend = {}) {
  const { requests, errors } = await sendFromComposer(content, send);
  expect(errors).toEqual([]);
  return requests;
}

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

/** The user message of the turn's first request. */
const lastUserText = (requests: readonly ModelRequest[]) =>
  JSON.stringify(requests[0]?.messages.at(-1)?.content);

const backend = useChatBackend();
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
      const chat = await createConversation({ providerId: provider.id, model: 'm' });
      const add = (role: 'user' | 'assistant', content: string, toolCalls?: unknown[]) =>
        createMessageAtNextSequence({ id: createId(), conversationId: chat.id, role, content, toolCalls });
      await add('user', 'Who owns the contacts file?');
      await add('assistant', 'Reading it.', [
        { id: 't1', name: 'read_file', input: { path: 'contacts.md' }, status: 'completed', result: CANARY },
      ]);
      for (const [role, content] of [
        ['user', 'Thanks'],
        ['assistant', 'Welcome.'],
        ['user', 'Next'],
        ['assistant', 'Sure.'],
      ] as const)
        await add(role, content);
      const adapter = new ScriptedAdapter([[text('## Current Progress\n- contacts read'), done()]]);
      await runManualContextCompaction(
        { conversationId: chat.id, providerConfig: provider, model: 'm', dataProtectionToolOutputsEnabled: true },
        sessionTurnDeps({ p1: adapter }),
      );
      return { requests: adapter.requests, arrived: String(adapter.requests[0]?.messages[0]?.content) };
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

describe('a canary on every road to a model, with prompts and tool outputs protected', () => {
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
