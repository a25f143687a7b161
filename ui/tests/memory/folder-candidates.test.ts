// Which rules, decisions and brief items a reconcile proposes to a learning folder.
import { describe, expect, it } from 'vitest';
import { normaliseWorkingBriefState } from '../../src/memory/brief-state';
import { durableStatements } from '../../src/memory/durable-statements';
import { gatherFolderCandidates } from '../../src/memory/folder-candidates';
import { folderPackBase, withAcceptedCandidate } from '../../src/memory/folder-pack-state';
import { normaliseMemoryPackState } from '../../src/memory/pack-state';

const brief = (value: Record<string, unknown>) => normaliseWorkingBriefState(value);
const user = (content: string) => ({ role: 'user', content });

describe('durable statements', () => {
  it.each([
    [
      'rules after "durable rules:", a constraint and a decision',
      'Durable rules: Never deploy to production on a Friday; Release notes live in the docs folder.',
      [
        { kind: 'constraint', value: 'Never deploy to production on a Friday' },
        { kind: 'decision', value: 'Release notes live in the docs folder' },
      ],
    ],
    [
      'the folder lead-in removed and sentences split before a capital',
      'We explicitly adopt these durable decisions for this garden project folder: Tomatoes grow along the south fence. Water the beds only before eight in the morning。',
      [
        { kind: 'decision', value: 'Tomatoes grow along the south fence' },
        { kind: 'constraint', value: 'Water the beds only before eight in the morning' },
      ],
    ],
    [
      '"that" after the phrase, white space inside it',
      'The   folder\nshould remember that staging   builds are not automatically promoted to production',
      [{ kind: 'constraint', value: 'staging builds are not automatically promoted to production' }],
    ],
    [
      'short pieces and instructions dropped',
      'Durable decisions: use pnpm; Reply in a short list from now on please; The monorepo keeps one lockfile at its root',
      [{ kind: 'decision', value: 'The monorepo keeps one lockfile at its root' }],
    ],
    ['a rest under 24 characters', 'Remember this for the folder: use tabs', []],
    ['no durable phrase', 'Never deploy to production on a Friday; keep notes', []],
  ])('%s', (_, text, expected) => {
    expect(durableStatements(text)).toEqual(expected);
  });
});

