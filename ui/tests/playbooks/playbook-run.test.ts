// A playbook run in a chat and the run dialog's rules, over the real records and a recording send;
// a dry run as a real side reply to a scripted model.
import { describe, expect, it } from 'vitest';
import type { SendPromptArgs } from '../../src/agent/assistant/assistant-types';
import { runEphemeralSideReply } from '../../src/agent/side-reply/side-reply';
import type { BotRecord } from '../../src/agents/bot-types';
import { PROMPT_UNCHECKED_TEXT } from '../../src/data-protection/send-protection';
import type { ChatProtection } from '../../src/data-protection/task-deps-protection';
import { protectTaskTurn } from '../../src/data-protection/task-protection';
import { createConversation, type Conversation } from '../../src/data/conversations';
import { createMessageAtNextSequence } from '../../src/data/messages';
import { getBuiltInPlaybook } from '../../src/playbooks/builtin-playbooks';
import { draftFromPlaybook, manifestOfDraft, saveEditorDraft, stepsOf } from '../../src/playbooks/editor-draft';
import {
  dryRunPlaybook,
  NO_MODEL_TEXT,
  NO_PROVIDER_TEXT,
  PlaybookInputError,
  runPlaybookInChat,
  type ChatRunDeps,
  type ChatRunInput,
  type DryRunDeps,
} from '../../src/playbooks/playbook-run';
import { deletePlaybook, getPlaybook, upsertPlaybook } from '../../src/playbooks/playbook-records';
import { FIX_INPUTS_TEXT, runRefusal, START_AGENT_TEXT } from '../../src/playbooks/run-dialog-rules';
import { useChatBackend } from '../support/chat-db';
import { maskingProtection } from '../support/masking-protection';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';
import { sessionTurnDeps, testProvider } from '../support/session-turn-deps';

useChatBackend();

function recordingDeps(providers = [testProvider('p1', 'Local'), testProvider('p2', 'Cloud')]) {
  const sent: SendPromptArgs[] = [];
  const conversations = new Map<string, Conversation>();
  const deps: ChatRunDeps = {
    providers: () => providers,
    conversation: (id) => conversations.get(id),
    async startConversation(input) {
      const conversation = { id: `c${conversations.size + 1}`, sessionId: null, directoryAccess: [], ...input } as Conversation;
      conversations.set(conversation.id, conversation);
      return conversation;
    },
    async updateConversation(id, fields) {
      conversations.set(id, { ...conversations.get(id)!, ...fields } as Conversation);
    },
    async sendPrompt(args) {
      sent.push(args);
      return 'completed';
    },
    protect: async ({ prompt, storedText, protectToolOutputs }) => ({ prompt, storedText, protectToolOutputs }),
    warn: () => undefined,
  };
  return { deps, sent, conversations };
}

const deploy = (patch: Record<string, unknown> = {}) =>
  upsertPlaybook({
    name: 'Deploy',
    description: '',
    scopeType: 'personal',
    workspacePath: null,
    manifest: { inputs: [{ key: 'target', label: 'Target' }, { key: 'token', type: 'secret' }] },
    ...patch,
  });

const input = (playbook: ChatRunInput['playbook'], patch: Partial<ChatRunInput> = {}): ChatRunInput => ({
  playbook,
  inputValues: { target: 'prod', token: 's3cret' },
  conversationId: null,
  workspacePath: null,
  fallback: { providerId: 'p1', model: 'm1' },
  ...patch,
});

