// Auto Refine proposals, accepting and dismissing them, and revisions with rollback, against
// SQLite with the backend's tables.
import { describe, expect, it } from 'vitest';
import { upsertPlaybook, updatePlaybook, getPlaybook } from '../../src/playbooks/playbook-records';
import {
  listPlaybookRevisions,
  restorePlaybookRevision,
  REVISION_NOT_FOUND,
} from '../../src/playbooks/playbook-revisions';
import { playbookSignature, playbookSnapshot, readPlaybookSnapshot } from '../../src/playbooks/playbook-snapshot';
import type { Playbook } from '../../src/playbooks/playbook-types';
import { changeSummary, proposalFromAnswer, readReflection } from '../../src/playbooks/refinement';
import {
  acceptPlaybookRefinementCandidate,
  CANDIDATE_NOT_FOUND,
  CANDIDATE_NOT_PENDING,
  CANDIDATE_STALE,
  dismissPlaybookRefinementCandidate,
  getRefinementCandidate,
  insertRefinementCandidate,
} from '../../src/playbooks/refinement-candidates';
import { redactedInputValues, runEvidenceText, secretRedactor } from '../../src/playbooks/refinement-evidence';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const savePlaybook = () =>
  upsertPlaybook({
    name: 'Deploy',
    description: 'Ship the build.',
    scopeType: 'personal',
    workspacePath: null,
    manifest: {
      inputs: [
        { key: 'target', type: 'string' },
        { key: 'token', type: 'secret' },
      ],
      guardrails: ['Never deploy on Fridays.'],
      steps: [{ title: 'Build', detail: 'Run the build.' }],
    },
    bodyMarkdown: 'Deploy the build.',
    providerId: 'p1',
    model: 'm1',
    autoRefineEnabled: true,
  });

const refinementAnswer = (candidate: object, summary = '') =>
  `<playbook_refinement_json>${JSON.stringify({ reflection: { summary }, candidate })}</playbook_refinement_json>`;

function sourceOf(playbook: Playbook) {
  return {
    originKind: 'local' as const,
    sourceConversationId: null,
    sourceSessionId: null,
    sourceUserMessageId: 'u1',
    sourceAssistantMessageId: 'a1',
    workspacePath: null,
    providerId: 'p1',
    providerName: 'P',
    model: 'm1',
    inputValues: { target: 'prod', token: '<redacted-secret>' },
    basePlaybookSignature: playbookSignature(playbookSnapshot(playbook)),
    basePlaybookUpdatedAt: playbook.updated_at,
  };
}

async function proposeFor(playbook: Playbook, candidate: object) {
  const proposal = proposalFromAnswer(playbook, refinementAnswer(candidate));
  if (!proposal) throw new Error('no proposal');
  return insertRefinementCandidate(playbook.id, proposal, sourceOf(playbook));
}

const revisionRows = (playbookId: string) =>
  backend.sqlite.query(
    'SELECT revision_number, reason, source_candidate_id, snapshot_json FROM playbook_revisions WHERE playbook_id = ? ORDER BY revision_number',
    [playbookId],
  );

describe('refinement answer', () => {
  it('proposes the changed sections in their order, with a summary from their labels', async () => {
    const playbook = await savePlaybook();
    const proposal = proposalFromAnswer(
      playbook,
      refinementAnswer({
        name: 'Renamed',
        description: 'Ship the build safely.',
        guardrails: ['Never deploy on Fridays.', 'Check the health page.'],
        bodyMarkdown: ' Deploy the build. ',
      }),
    );
    expect(proposal?.changedSections).toEqual(['description', 'guardrails']);
    expect(proposal?.changeSummary).toBe('Refines description and guardrails.');
    expect(proposal?.draft.name).toBe('Deploy');
    expect(proposal?.draft.manifest.intentSummary).toBe(playbook.manifest.intentSummary);
  });

  it.each([
    ['the same playbook in every section', refinementAnswer({ description: 'Ship the build.', guardrails: ['Never deploy on Fridays.'] })],
    ['no JSON', 'Nothing durable here.'],
    ['no candidate', '<playbook_refinement_json>{"reflection":{}}</playbook_refinement_json>'],
    ['broken JSON', '<playbook_refinement_json>{"candidate": </playbook_refinement_json>'],
  ])('proposes nothing for %s', async (_kind, answer) => {
    expect(proposalFromAnswer(await savePlaybook(), answer)).toBeNull();
  });

  it.each([
    [['description'], 'Refines description.'],
    [['description', 'inputs', 'workflow'], 'Refines description, inputs, and workflow.'],
  ] as const)('summarises %o as %s', (sections, summary) => {
    expect(changeSummary(readReflection({}), sections)).toBe(summary);
  });

  it('prefers the reflection summary', () => {
    expect(changeSummary(readReflection({ summary: ' Adds a check. ' }), ['guardrails'])).toBe('Adds a check.');
  });
});

