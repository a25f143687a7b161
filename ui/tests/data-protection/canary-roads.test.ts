// Every road by which a text reaches a model, with prompts and tool outputs protected: a canary
// holding a name, an e-mail address and a phone number enters through the road, the redactor
// marks it, and no request a model receives holds any part of it.
import { describe, expect, it } from 'vitest';
import { prepareContextScoutPrompt } from '../../src/agent/context-scout/prepare';
import { runManualContextCompaction } from '../../src/agent/session/manual-compaction';
import { createConversation } from '../../src/data/conversations';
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
const redact = async (text: string) =>
  text
    .replaceAll(NAME, '[redacted: private person]')
    .replaceAll(EMAIL, '[redacted: private email]')
    .replaceAll(PHONE, '[redacted: private phone]');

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
