// The Playbook tools over the backend's tables: their answers, their refusals in their words, and
// runs handed to a recording chat.
import { beforeEach, describe, expect, it } from 'vitest';
import type { SendPromptArgs } from '../../src/agent/assistant/assistant-types';
import type { Conversation } from '../../src/data/conversations';
import { getPlaybook, upsertPlaybook } from '../../src/playbooks/playbook-records';
import type { ChatRunDeps } from '../../src/playbooks/playbook-run';
import { registerPlaybookTools } from '../../src/playbooks/tools/playbook-tools';
import { ToolRegistry } from '../../src/tools/tool-registry';
import { builtinTool } from '../../src/tools/tool-table';
import type { ToolExecutionContext } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';
import { testProvider } from '../support/session-turn-deps';
import { toolCalls } from '../support/tool-calls';

useChatBackend();
let registry: ToolRegistry;
let sent: SendPromptArgs[];
let sideQuestions: string[];

beforeEach(() => {
  registry = new ToolRegistry();
  sent = [];
  sideQuestions = [];
  const providers = [testProvider('p1')];
  const protect: ChatRunDeps['protect'] = async ({ prompt, storedText, protectToolOutputs }) => ({ prompt, storedText, protectToolOutputs });
  registerPlaybookTools(
    {
      chatRun: () => ({
        providers: () => providers,
        conversation: () => undefined,
        startConversation: async (input) => ({ id: 'new-chat', sessionId: null, directoryAccess: [], ...input }) as Conversation,
        updateConversation: async () => undefined,
        sendPrompt: async (args) => {
          sent.push(args);
          return 'completed';
        },
        protect,
        warn: () => undefined,
      }),
      dryRun: {
        providers: () => providers,
        chatProtection: async () => ({ prompts: false, toolOutputs: false }),
        protect,
        sideReply: async (request) => {
          sideQuestions.push(request.question);
          return { text: '## Goal\nShip it.', reasoning: '', usage: { inputTokens: 0, outputTokens: 0 }, finishReason: 'stop' };
        },
      },
    },
    registry,
  );
});

const context: ToolExecutionContext = { workspacePath: '/w/app', providerConfig: { id: 'p1' }, model: 'm1' };
const { run, parsed } = toolCalls(() => registry, context);

const refusal = async (name: string, input: Record<string, unknown>) => {
  const result = await run(name, input);
  expect(result.isError).toBe(true);
  return result.content;
};

describe('the Playbook tools', () => {
  it('read and manage, as their permission classes say', () => {
    expect(['list_playbooks', 'get_playbook', 'configure_playbook', 'run_playbook'].map((name) => builtinTool(name)?.permission)).toEqual([
      'app.read',
      'app.read',
      'app.manage',
      'app.manage',
    ]);
  });

  it.each([
    ['configure_playbook', { action: 'rename' }, 'configure_playbook requires action=create|update|delete|save_builtin.'],
    ['configure_playbook', { action: 'create' }, 'configure_playbook create requires name.'],
    ['configure_playbook', { action: 'create', name: 'X' }, 'configure_playbook create requires manifest or body_markdown.'],
    ['configure_playbook', { action: 'update', playbook_id: 'builtin:pr-review' }, 'Built-in Playbooks are read-only. Save a copy first if you want to edit one.'],
    ['configure_playbook', { action: 'delete', playbook_name: 'pr review' }, 'Built-in Playbooks cannot be deleted. Save a copy first if you want to change one.'],
    ['configure_playbook', { action: 'delete', playbook_id: 'missing' }, 'Could not find that Playbook.'],
    ['get_playbook', { playbook_name: 'Nothing like it' }, 'Could not find that Playbook.'],
  ])('%s %j answers %s', async (name, input, text) => {
    expect(await refusal(name, input)).toBe(text);
  });

  it('creates a workspace playbook with a generated body, updates it and copies a built-in', async () => {
    const created = await parsed('configure_playbook', {
      action: 'create',
      name: 'Deploy',
      manifest: { inputs: [{ key: 'Target Env' }] },
      data_protection_enabled: true,
    });
    expect(created.saved).toBe(true);
    expect(created.playbook).toMatchObject({
      scope_type: 'workspace',
      workspace_path: '/w/app',
      data_protection_enabled: true,
      builtin: false,
      input_count: 1,
    });
    expect(created.playbook.body_markdown).toContain('- `target_env` (Text, Required)');

    const updated = await parsed('configure_playbook', { action: 'update', playbook_name: 'deploy', description: 'Ship it.' });
    expect(updated.playbook.body_markdown.split('\n').slice(0, 3)).toEqual(['# Deploy', '', 'Ship it.']);

    const copy = await parsed('configure_playbook', { action: 'save_builtin', playbook_id: 'builtin:pr-review', name: 'My review' });
    expect(copy).toMatchObject({ saved: true, source: 'builtin', playbook: { name: 'My review', builtin: false } });
    expect(await refusal('configure_playbook', { action: 'save_builtin', playbook_id: created.playbook.id })).toBe(
      'save_builtin only works with built-in Playbooks.',
    );

    const deleted = await parsed('configure_playbook', { action: 'delete', playbook_id: created.playbook.id });
    expect(deleted).toEqual({ id: created.playbook.id, name: 'Deploy', deleted: true });
    expect(await getPlaybook(created.playbook.id)).toBeNull();
  });

  it('lists by source and refuses a name two saved playbooks share', async () => {
    expect((await run('list_playbooks', { source: 'saved' })).content).toBe('No Playbooks matched that scope.');
    expect(await parsed('list_playbooks', { source: 'builtin' })).toHaveLength(20);
    for (const name of ['Deploy', 'deploy']) {
      await upsertPlaybook({ name, description: '', scopeType: 'workspace', workspacePath: '/w/app', manifest: {} });
    }
    expect(await parsed('list_playbooks')).toHaveLength(22);
    expect(await refusal('get_playbook', { playbook_name: ' DEPLOY ' })).toBe(
      "Multiple playbooks share the name 'DEPLOY'. Use playbook_id instead.",
    );
  });

  it('runs in a new chat, dry-runs as a plan and answers invalid inputs with their details', async () => {
    const started = await parsed('run_playbook', { playbook_id: 'builtin:research-brief', input_values: { question: 'Why?' } });
    expect(started).toEqual({
      playbook_id: 'builtin:research-brief',
      playbook_name: 'Research Brief',
      mode: 'run',
      conversation_id: 'new-chat',
      started: true,
    });
    expect(sent[0]?.modelInputContent).toContain('Execute the private Playbook "Research Brief".');

    const plan = await parsed('run_playbook', { playbook_name: 'research brief', mode: 'dry_run', input_values: { question: 'Why?' } });
    expect(plan).toMatchObject({ mode: 'dry_run', preview: '## Goal\nShip it.', playbook: { id: 'builtin:research-brief' } });
    expect(sideQuestions[0]).toContain('Create a dry-run plan for the private Playbook "Research Brief".');

    const invalid = await run('run_playbook', { playbook_id: 'builtin:research-brief' });
    expect(invalid.isError).toBe(true);
    expect(JSON.parse(invalid.content)).toEqual({
      error: 'Playbook inputs are invalid.',
      errors_by_key: { question: 'Question is required.' },
      missing_required_keys: ['question'],
    });
  });
});
