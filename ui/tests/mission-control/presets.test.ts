import { describe, expect, it } from 'vitest';
import { MissionStore, type PresetStorage } from '../../src/mission-control/mission-store';
import {
  BUILT_IN_PRESETS,
  createCustomPreset,
  CUSTOM_PRESETS_STORAGE_KEY,
  findPreset,
  matchPreset,
  parseCustomPresets,
  presetToolPolicy,
} from '../../src/mission-control/presets';

class MemoryStorage implements PresetStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe('built-in presets', () => {
  it('are the six helpers in order, each with its category, tools and budget', () => {
    const rows = BUILT_IN_PRESETS.map((p) => [p.id, p.name, p.category, p.toolPolicy, p.contextBudget]);
    const none = { shell: false, editFiles: false, web: false, webSearch: false };
    expect(rows).toEqual([
      ['codebase-cartographer', 'Codebase Cartographer', 'saved', none, 'Medium'],
      ['patch-builder', 'Patch Builder', 'saved', { ...none, shell: true, editFiles: true }, 'High'],
      ['skeptic', 'Skeptic', 'fresh', none, 'Low'],
      ['evidence-verifier', 'Evidence Verifier', 'fresh', { ...none, web: true, webSearch: true }, 'Medium'],
      ['test-runner', 'Test Runner', 'saved', { ...none, shell: true }, 'Low'],
      ['context-compressor', 'Context Compressor', 'fresh', none, 'High'],
    ]);
    for (const preset of BUILT_IN_PRESETS) {
      expect(preset.tools).toHaveLength(3);
      expect(preset.boundaries).toHaveLength(3);
      expect(preset.outputContract).toHaveLength(3);
      expect(preset.whenToUse.startsWith('Use when ')).toBe(true);
      expect(preset.createdBy).toBe('built_in');
    }
    const skeptic = findPreset(BUILT_IN_PRESETS, 'skeptic')!;
    expect(skeptic.role).toBe('Reads the plan with fresh eyes and points out risks.');
    expect(skeptic.promptStarter).toBe('Review this plan. What is missing? What could go wrong?');
    expect(skeptic.boundaries).toEqual(['No edits', 'No approvals', 'No big rewrites']);
    expect(skeptic.outputContract).toEqual(['Top concerns', 'What looks fine', 'Checks to run']);
    expect(skeptic.handoffStyle).toBe('Ranked list of concerns');
  });

  it('are found by id or name whatever the case', () => {
    expect(findPreset(BUILT_IN_PRESETS, 'PATCH-BUILDER')?.id).toBe('patch-builder');
    expect(findPreset(BUILT_IN_PRESETS, 'test runner')?.id).toBe('test-runner');
    expect(findPreset(BUILT_IN_PRESETS, 'nobody')).toBeUndefined();
  });

  it('take a queued task by the words it shares, else the first built-in', () => {
    expect(matchPreset(BUILT_IN_PRESETS, 'review the release notes for risks')?.id).toBe('skeptic');
    expect(matchPreset(BUILT_IN_PRESETS, 'zzz qqqq')?.id).toBe('codebase-cartographer');
  });
});

describe('custom presets', () => {
  it('fill what is not given with the defaults', () => {
    const preset = createCustomPreset({ name: 'Docs', role: 'Writes docs.', promptStarter: 'Write it.' });
    expect(preset.id).toMatch(/^custom-[a-z0-9]{8}$/);
    expect(preset).toMatchObject({
      category: 'saved',
      summary: 'Writes docs.',
      whenToUse: 'Use when the task fits what this helper does best.',
      boundaries: ['Stay on task', 'Ask before anything risky'],
      outputContract: ['What it found', 'Proof', 'What could go wrong', 'Suggested next step'],
      contextBudget: 'Custom',
      handoffStyle: 'Focused handoff with findings, evidence, risks, and next action',
      tools: ['read your files', 'make a to-do list'],
      toolPolicy: { shell: false, editFiles: false, web: false, webSearch: false },
      createdBy: 'user',
    });
  });

  it('list the tools their policy allows, and ephemeral ones run once', () => {
    const preset = createCustomPreset({
      name: 'Once',
      role: 'r',
      promptStarter: 'p',
      toolPolicy: { shell: true, editFiles: true, web: true, webSearch: true },
      ephemeral: true,
    });
    expect(preset.id).toMatch(/^ephemeral-[a-z0-9]{8}$/);
    expect(preset).toMatchObject({ category: 'ephemeral', contextBudget: 'Run only', createdBy: 'ephemeral' });
    expect(preset.tools).toEqual([
      'read your files',
      'edit your files',
      'run commands',
      'open web pages',
      'search the web',
      'make a to-do list',
    ]);
  });

  it('without a policy of their own get one from their tool words', () => {
    const base = createCustomPreset({ name: 'n', role: 'r', promptStarter: 'p' });
    const table: [string[], ReturnType<typeof presetToolPolicy>][] = [
      [['run the test suite'], { shell: true, editFiles: false, web: false, webSearch: false }],
      [['patch files'], { shell: false, editFiles: true, web: false, webSearch: false }],
      [['search the web'], { shell: false, editFiles: false, web: true, webSearch: true }],
      [['check sources'], { shell: false, editFiles: false, web: true, webSearch: false }],
    ];
    for (const [tools, policy] of table) {
      expect(presetToolPolicy({ ...base, tools, toolPolicy: undefined })).toEqual(policy);
    }
  });

  it('are kept newest first in local storage, ephemeral ones only in memory', () => {
    const storage = new MemoryStorage();
    const store = new MissionStore(storage);
    const first = createCustomPreset({ name: 'First', role: 'r', promptStarter: 'p' });
    const second = createCustomPreset({ name: 'Second', role: 'r', promptStarter: 'p' });
    const once = createCustomPreset({ name: 'Once', role: 'r', promptStarter: 'p', ephemeral: true });
    store.addPreset(first);
    store.addPreset(second);
    store.addPreset(once);
    const stored = JSON.parse(storage.getItem(CUSTOM_PRESETS_STORAGE_KEY)!);
    expect(stored.map((p: { name: string }) => p.name)).toEqual(['Second', 'First']);
    expect(store.presets().map((p) => p.name).slice(6)).toEqual(['Second', 'First']);
    expect(store.presetById(once.id)?.name).toBe('Once');
    expect(new MissionStore(storage).presets().slice(6).map((p) => p.name)).toEqual(['Second', 'First']);
  });

  it('stored without a required field, or not as a list, are dropped on load', () => {
    const good = createCustomPreset({ name: 'Good', role: 'r', promptStarter: 'p' });
    const { boundaries: _dropped, ...noBoundaries } = createCustomPreset({ name: 'B', role: 'r', promptStarter: 'p' });
    const entries = [good, noBoundaries, { ...good, id: '' }, { ...good, promptStarter: 3 }, null, 'x'];
    expect(parseCustomPresets(JSON.stringify(entries)).map((p) => p.name)).toEqual(['Good']);
    expect(parseCustomPresets('{not json')).toEqual([]);
    expect(parseCustomPresets('{"a":1}')).toEqual([]);
  });
});
