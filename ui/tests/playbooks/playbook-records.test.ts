// Playbook manifests, built-ins and the store, against SQLite with the backend's tables.
import { describe, expect, it } from 'vitest';
import { getBuiltInPlaybook, getBuiltInPlaybookIcon, getBuiltInPlaybooks } from '../../src/playbooks/builtin-playbooks';
import { resolvePlaybookExecutionTarget } from '../../src/playbooks/execution-target';
import { generatePlaybookBody, normalisePlaybookManifest } from '../../src/playbooks/playbook-manifest';
import {
  deletePlaybook,
  getAccessiblePlaybook,
  getPlaybook,
  listAvailablePlaybooks,
  PLAYBOOK_NOT_FOUND,
  resolvePlaybookReference,
  touchPlaybookUsage,
  updatePlaybook,
  upsertPlaybook,
  type PlaybookDraft,
} from '../../src/playbooks/playbook-records';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const OLD = '2020-01-01T00:00:00.000Z';

const draft = (patch: Partial<PlaybookDraft> = {}): PlaybookDraft => ({
  name: ' Deploy ',
  description: ' Ship the build. ',
  scopeType: 'personal',
  workspacePath: null,
  manifest: { inputs: [{ key: 'Target', type: 'string' }], steps: [{ title: 'Build', detail: 'Run the build.' }] },
  ...patch,
});

const ageRow = (id: string) => backend.sqlite.query('UPDATE playbooks SET updated_at = ? WHERE id = ?', [OLD, id]);

describe('manifest', () => {
  it('normalises inputs, lists and steps with their defaults', () => {
    const manifest = normalisePlaybookManifest({
      version: Number.NaN,
      intentSummary: '   ',
      inputs: [
        { key: 'Repo Path!', type: 'path', required: false, placeholder: '  ~/src ' },
        { key: '  ', type: 'secret' },
        { label: 'Third', type: 'number', description: ' Why ' },
        { key: '!!!' },
        'not an input',
      ],
      approvals: [' Ask first ', '', 7],
      steps: [{ title: 'Only title' }, { title: ' Build ', detail: ' Run it. ' }],
    });
    expect(manifest.version).toBe(1);
    expect(manifest.intentSummary).toBe('Run a reusable workflow safely inside Vesk Tarn.');
    expect(manifest.whenToUse).toBe('Use this playbook when you want Vesk Tarn to repeat this workflow reliably.');
    expect(manifest.inputs).toEqual([
      {
        key: 'repo_path',
        label: 'repo_path',
        type: 'path',
        required: false,
        description: 'Provide this value when running the playbook.',
        placeholder: '~/src',
        defaultValue: null,
      },
      {
        key: 'input_2',
        label: 'input_2',
        type: 'secret',
        required: true,
        description: 'Provide this value when running the playbook.',
        placeholder: null,
        defaultValue: null,
      },
      { key: 'input_3', label: 'Third', type: 'string', required: true, description: 'Why', placeholder: null, defaultValue: null },
      {
        key: 'input_5',
        label: 'input_5',
        type: 'string',
        required: true,
        description: 'Provide this value when running the playbook.',
        placeholder: null,
        defaultValue: null,
      },
    ]);
    expect(manifest.approvals).toEqual(['Ask first']);
    expect(manifest.steps).toEqual([{ title: 'Build', detail: 'Run it.' }]);
  });

  it('generates the body from name, description and the sections that have content', () => {
    const manifest = normalisePlaybookManifest({
      intentSummary: 'Ship safely.',
      inputs: [
        { key: 'target', required: true, description: 'Where to deploy.' },
        { key: 'token', type: 'secret', required: false, description: 'Access token.' },
      ],
      steps: [{ title: 'Build', detail: 'Run the build.' }, { title: 'Ship', detail: 'Upload it.' }],
      approvals: ['Confirm the target.'],
      examples: ['Deploy to staging.'],
    });
    expect(generatePlaybookBody('Deploy', 'Ship the build.', manifest)).toBe(
      [
        '# Deploy',
        '',
        'Ship the build.',
        '## Intent',
        'Ship safely.',
        '## When to use',
        'Use this playbook when you want Vesk Tarn to repeat this workflow reliably.',
        '',
        '## Inputs',
        '- `target` (Text, Required): Where to deploy.',
        '- `token` (Secret, Optional): Access token.',
        '',
        '## Workflow',
        '1. Build: Run the build.',
        '2. Ship: Upload it.',
        '',
        '## Manual Checkpoints',
        '- Confirm the target.',
        '',
        '## Example Invocations',
        '- Deploy to staging.',
      ].join('\n'),
    );
  });
});