describe('run evidence', () => {
  it('redacts secret inputs, key-value secrets and bearer tokens', () => {
    const manifest = {
      inputs: [
        { key: 'target', type: 'string' as const },
        { key: 'token', type: 'secret' as const },
      ],
    } as unknown as Playbook['manifest'];
    const redact = secretRedactor(['s3cr3t-value', 's3cr3t']);
    const evidence = runEvidenceText({
      originKind: 'local',
      workspacePath: null,
      providerName: 'P',
      model: 'm1',
      inputValues: redactedInputValues(manifest, { target: 'x'.repeat(300), token: 's3cr3t-value' }),
      redact,
      messages: [
        { id: 'u', sequence: 1, role: 'user', content: 'Use s3cr3t-value and password=hunter2', toolCalls: [], createdAt: '' },
        {
          id: 'a',
          sequence: 2,
          role: 'assistant',
          content: '',
          toolCalls: [
            { id: 'c', name: 'web_fetch', input: { header: 'Authorization: Bearer abcdefgh123' }, status: 'completed', result: 'ok' },
          ],
          createdAt: '',
        },
      ],
    });
    expect(evidence).toContain(`Inputs: {"target":"${'x'.repeat(217)}...","token":"<redacted-secret>"}`);
    expect(evidence).toContain('1. User: Use <redacted-secret> and password=<redacted-secret>');
    expect(evidence).toContain('2. Assistant: No text content.');
    expect(evidence).not.toContain('abcdefgh123');
    expect(evidence).not.toContain('hunter2');
  });

  it('says so when nothing was recorded', () => {
    const evidence = runEvidenceText({
      originKind: 'bot',
      workspacePath: null,
      providerName: null,
      model: null,
      inputValues: {},
      redact: (text) => text,
      messages: [],
    });
    expect(evidence).toContain('Conversation slice:\n- No conversation evidence was recorded.');
    expect(evidence).toContain('Tool calls:\n- No tool calls were recorded.');
  });
});

describe('accepting and rolling back', () => {
  it('accepts into the playbook after a revision, and a rollback restores it after another', async () => {
    const playbook = await savePlaybook();
    const candidate = await proposeFor(playbook, { description: 'Ship the build safely.' });
    const other = await proposeFor(playbook, { guardrails: ['Only deploy from main.'] });

    const accepted = await acceptPlaybookRefinementCandidate(candidate.id);
    expect(accepted).toMatchObject({ description: 'Ship the build safely.', name: 'Deploy', provider_id: 'p1', model: 'm1', auto_refine_enabled: true });
    expect((await getRefinementCandidate(candidate.id))?.status).toBe('accepted');
    expect((await getRefinementCandidate(other.id))?.status).toBe('stale');

    const [first] = revisionRows(playbook.id);
    expect(first).toMatchObject({ revision_number: 1, reason: 'refinement_accept', source_candidate_id: candidate.id });
    expect(readPlaybookSnapshot(JSON.parse(String(first!.snapshot_json)))).toEqual(playbookSnapshot(playbook));

    const [revision] = await listPlaybookRevisions(playbook.id);
    const restored = await restorePlaybookRevision(revision!.id);
    expect(restored.description).toBe('Ship the build.');
    expect(playbookSignature(playbookSnapshot(restored))).toBe(playbookSignature(playbookSnapshot(playbook)));
    const rows = revisionRows(playbook.id);
    expect(rows.map((row) => [row.revision_number, row.reason])).toEqual([
      [1, 'refinement_accept'],
      [2, 'rollback'],
    ]);
    expect(JSON.parse(String(rows[1]!.snapshot_json)).description).toBe('Ship the build safely.');
    expect((await listPlaybookRevisions(playbook.id)).map((entry) => entry.revisionNumber)).toEqual([2, 1]);
  });

  it('turns the candidate stale when the playbook changed since the run', async () => {
    const playbook = await savePlaybook();
    const candidate = await proposeFor(playbook, { description: 'Ship the build safely.' });
    await updatePlaybook(playbook.id, { description: 'Edited by hand.' });
    await expect(acceptPlaybookRefinementCandidate(candidate.id)).rejects.toThrow(CANDIDATE_STALE);
    expect((await getRefinementCandidate(candidate.id))?.status).toBe('stale');
    expect((await getPlaybook(playbook.id))?.description).toBe('Edited by hand.');
    expect(revisionRows(playbook.id)).toEqual([]);
  });

  it('refuses unknown and reviewed candidates and dismisses only pending ones', async () => {
    const playbook = await savePlaybook();
    await expect(acceptPlaybookRefinementCandidate('nope')).rejects.toThrow(CANDIDATE_NOT_FOUND);
    const candidate = await proposeFor(playbook, { description: 'Ship the build safely.' });
    expect((await dismissPlaybookRefinementCandidate(candidate.id)).status).toBe('dismissed');
    await expect(acceptPlaybookRefinementCandidate(candidate.id)).rejects.toThrow(CANDIDATE_NOT_PENDING);
    expect((await dismissPlaybookRefinementCandidate(candidate.id)).status).toBe('dismissed');
    expect((await getPlaybook(playbook.id))?.description).toBe('Ship the build.');
  });

  it('refuses unknown revisions and snapshots that are not objects', async () => {
    await expect(restorePlaybookRevision('nope')).rejects.toThrow(REVISION_NOT_FOUND);
    expect(() => readPlaybookSnapshot('text')).toThrow('Invalid playbook revision snapshot.');
  });
});
