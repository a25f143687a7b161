// Drafting playbooks from taught messages: the evidence packet, the heuristic draft and how a
// synthesis answer is read over it.
import { describe, expect, it } from 'vitest';
import type { ModelRequestStart } from '../../src/models/tasks/request-tracker';
import {
  draftFromSynthesisAnswer,
  heuristicDraft,
  NO_SYNTHESIS_JSON,
  synthesizePlaybookDraft,
} from '../../src/playbooks/synthesis';
import { teachEvidencePacket, type EvidenceMessage } from '../../src/playbooks/teach-evidence';
import { providerRecord } from '../support/provider-records';
import { done, ScriptedAdapter, text, type ScriptedResponse } from '../support/scripted-adapter';

let sequence = 0;
const message = (
  role: 'user' | 'assistant',
  content: string,
  toolCalls: EvidenceMessage['toolCalls'] = [],
): EvidenceMessage => ({ id: `m${++sequence}`, sequence, role, content, toolCalls, createdAt: '' });

const context = { conversationTitle: 'Release', workspacePath: '/home/u/app', providerName: 'P', model: 'm1' };

const taught = [
  message('user', 'Please cut the release: tag v1.2 & push!'),
  message('assistant', 'Done.', [
    {
      id: 'c1',
      name: 'run_shell',
      input: { command: 'git push', apiKey: 'sk-live-123', nested: { Auth: 'x', note: 'n'.repeat(200) } },
      status: 'completed',
      result: 'r'.repeat(300),
    },
    { id: 'c2', name: 'run_shell', input: {}, status: 'failed' },
    { id: 'c3', name: 'write_file', input: { path: 'CHANGELOG.md' }, status: 'completed' },
  ]),
];

function deps(responses: ScriptedResponse[]) {
  const adapter = new ScriptedAdapter(responses);
  const started: ModelRequestStart[] = [];
  return {
    adapter,
    started,
    deps: {
      createAdapter: () => adapter,
      startModelRequest: (start: ModelRequestStart) => {
        started.push(start);
        return { recordUsage: async () => undefined, finish: () => undefined };
      },
    },
  };
}

describe('evidence packet', () => {
  it('lists the messages with their tool calls, secrets replaced and long texts cut', () => {
    const packet = teachEvidencePacket(context, taught).split('\n');
    expect(packet.slice(0, 8)).toEqual([
      'Teach Session Evidence',
      'Conversation title: Release',
      'Workspace path: /home/u/app',
      'Provider: P',
      'Model: m1',
      '',
      'Messages:',
      '1. USER: Please cut the release: tag v1.2 & push!',
    ]);
    expect(packet[8]).toBe('2. ASSISTANT: Done.');
    expect(packet[9]).toBe('   Tool calls:');
    expect(packet[10]).toBe('    1. run_shell [completed]');
    const input = JSON.parse(packet[11]!.replace('       input: ', ''));
    expect(input).toEqual({
      command: 'git push',
      apiKey: '<redacted-secret>',
      nested: { Auth: '<redacted-secret>', note: `${'n'.repeat(157)}...` },
    });
    expect(packet[12]).toBe(`       result: "${'r'.repeat(217)}..."`);
    expect(packet[13]).toBe('    2. run_shell [failed]');
    expect(packet[14]).toBe('       input: {}');
  });

  it('names unknown context plainly', () => {
    const packet = teachEvidencePacket(
      { conversationTitle: null, workspacePath: null, providerName: null, model: null },
      [],
    );
    expect(packet).toBe(
      'Teach Session Evidence\nConversation title: Untitled chat\nWorkspace path: None\n' +
        'Provider: Unknown\nModel: Unknown\n\nMessages:',
    );
  });
});

describe('heuristic draft', () => {
  it('is named after the first user message and has one step per distinct tool', () => {
    const draft = heuristicDraft(taught, '/home/u/app');
    expect(draft.name).toBe('Please Cut The Release Tag V12');
    expect(draft.description).toBe('Please cut the release: tag v1.2 & push!');
    expect(draft.manifest.inputs).toEqual([
      {
        key: 'workspace_path',
        label: 'Workspace Path',
        type: 'path',
        required: true,
        description: 'Project folder or workspace this playbook should operate on.',
        placeholder: '/home/u/app',
        defaultValue: '/home/u/app',
      },
    ]);
    expect(draft.manifest.steps).toEqual([
      { title: 'Run shell', detail: 'Repeat the run_shell step with the current inputs and keep approvals in place.' },
      { title: 'Write file', detail: 'Repeat the write_file step with the current inputs and keep approvals in place.' },
    ]);
    expect(draft.manifest.approvals).toEqual(['Pause for any destructive, external, or irreversible action.']);
    expect(draft.bodyMarkdown.startsWith('# Please Cut The Release Tag V12')).toBe(true);
  });

  it('falls back to its defaults without a user message, workspace or tools', () => {
    const draft = heuristicDraft([message('assistant', 'Hello')], null);
    expect(draft.name).toBe('Saved Playbook');
    expect(draft.description).toBe('A private playbook learned from a taught Vesk Tarn session.');
    expect(draft.manifest.inputs).toEqual([]);
    expect(draft.manifest.steps.map((step) => step.title)).toEqual(['Review the request', 'Execute the workflow']);
  });
});