describe('built-ins', () => {
  it('ships twenty read-only playbooks in the documented shape', () => {
    const builtIns = getBuiltInPlaybooks('/work/app');
    expect(builtIns).toHaveLength(20);
    for (const playbook of builtIns) {
      const m = playbook.manifest;
      expect(playbook.id.startsWith('builtin:')).toBe(true);
      expect(playbook.body_markdown.startsWith(`# ${playbook.name}\n`)).toBe(true);
      expect(getBuiltInPlaybookIcon(playbook.id)).toBeTruthy();
      expect(m.inputs.length).toBeGreaterThanOrEqual(2);
      expect(m.inputs.length).toBeLessThanOrEqual(4);
      expect([1, 2]).toContain(m.approvals.length);
      expect([2, 3]).toContain(m.guardrails.length);
      expect(m.steps).toHaveLength(3);
      expect([2, 3]).toContain(m.successCriteria.length);
      expect(m.examples).toHaveLength(1);
    }
    const review = getBuiltInPlaybook('builtin:pr-review', '/work/app');
    expect(review).toMatchObject({
      name: 'PR Review',
      scope_type: 'workspace',
      workspace_path: '/work/app',
      description:
        'Review a change set for correctness, regression risk, and missing tests before deciding the next review action.',
      created_at: '',
    });
    expect(getBuiltInPlaybook('builtin:weekly-planner', '/work/app')?.workspace_path).toBeNull();
  });
});

describe('execution target', () => {
  it.each([
    [{ provider_id: 'p1', model: 'm1' }, 'fp', 'fm', { providerId: 'p1', model: 'm1' }],
    [{ provider_id: 'p1', model: '  ' }, 'fp', 'fm', { providerId: 'fp', model: 'fm' }],
    [{ provider_id: null, model: null }, 'fp', ' ', null],
  ])('%o with the fallback %s/%s runs on %o', (playbook, provider, model, target) => {
    expect(resolvePlaybookExecutionTarget(playbook, provider, model)).toEqual(target);
  });
});

