// The working brief's state rules, its prompt section and what a turn asks of the reconciler.
import { describe, expect, it } from 'vitest';
import { renderWorkingBriefPrompt } from '../../src/memory/brief-prompt';
import { normaliseWorkingBriefState, TRANSCRIPT_TEXT_ERROR } from '../../src/memory/brief-state';
import {
  isMeaningfulUserText,
  turnCreatesBrief,
  turnReconcileRequest,
  type TurnFacts,
} from '../../src/memory/turn-signals';

describe('the working-brief state', () => {
  it('collapses white space, cuts to the limits, drops empty items and defaults statuses', () => {
    const state = normaliseWorkingBriefState({
      summary: `  The   launch\n plan ${'x'.repeat(2000)}`,
      facts: [
        { id: 'f1', key: ' Region ', value: 'eu-west', status: 'current' },
        { key: 'No value', value: '   ' },
        'a bare string',
        { key: 'k'.repeat(200), value: 'v', status: 'bogus', note: '' },
      ],
      open_tasks: [{ title: 'Ship it', status: 'in_progress', detail: 'today' }, { title: '' }],
      open_questions: [{ title: 'Which day?', status: 'in_progress' }],
      artifacts: [{ title: 'notes.md' }],
      changes_since_last_revision: ['one', 7, ''],
      evidence_refs: [
        { message_id: 'm1', sequence: 3, role: 'system', excerpt: 'we chose eu', created_at: '2026-01-01T00:00:00.000Z' },
        { message_id: 'm2', sequence: Number.NaN, excerpt: 'x', created_at: '2026-01-01T00:00:00.000Z' },
      ],
    });
    expect(state.summary.startsWith('The launch plan x')).toBe(true);
    expect(state.summary).toHaveLength(1200);
    expect(state.facts).toHaveLength(2);
    expect(state.facts[0]).toEqual({ id: 'f1', key: 'Region', value: 'eu-west', status: 'current', note: null });
    expect(state.facts[1]!.key).toHaveLength(120);
    expect(state.facts[1]!.status).toBe('current');
    expect(state.facts[1]!.id).toHaveLength(21);
    expect(state.open_tasks).toEqual([
      expect.objectContaining({ title: 'Ship it', status: 'in_progress', detail: 'today' }),
    ]);
    expect(state.open_questions[0]!.status).toBe('open');
    expect(state.artifacts[0]!.status).toBe('draft');
    expect(state.changes_since_last_revision).toEqual(['one']);
    expect(state.evidence_refs).toEqual([expect.objectContaining({ message_id: 'm1', role: 'user', kind: 'message' })]);
  });

  it('keeps at most 32 items of a list', () => {
    const facts = Array.from({ length: 40 }, (_, index) => ({ key: `k${index}`, value: 'v' }));
    expect(normaliseWorkingBriefState({ facts }).facts).toHaveLength(32);
  });

  it.each([
    ['a summary with a speaker', { summary: 'User: please ship it' }],
    ['a speaker after a blank', { summary: 'Then assistant: done' }],
    ['a turn number', { summary: 'As said in turn 2, ship' }],
    ['a transcript in an item', { facts: [{ key: 'k', value: 'tool: ran ls' }] }],
  ])('refuses %s as transcript text', (_, value) => {
    expect(() => normaliseWorkingBriefState(value)).toThrow(TRANSCRIPT_TEXT_ERROR);
  });

  it('lets a colon that no blank follows through', () => {
    expect(normaliseWorkingBriefState({ summary: 'Port user:8080 is open' }).summary).toBe('Port user:8080 is open');
  });
});

describe('the working-brief prompt', () => {
  it('shows the summary and each non-empty list under its heading', () => {
    const state = normaliseWorkingBriefState({
      summary: 'Launch planning.',
      facts: [{ key: 'Region', value: 'eu-west' }],
      decisions: [{ key: 'Day', value: 'Friday', status: 'superseded' }],
      open_tasks: [{ title: 'Write notes', status: 'open' }],
      open_questions: [{ title: 'Who signs off?' }],
    });
    expect(renderWorkingBriefPrompt(state)).toBe(
      [
        'Launch planning.',
        '',
        'Facts:\n- Region: eu-west (current)',
        '',
        'Decisions:\n- Day: Friday (superseded)',
        '',
        'Open Tasks:\n- Write notes (open)',
        '',
        'Open Questions:\n- Who signs off? (open)',
      ].join('\n'),
    );
  });

  it('is empty for an empty brief', () => {
    expect(renderWorkingBriefPrompt(normaliseWorkingBriefState({}))).toBe('');
  });
});

describe('what a turn asks of the reconciler', () => {
  const facts = (patch: Partial<TurnFacts>): TurnFacts => ({
    userText: 'Plan the launch of the new release for Friday',
    toolCallCount: 0,
    folderLearning: false,
    isAgentConversation: false,
    meaningfulMessages: 1,
    meaningfulSinceReconcile: 1,
    ...patch,
  });

  it.each([
    ['hi there', false],
    ['/status of the whole thing now', false],
    ['short but long enough', true],
    ['onewordthatislongerthantwentyeight', true],
    ['fifteen letters', false],
  ])('"%s" is meaningful: %s', (text, meaningful) => {
    expect(isMeaningfulUserText(text)).toBe(meaningful);
  });

  it.each([
    ['one meaningful message', {}, false],
    ['two meaningful messages', { meaningfulMessages: 2 }, true],
    ['a tool call', { userText: 'ok', toolCallCount: 1 }, true],
    ['an explicit signal', { userText: 'Remember this!' }, true],
    ['a command in a learning folder', { userText: '/compact', folderLearning: true }, false],
    ['an agent conversation', { isAgentConversation: true }, true],
  ])('%s creates a brief: %s', (_, patch, creates) => {
    expect(turnCreatesBrief(facts(patch))).toBe(creates);
  });

  it.each([
    ['an explicit signal', { userText: 'Please remember the port is 8080', toolCallCount: 2 }, 80, 0, 'explicit-memory-signal'],
    ['a tool call', { toolCallCount: 1, folderLearning: true }, 40, 0, 'tool-milestone'],
    ['folder learning', { folderLearning: true }, 40, 0, 'folder-learning'],
    ['four meaningful messages', { meaningfulSinceReconcile: 4 }, 40, 0, 'meaningful-turn'],
    ['a plain turn', {}, 10, 45_000, 'meaningful-turn'],
  ])('%s asks with priority %i', (_, patch, priority, delayMs, reason) => {
    expect(turnReconcileRequest(facts(patch))).toEqual({ priority, delayMs, reason });
  });

  it('does not take "keep this" out of a longer word', () => {
    expect(turnReconcileRequest(facts({ userText: 'we keep thistle seeds in the shed' })).priority).toBe(10);
  });
});
