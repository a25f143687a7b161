// Playbooks as skill bundles and back: names, file rules, frontmatter, the round-trip file and
// the conversion errors.
import { describe, expect, it } from 'vitest';
import { normalisePlaybookManifest } from '../../src/playbooks/playbook-manifest';
import { playbookSnapshot } from '../../src/playbooks/playbook-snapshot';
import type { Playbook } from '../../src/playbooks/playbook-types';
import {
  bundleFiles,
  fallbackSkillFile,
  frontmatterValue,
  readRoundTripSnapshot,
  roundTripFile,
  slugifySkillName,
} from '../../src/playbooks/skill-bundle';
import {
  formatSkillConversionError,
  synthesizePlaybookDraftFromSkillBundle,
  synthesizeSkillBundleFromPlaybook,
} from '../../src/playbooks/skill-conversion';
import { providerRecord } from '../support/provider-records';
import { done, ScriptedAdapter, text } from '../support/scripted-adapter';

const playbook: Playbook = {
  id: 'pb1',
  name: 'Weekly Review!',
  description: 'Look back at the week.',
  scope_type: 'personal',
  workspace_path: null,
  manifest: normalisePlaybookManifest({
    inputs: [{ key: 'week', description: 'Which week.' }],
    steps: [{ title: 'Gather', detail: 'Collect the notes.' }],
    guardrails: ['Stay private.'],
  }),
  body_markdown: '# Weekly Review',
  source_conversation_id: null,
  source_session_id: null,
  provider_id: 'p1',
  model: 'm1',
  auto_refine_enabled: true,
  data_protection_enabled: false,
  data_protection_tool_outputs_enabled: false,
  last_run_at: null,
  last_dry_run_at: null,
  created_at: '',
  updated_at: '',
};

function taskDeps(answers: string[]) {
  const adapter = new ScriptedAdapter(answers.map((answer) => [text(answer), done()]));
  return {
    adapter,
    deps: {
      createAdapter: () => adapter,
      startModelRequest: () => ({ recordUsage: async () => undefined, finish: () => undefined }),
    },
  };
}

const model = { providerConfig: providerRecord(), model: 'm1' };

describe('skill names and files', () => {
  it.each([
    ['Weekly Review!', 'weekly-review'],
    ['  --Ünïcode  Plan-- ', 'n-code-plan'],
    ['!!!', 'generated-skill'],
  ])('slugifies %s as %s', (name, slug) => {
    expect(slugifySkillName(name)).toBe(slug);
  });

  it('keeps safe unique text files, names skill.md SKILL.md with our frontmatter and sorts it first', () => {
    const files = bundleFiles(
      [
        { path: 'references/b.md', content: 'B' },
        { path: 'skill.md', content: '---\nname: other\nlicense: MIT\n---\nBody' },
        { path: '../escape.md', content: 'x' },
        { path: '/abs.md', content: 'x' },
        { path: 'a/./b.md', content: 'x' },
        { path: 'references/b.md', content: 'duplicate' },
        { path: 'blank.md', content: '   ' },
        { path: 'a.md', content: 'A' },
      ],
      'fallback',
      'weekly-review',
      'Say "hi"',
    );
    expect(files.map((file) => file.path)).toEqual(['SKILL.md', 'a.md', 'references/b.md']);
    expect(files[0]!.content).toBe(
      '---\nname: weekly-review\ndescription: "Say \\"hi\\""\nuser-invocable: true\nlicense: MIT\n---\n\nBody',
    );
    expect(files[2]!.content).toBe('B');
    expect(frontmatterValue(files[0]!.content, 'description')).toBe('Say "hi"');
  });

  it('writes a fallback SKILL.md from the manifest', () => {
    const skill = fallbackSkillFile(playbook.name, playbook.description, playbook.manifest);
    expect(skill.split('\n').slice(0, 5)).toEqual([
      '---',
      'name: weekly-review',
      'description: "Look back at the week."',
      'user-invocable: true',
      '---',
    ]);
    for (const heading of ['## Goal', '## Inputs', '## Workflow', '## Guardrails']) expect(skill).toContain(heading);
    expect(skill).toContain('Use this skill when you want Vesk Tarn to repeat this workflow reliably.');
    expect(skill).toContain('1. Gather: Collect the notes.');
  });

  it('writes the round-trip file with two-space indentation and a final line break', () => {
    const file = roundTripFile(playbookSnapshot(playbook));
    expect(file.path).toBe('.vesk/source-playbook.json');
    expect(file.content.startsWith('{\n  "format": "vesk-playbook-source",\n  "version": 1,\n')).toBe(true);
    expect(file.content.endsWith('}\n')).toBe(true);
    expect(readRoundTripSnapshot(file.content)).toEqual(playbookSnapshot(playbook));
    expect(readRoundTripSnapshot('{"format":"other","version":1,"snapshot":{}}')).toBeNull();
    expect(readRoundTripSnapshot('not json')).toBeNull();
  });
});