describe('a run in a chat', () => {
  it('sends the prompt to the model, stores the masked text and attaches the playbook packs', async () => {
    const playbook = await deploy();
    const { deps, sent } = recordingDeps();
    const conversation = await runPlaybookInChat(deps, input(playbook));
    expect(sent).toHaveLength(1);
    const [args] = sent;
    expect(args).toMatchObject({
      conversationId: conversation.id,
      model: 'm1',
      memoryOwners: [{ ownerType: 'playbook', ownerId: playbook.id }],
    });
    expect(args?.provider?.id).toBe('p1');
    expect(args?.persistedUserContent).toContain('- token: <secret>');
    expect(args?.modelInputContent).toContain('- token: s3cret');
    expect((await getPlaybook(playbook.id))?.last_run_at).not.toBeNull();
  });

  it('runs on the playbook override and moves the current chat to it', async () => {
    const playbook = await deploy({ providerId: 'p2', model: 'big' });
    const { deps, sent, conversations } = recordingDeps();
    const open = await deps.startConversation({ providerId: 'p1', model: 'm1' });
    await runPlaybookInChat(deps, input(playbook, { conversationId: open.id }));
    expect([sent[0]?.provider?.id, sent[0]?.model]).toEqual(['p2', 'big']);
    expect(conversations.get(open.id)).toMatchObject({ providerId: 'p2', model: 'big' });
  });

  it.each([
    ['no model anywhere', { fallback: { providerId: 'p1', model: null } }, NO_MODEL_TEXT],
    ['an unknown provider name', { given: { providerName: 'Elsewhere' } }, NO_PROVIDER_TEXT],
    ['a missing required input', { inputValues: { token: 'x' } }, 'Playbook inputs are invalid.'],
  ])('refuses %s and sends nothing', async (_, patch, message) => {
    const playbook = await deploy();
    const { deps, sent } = recordingDeps();
    await expect(runPlaybookInChat(deps, input(playbook, patch))).rejects.toThrow(message);
    expect(sent).toEqual([]);
  });

  it('a playbook deleted once its turn started still answers the conversation the turn runs in', async () => {
    const playbook = await deploy();
    const { deps, sent } = recordingDeps();
    const conversation = await runPlaybookInChat(
      {
        ...deps,
        sendPrompt: async (args) => {
          await deletePlaybook(playbook.id);
          return deps.sendPrompt(args);
        },
      },
      input(playbook),
    );
    expect(conversation.id).toBe('c1');
    expect(sent).toHaveLength(1);
  });

  it('reports the inputs at fault', async () => {
    const playbook = await deploy();
    const failure = await runPlaybookInChat(recordingDeps().deps, input(playbook, { inputValues: {} })).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(PlaybookInputError);
    expect((failure as PlaybookInputError).validated.missingRequiredKeys).toEqual(['target', 'token']);
  });

  it('finds the provider by name and runs a built-in without touching any record', async () => {
    const builtIn = getBuiltInPlaybook('builtin:research-brief', null)!;
    const { deps, sent } = recordingDeps();
    await runPlaybookInChat(deps, input(builtIn, { inputValues: { question: 'Why?' }, given: { providerName: ' cloud ' } }));
    expect(sent[0]?.provider?.id).toBe('p2');
  });
});