describe('synthesis answer', () => {
  const base = heuristicDraft(taught, '/home/u/app');

  it.each([
    ['tagged', (json: string) => `Sure.\n<playbook_json>${json}</playbook_json>\nBye`],
    ['fenced', (json: string) => `Here:\n\`\`\`json\n${json}\n\`\`\``],
    ['bare', (json: string) => `Answer: ${json} end`],
  ])('reads a %s answer', (_kind, wrap) => {
    const json = JSON.stringify({ name: 'Cut a release', steps: [{ title: 'Tag', detail: 'Tag the commit.' }] });
    const { draft, fallbackReason } = draftFromSynthesisAnswer(wrap(json), base);
    expect(fallbackReason).toBeNull();
    expect(draft.name).toBe('Cut a release');
    expect(draft.manifest.steps).toEqual([{ title: 'Tag', detail: 'Tag the commit.' }]);
  });

  it('keeps the heuristic manifest for an answer with only a name, with a body generated', () => {
    const { draft } = draftFromSynthesisAnswer('<playbook_json>{"name":"Only a name"}</playbook_json>', base);
    expect(draft.manifest).toEqual(base.manifest);
    expect(draft.description).toBe(base.description);
    expect(draft.bodyMarkdown.split('\n')[0]).toBe('# Only a name');
  });

  it('takes bodyMarkdown, else executionPrompt', () => {
    const read = (answer: object) => draftFromSynthesisAnswer(JSON.stringify(answer), base).draft.bodyMarkdown;
    expect(read({ bodyMarkdown: 'Body', executionPrompt: 'Prompt' })).toBe('Body');
    expect(read({ bodyMarkdown: ' ', executionPrompt: 'Prompt' })).toBe('Prompt');
  });

  it.each([
    ['no JSON', 'I cannot help with that.', NO_SYNTHESIS_JSON],
    ['a list', '<playbook_json>[1, 2]</playbook_json>', NO_SYNTHESIS_JSON],
  ])('keeps the heuristic draft for %s, with the reason', (_kind, answer, reason) => {
    expect(draftFromSynthesisAnswer(answer, base)).toEqual({ draft: base, fallbackReason: reason });
  });

  it('keeps the heuristic draft when the answer is broken JSON', () => {
    const result = draftFromSynthesisAnswer('<playbook_json>{"name": </playbook_json>', base);
    expect(result.draft).toEqual(base);
    expect(result.fallbackReason).not.toBeNull();
  });
});

describe('playbook_synthesis task', () => {
  it('sends the system prompt and evidence and records the request under its name', async () => {
    const { adapter, started, deps: taskDeps } = deps([
      [text('<playbook_json>{"name":"Release"}</playbook_json>'), done()],
    ]);
    const result = await synthesizePlaybookDraft(
      { context, messages: taught },
      { providerConfig: providerRecord(), model: 'm1' },
      taskDeps,
    );
    expect(result.draft.name).toBe('Release');
    expect(started.map((start) => start.task)).toEqual(['playbook_synthesis']);
    const request = adapter.requests[0]!;
    expect(request.tools).toEqual([]);
    expect(request.systemPrompt).toBe(
      'You are designing a first-party Playbook for Vesk Tarn.\n' +
        'Return valid JSON only, wrapped in <playbook_json> tags.\nDo not call tools.\n' +
        'Do not add commentary outside the JSON payload.',
    );
    const prompt = String(request.messages[0]!.content);
    expect(prompt.startsWith('Synthesize a private Vesk Tarn playbook from the taught session evidence below.\n')).toBe(true);
    expect(prompt).toContain('- Never echo raw secrets, access tokens, or API keys. Convert them into secret inputs.');
    expect(prompt).toContain('\nTeach Session Evidence\n');
  });

  it('falls back to the heuristic draft on a model error', async () => {
    const { deps: taskDeps } = deps([[{ type: 'error', message: 'overloaded' }]]);
    const result = await synthesizePlaybookDraft(
      { context, messages: taught },
      { providerConfig: providerRecord(), model: 'm1' },
      taskDeps,
    );
    expect(result).toEqual({ draft: heuristicDraft(taught, '/home/u/app'), fallbackReason: 'overloaded' });
  });
});
