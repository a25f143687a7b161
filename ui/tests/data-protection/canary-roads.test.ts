// Every road by which a text reaches a model, with prompts and tool outputs protected: a canary
// holding a name, an e-mail address and a phone number enters through the road, the redactor
// marks it, and no request a model receives holds any part of it.
import { describe, expect, it } from 'vitest';
import { createAssistantStore } from '../../src/agent/assistant/assistant-store';
import { createPromptQueue } from '../../src/agent/queue/prompt-queue';
import { handleSend, sendQueuedPrompt, type SendPipelineDeps } from '../../src/agent/send/handle-send';
import type { KnowledgeProviders } from '../../src/agent/send/knowledge-context';
import { runConversationSessionTurn } from '../../src/agent/session/session-turn';
import { protectTaskTurn } from '../../src/data-protection/task-protection';
import { protectedModelTasks } from '../../src/data-protection/task-deps-protection';
import { createConversation, getConversation } from '../../src/data/conversations';
import { BUILT_IN_PRESETS } from '../../src/mission-control/presets';
import { spawnSubagent } from '../../src/mission-control/subagent-runtime';
import { collectModelText } from '../../src/models/tasks/collect-text';
import { expandInput } from '../../src/shortcuts/input-expansion';
import { quietAssistantServices } from '../support/assistant-services';
import { maskingProtection } from '../support/masking-protection';
import { MemoryTurnQueue } from '../support/memory-turn-queue';
import { prepareContextScoutPrompt } from '../../src/agent/context-scout/prepare';
import { runManualContextCompaction } from '../../src/agent/session/manual-compaction';
import { createId } from '../../src/data/ids';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { appContextScoutBackend } from '../../src/agent/context-scout/scan-records';
import type { ModelRequest } from '../../src/models/adapters/types';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { useChatBackend } from '../support/chat-db';
import { done, ScriptedAdapter, text, toolCall } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

const NAME = 'Zoë Hartmann';
const EMAIL = 'zoe.hartmann@example.org';
const PHONE = '+49 170 5550123';
const CANARY = `${NAME} <${EMAIL}>, ${PHONE}`;
const PARTS = [NAME, EMAIL, PHONE];

/** The fake redactor: each part of the canary becomes its mark. */
const { protection, redact } = maskingProtection({
  [NAME]: '[redacted: private person]',
  [EMAIL]: '[redacted: private email]',
  [PHONE]: '[redacted: private phone]',
});

/** One send from the composer with both switches on, through the real turn to the fake model. */
async function sendFromComposer(
  content: string,
  hooks: Pick<SendPipelineDeps, 'expandInput' | 'knowledge'>,
): Promise<readonly ModelRequest[]> {
  const adapter = new ScriptedAdapter([[text('Done.'), done()]]);
  const turnDeps = sessionTurnDeps({ p1: adapter });
  turnDeps.loopServices = { ...turnDeps.loopServices, redactToolOutput: redact };
  const api = new MemoryTurnQueue();
  const assistant = createAssistantStore(
    quietAssistantServices((request) => runConversationSessionTurn(request, turnDeps), api),
  );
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
  let open: string | null = null;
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
      protection,
    },
    ...hooks,
  };
  await handleSend(deps, content);
  expect(errors).toEqual([]);
  expect(open && (await getConversation(open))).toBeTruthy();
  return adapter.requests;
}

/** The user message of the turn's first request. */
const lastUserText = (requests: readonly ModelRequest[]) =>
  JSON.stringify(requests[0]?.messages.at(-1)?.content);

const leaks = (requests: readonly ModelRequest[]) =>
  PARTS.filter((part) => requests.some((request) => JSON.stringify(request).includes(part)));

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
      const requests = await sendFromComposer(`Please write to ${CANARY}`, {});
      return { requests, arrived: lastUserText(requests) };
    },
  },
  'a skill’s arguments': {
    expected: 'Check every contract for a signature.',
    async run() {
      const requests = await sendFromComposer(`/contract-check the one ${CANARY} signed`, {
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
      const requests = await sendFromComposer('Who owns the release?', { knowledge: () => knowledge });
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
};

describe('a canary on every road to a model, with prompts and tool outputs protected', () => {
  it.each(Object.entries(roads))('never reaches a model through %s', async (_road, road) => {
    const { requests, arrived } = await road.run();
    expect(requests.length).toBeGreaterThan(0);
    expect(leaks(requests)).toEqual([]);
    expect(arrived).toContain(road.expected);
  });
});