describe('a dry run', () => {
  const EMAIL = 'jane@example.com';
  const MARK = '[redacted: private email]';
  const off: ChatProtection = { prompts: false, toolOutputs: false };

  /**
   * A dry run of a playbook with a customer input in a chat whose earlier answer stored a raw tool
   * result holding the same address, as a turn whose loop failed stores it.
   */
  async function dryRun(flags: { dataProtectionEnabled?: boolean; dataProtectionToolOutputsEnabled?: boolean }, chat: ChatProtection, ready = true) {
    const conversation = await createConversation({ providerId: 'p1', model: 'm1' });
    await createMessageAtNextSequence({ id: 'u1', conversationId: conversation.id, role: 'user', content: 'Who wrote in?' });
    await createMessageAtNextSequence({
      id: 'a1',
      conversationId: conversation.id,
      role: 'assistant',
      content: 'Looking.',
      toolCalls: [{ id: 't1', name: 'read_file', input: { path: 'inbox.csv' }, status: 'completed', result: `Customer: ${EMAIL}` }],
    });
    const playbook = await deploy({ manifest: { inputs: [{ key: 'customer_email' }] }, ...flags });
    const adapter = new ScriptedAdapter([[text('## Goal\nReply.'), done()]]);
    const { protection, redact } = maskingProtection({ [EMAIL]: MARK }, { ready });
    const turnDeps = sessionTurnDeps({ p1: adapter });
    turnDeps.loopServices = { ...turnDeps.loopServices, redactToolOutput: redact };
    const deps: DryRunDeps = {
      providers: () => [testProvider('p1')],
      chatProtection: async () => chat,
      protect: (turn) => protectTaskTurn(protection, { ...turn, keepOriginals: false }),
      sideReply: (request) => runEphemeralSideReply(request, turnDeps),
    };
    const preview = dryRunPlaybook(deps, input(playbook, { inputValues: { customer_email: EMAIL }, conversationId: conversation.id }));
    return { preview, adapter };
  }

  it.each([
    ['the playbook protects prompts and tool outputs', { dataProtectionEnabled: true, dataProtectionToolOutputsEnabled: true }, off],
    ['the chat protects prompts and tool outputs', {}, { prompts: true, toolOutputs: true }],
    ['the playbook protects prompts and the chat tool outputs', { dataProtectionEnabled: true }, { prompts: false, toolOutputs: true }],
  ])('asks for the plan with the inputs and the chat redacted when %s', async (_case, flags, chat) => {
    const { preview, adapter } = await dryRun(flags, chat);
    expect(await preview).toBe('## Goal\nReply.');
    const request = JSON.stringify(adapter.requests);
    expect(request).toContain(`- customer_email: ${MARK}`);
    expect(request).toContain(`Customer: ${MARK}`);
    expect(request).not.toContain(EMAIL);
  });

  it('sends nothing when the inputs cannot be checked', async () => {
    const { preview, adapter } = await dryRun({ dataProtectionEnabled: true }, off, false);
    await expect(preview).rejects.toThrow(PROMPT_UNCHECKED_TEXT);
    expect(adapter.requests).toEqual([]);
  });
});

describe('the run dialog and the editor', () => {
  const inputs = getBuiltInPlaybook('builtin:weekly-planner', null)!.manifest.inputs;
  const filled = { commitments: 'Dentist', priorities: 'Report' };
  const runningAgent = { id: 'b1', status: 'ready' } as BotRecord;

  it.each([
    [{}, 'new', [], FIX_INPUTS_TEXT],
    [filled, 'agent', [{ id: 'b0', status: 'stopped' } as BotRecord], START_AGENT_TEXT],
    [filled, 'agent', [runningAgent], null],
    [filled, 'current', [], null],
  ] as const)('values %j in %s with agents %j: %s', (values, destination, agents, text) => {
    expect(runRefusal(inputs, values, destination, agents.filter((bot) => bot.status === 'ready'))?.text ?? null).toBe(text);
  });

  it('makes an editable copy of a template that keeps its manifest', () => {
    const template = getBuiltInPlaybook('builtin:bug-triage', '/w')!;
    const draft = draftFromPlaybook(template);
    expect(draft).toMatchObject({ id: null, body: '', scopeType: 'workspace', name: 'Bug Triage' });
    const manifest = manifestOfDraft(draft);
    expect(manifest.steps).toEqual(template.manifest.steps);
    expect(manifest.guardrails).toEqual(template.manifest.guardrails);
    expect(stepsOf(' Plan: do it \nJust one\n\n')).toEqual([
      { title: 'Plan', detail: 'do it' },
      { title: 'Just one', detail: 'Just one' },
    ]);
  });

  it('makes the instructions again from edited steps unless they were written by hand', async () => {
    const generated = await deploy({ manifest: { steps: [{ title: 'Build', detail: 'run make' }] } });
    const edited = { ...draftFromPlaybook(generated), stepsText: 'Build: run make\nShip: push the tag' };
    const saved = await saveEditorDraft(edited, null);
    expect(saved.body_markdown).toContain('2. Ship: push the tag');
    expect(saved.body_markdown).not.toBe(generated.body_markdown);

    const handWritten = await upsertPlaybook({ ...edited, id: saved.id, scopeType: 'personal', workspacePath: null, manifest: manifestOfDraft(edited), bodyMarkdown: 'Ship with care.' });
    const again = await saveEditorDraft({ ...draftFromPlaybook(handWritten), stepsText: 'Ship: push' }, null);
    expect(again.body_markdown).toBe('Ship with care.');
  });
});