describe('conversion', () => {
  it('falls back to the generated SKILL.md when the answer is unusable, and adds the round-trip file', async () => {
    const { deps } = taskDeps(['I would rather not.']);
    const bundle = await synthesizeSkillBundleFromPlaybook(playbook, model, deps);
    expect(bundle.skillName).toBe('weekly-review');
    expect(bundle.files.map((file) => file.path)).toEqual(['SKILL.md', '.vesk/source-playbook.json']);
    expect(bundle.files[0]!.content).toBe(fallbackSkillFile(playbook.name, playbook.description, playbook.manifest));
  });

  it('round-trips a playbook through its own bundle without a model call', async () => {
    const { deps } = taskDeps(['<skill_json>{"files":[{"path":"SKILL.md","content":"Do it."}]}</skill_json>']);
    const bundle = await synthesizeSkillBundleFromPlaybook(playbook, model, deps);
    const { adapter, deps: importDeps } = taskDeps([]);
    const draft = await synthesizePlaybookDraftFromSkillBundle(
      {
        dirPath: '/skills/weekly-review',
        files: bundle.files.map((file) => ({ ...file, kind: 'text', size: file.content.length })),
        embeddedPlaybookSnapshotRaw: bundle.files[1]!.content,
        skillName: 'weekly-review',
        description: playbook.description,
        skillFile: bundle.files[0]!.content,
      },
      model,
      importDeps,
    );
    expect(draft).toEqual(playbookSnapshot(playbook));
    expect(adapter.requests).toHaveLength(0);
  });

  it('drafts a playbook named after a skill without a round-trip file when the model fails', async () => {
    const { adapter, deps } = taskDeps(['nothing']);
    const draft = await synthesizePlaybookDraftFromSkillBundle(
      {
        dirPath: '/skills/inbox-zero',
        files: [{ path: 'SKILL.md', kind: 'text', size: 10, content: 'Sort mail.', truncated: false }],
        skillName: 'inbox-zero',
        description: 'Sort the inbox.',
        skillFile: 'Sort mail.',
      },
      model,
      deps,
    );
    expect(draft.name).toBe('Inbox Zero');
    expect(draft.manifest.steps).toHaveLength(2);
    expect(draft.manifest.guardrails).toHaveLength(1);
    expect(draft.manifest.approvals).toHaveLength(1);
    const prompt = String(adapter.requests[0]!.messages[0]!.content);
    expect(prompt).toContain('- SKILL.md [text, 10 bytes]');
    expect(prompt).toContain('<file path="SKILL.md" truncated="false">\nSort mail.\n</file>');
  });

  it.each([
    ['export', new Error('disk full'), "Tarn couldn't export this playbook as a skill. disk full"],
    ['import', null, "Tarn couldn't import this skill as a playbook. Please try again."],
    ['import', new Error('forbidden path: /root/x'), 'Tarn has no access to that folder yet. Restart Tarn and try again.'],
  ] as const)('explains a failed %s', (direction, error, message) => {
    expect(formatSkillConversionError(direction, error)).toBe(message);
  });
});