describe('store', () => {
  it('saves a new playbook with a random id and a generated body', async () => {
    const saved = await upsertPlaybook(draft());
    expect(saved.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(saved).toMatchObject({ name: 'Deploy', description: 'Ship the build.', provider_id: null, model: null });
    expect(saved.body_markdown).toContain('- `target` (Text, Required): Provide this value when running the playbook.');
    expect(saved.manifest.inputs[0]?.key).toBe('target');
  });

  it('keeps updated_at for identical content and moves it for a change', async () => {
    const saved = await upsertPlaybook(draft());
    ageRow(saved.id);
    expect((await upsertPlaybook(draft({ id: saved.id }))).updated_at).toBe(OLD);
    const changed = await upsertPlaybook(draft({ id: saved.id, description: 'Ship it now.' }));
    expect(changed.description).toBe('Ship it now.');
    expect(changed.updated_at).not.toBe(OLD);
  });

  it('stores the model override as both halves or neither', async () => {
    const saved = await upsertPlaybook(draft({ providerId: 'p1', model: 'm1' }));
    const onlyModel = await upsertPlaybook(draft({ id: saved.id, model: 'm2' }));
    expect([onlyModel.provider_id, onlyModel.model]).toEqual(['p1', 'm2']);
    const untouched = await upsertPlaybook(draft({ id: saved.id }));
    expect([untouched.provider_id, untouched.model]).toEqual(['p1', 'm2']);
    const halfCleared = await updatePlaybook(saved.id, { model: '  ' });
    expect([halfCleared.provider_id, halfCleared.model]).toEqual([null, null]);
    const flags = await updatePlaybook(saved.id, { autoRefineEnabled: true, name: 'Release' });
    expect(flags).toMatchObject({ name: 'Release', auto_refine_enabled: true, data_protection_enabled: false });
    await expect(updatePlaybook('missing', { name: 'x' })).rejects.toThrow(PLAYBOOK_NOT_FOUND);
  });

  it('lists personal playbooks and those of the workspace, newest first', async () => {
    const personal = await upsertPlaybook(draft({ name: 'b personal' }));
    const mine = await upsertPlaybook(draft({ name: 'A mine', scopeType: 'workspace', workspacePath: ' /w/one ' }));
    const other = await upsertPlaybook(draft({ name: 'other', scopeType: 'workspace', workspacePath: '/w/two' }));
    for (const id of [personal.id, mine.id, other.id]) ageRow(id);
    await touchPlaybookUsage(personal.id, 'dry_run');
    expect((await listAvailablePlaybooks('/w/one')).map((p) => p.name)).toEqual(['b personal', 'A mine']);
    expect((await getPlaybook(personal.id))?.last_dry_run_at).not.toBeNull();
    expect(await getAccessiblePlaybook(other.id, '/w/one')).toBeNull();
    expect(await getAccessiblePlaybook(mine.id, '  ')).toBeNull();
    expect((await getAccessiblePlaybook(mine.id, '/w/one'))?.workspace_path).toBe('/w/one');
    expect((await resolvePlaybookReference('builtin:bug-triage', '/w/one'))?.name).toBe('Bug Triage');
    expect(await resolvePlaybookReference('builtin:unknown', '/w/one')).toBeNull();
  });

  it('deletes the playbook with its schedules, older schedule rows, revisions and candidates', async () => {
    const saved = await upsertPlaybook(draft());
    const kept = await upsertPlaybook(draft({ name: 'Kept' }));
    const sql = backend.sqlite;
    for (const [jobId, playbookId] of [['job-1', saved.id], ['job-2', kept.id]]) {
      sql.query(
        `INSERT INTO scheduled_jobs (id, label, job_kind, resource_kind, resource_id, trigger_kind, cron_expression, trigger_json,
           payload_json, policy_json, state_json, enabled, created_at, updated_at)
         VALUES (?, 'Daily', 'playbook', 'playbook', ?, 'cron', '0 9 * * *', '{}', '{}', '{}', '{}', 1, ?, ?)`,
        [jobId, playbookId, OLD, OLD],
      );
    }
    sql.query(
      `INSERT INTO playbook_schedules (id, playbook_id, label, run_kind, cadence, time_of_day, provider_id, model,
         next_run_at) VALUES ('old-1', ?, 'Old', 'run', 'daily', '09:00', 'p', 'm', ?)`,
      [saved.id, OLD],
    );
    sql.query(
      `INSERT INTO playbook_schedule_dispatches (id, schedule_id, playbook_id, label, run_kind, provider_id, model,
         scheduled_for) VALUES ('old-d', 'old-1', ?, 'Old', 'run', 'p', 'm', ?)`,
      [saved.id, OLD],
    );
    sql.query(
      `INSERT INTO playbook_revisions (id, playbook_id, revision_number, snapshot_json, reason) VALUES ('r1', ?, 1, '{}', 'x')`,
      [saved.id],
    );
    await deletePlaybook(saved.id);
    expect(await getPlaybook(saved.id)).toBeNull();
    expect(sql.query('SELECT id FROM scheduled_jobs')).toEqual([{ id: 'job-2' }]);
    for (const table of ['playbook_schedules', 'playbook_schedule_dispatches', 'playbook_revisions']) {
      expect(sql.query(`SELECT count(*) AS n FROM ${table}`)).toEqual([{ n: 0 }]);
    }
    expect((await getPlaybook(kept.id))?.name).toBe('Kept');
  });
});