describe('gathering candidates', () => {
  it('takes statements first, then current brief items, tasks and artifacts, with their rationales', () => {
    const state = brief({
      facts: [
        { key: 'Deployment region', value: 'eu-west-1 for every service', status: 'current' },
        { key: 'Old region', value: 'us-east-1 for every service', status: 'superseded' },
      ],
      constraints: [{ key: 'Budget', value: 'Stay under 400 euros a month', status: 'candidate' }],
      open_tasks: [
        { title: 'Write the migration guide for the API', status: 'open' },
        { title: 'Ship version two of the importer', status: 'resolved' },
      ],
      artifacts: [{ title: 'Runbook', detail: 'docs/runbooks/deploy.md in the infra repo', status: 'draft' }],
      evidence_refs: [
        { message_id: 'm1', sequence: 1, role: 'user', excerpt: 'We deploy to eu-west-1', created_at: '2026-01-01T00:00:00.000Z' },
      ],
    });
    const statement = 'Durable rules: Never deploy to production on a Friday afternoon';

    const candidates = gatherFolderCandidates(state, [user(statement), { role: 'assistant', content: 'Noted.' }]);

    expect(candidates).toEqual([
      {
        kind: 'constraint',
        key: null,
        value: 'Never deploy to production on a Friday afternoon',
        rationale: 'Keeps future chats inside a known boundary.',
        sourceExcerpt: statement,
      },
      {
        kind: 'fact',
        key: 'Deployment region',
        value: 'eu-west-1 for every service',
        rationale: 'Useful background for future chats in this folder.',
        sourceExcerpt: 'We deploy to eu-west-1',
      },
      {
        kind: 'constraint',
        key: 'Budget',
        value: 'Stay under 400 euros a month',
        rationale: 'Keeps future chats inside a known boundary.',
        sourceExcerpt: 'We deploy to eu-west-1',
      },
      {
        kind: 'task',
        key: 'Write the migration guide for the API',
        value: 'Write the migration guide for the API',
        rationale: 'Helps future chats continue unresolved folder work.',
        sourceExcerpt: 'We deploy to eu-west-1',
      },
      {
        kind: 'artifact',
        key: 'Runbook',
        value: 'docs/runbooks/deploy.md in the infra repo',
        rationale: 'Makes a reusable output easy to find again.',
        sourceExcerpt: 'We deploy to eu-west-1',
      },
    ]);
  });

  it.each([
    ['key and value under 24 characters', { key: 'Editor', value: 'Neovim 0.10' }],
    ['a value under 12 characters with a key under 32', { key: 'Preferred database engine', value: 'PostgreSQL' }],
    ['a key that equals its value', { key: 'Use  strict TypeScript', value: 'use strict typescript' }],
    ['a value about the user', { key: 'Request', value: 'The user wants a faster build pipeline' }],
    ['a key and value about this chat', { key: 'This chat', value: 'covers the quarterly planning details' }],
    ['a value about attached packs', { key: 'Background', value: 'Attached memory packs mention the old region' }],
    ['a value about what the app found', { key: 'Search', value: 'Zividuz eduze found three related notes' }],
  ])('skips %s', (_, fact) => {
    expect(gatherFolderCandidates(brief({ facts: [{ ...fact, status: 'current' }] }), [])).toEqual([]);
  });

  it('drops repeats ignoring case and white space, keeps ten, and cuts long values at 420', () => {
    const facts = Array.from({ length: 12 }, (_, index) => ({
      key: `Service ${index}`,
      value: `Runs on port ${8000 + index} behind the proxy`,
    }));
    facts.unshift({ key: 'service  1', value: 'RUNS ON PORT 8001 behind the proxy' });
    const long = 'word '.repeat(100);
    const statements = [user(`Durable decisions: ${long}`)];

    const candidates = gatherFolderCandidates(brief({ facts }), statements);

    expect(candidates).toHaveLength(10);
    expect(candidates[0]!.value).toBe(`${long.slice(0, 417)}...`);
    expect(candidates.slice(1).map((candidate) => candidate.key)).toEqual([
      'service 1',
      'Service 0',
      'Service 2',
      'Service 3',
      'Service 4',
      'Service 5',
      'Service 6',
      'Service 7',
      'Service 8',
    ]);
  });

  it('takes the last spoken message as the excerpt when the brief has no evidence', () => {
    const state = brief({ decisions: [{ key: 'Package manager', value: 'pnpm across all packages' }] });
    const [candidate] = gatherFolderCandidates(state, [user('Let us settle the tooling question'), { role: 'tool', content: '{}' }]);
    expect(candidate!.sourceExcerpt).toBe('Let us settle the tooling question');
  });
});

describe('accepting into the folder pack', () => {
  const base = folderPackBase(null, 'Garden');

  it('starts from the folder summary and tag, and keeps an existing summary', () => {
    expect(base).toMatchObject({ durable_summary: 'Shared context collected for the Garden folder.', tags: ['folder-memory'] });
    const existing = normaliseMemoryPackState({ durable_summary: 'Beds and tools.', tags: ['garden'] });
    expect(folderPackBase(existing, 'Garden')).toMatchObject({ durable_summary: 'Beds and tools.', tags: ['garden', 'folder-memory'] });
  });

  it('appends a keyed item with its default key and a note, unless the pack already says it', () => {
    const rule = { kind: 'constraint' as const, key: null, value: 'Never water at noon', sourceConversationTitle: 'Beds' };
    const once = withAcceptedCandidate(base, rule);
    expect(once.constraints).toEqual([
      expect.objectContaining({ key: 'Constraint', value: 'Never water at noon', status: 'current', note: 'Collected from Beds.' }),
    ]);
    expect(once.constraints[0]!.id).toMatch(/^Constraint:\d+:0$/);
    expect(withAcceptedCandidate(once, { ...rule, value: 'never  WATER at noon' })).toEqual(once);
  });

  it('makes a task open and an artifact current, titled by the key, once per title', () => {
    const task = { kind: 'task' as const, key: 'Order seeds', value: 'Tomatoes and beans', sourceConversationTitle: null };
    const withTask = withAcceptedCandidate(base, task);
    expect(withTask.open_tasks).toEqual([
      expect.objectContaining({ title: 'Order seeds', status: 'open', detail: 'Tomatoes and beans' }),
    ]);
    expect(withAcceptedCandidate(withTask, { ...task, value: 'Something else entirely' })).toEqual(withTask);
    const artifact = { kind: 'artifact' as const, key: null, value: 'The planting plan sheet', sourceConversationTitle: null };
    expect(withAcceptedCandidate(base, artifact).artifacts).toEqual([
      expect.objectContaining({ title: 'The planting plan sheet', status: 'current', detail: null }),
    ]);
  });
});
