// Rows of `playbooks`: saved playbooks, personal or bound to one workspace folder.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { refreshScheduler } from '../tasks';
import { getBuiltInPlaybook } from './builtin-playbooks';
import { generatePlaybookBody, normalisePlaybookManifest, readStoredManifest } from './playbook-manifest';
import { isBuiltInPlaybookId, type Playbook, type PlaybookScope } from './playbook-types';

export const SAVED_LOAD_FAILED = 'Failed to load saved playbook.';
export const UPDATED_LOAD_FAILED = 'Failed to load updated playbook.';
export const TOUCHED_LOAD_FAILED = 'Failed to load touched playbook.';
export const PLAYBOOK_NOT_FOUND = 'Playbook not found.';
export const PLAYBOOK_NAME_REQUIRED = 'Playbooks need a name.';
export const WORKSPACE_REQUIRED = 'Workspace playbooks need a workspace folder.';

/** The optional columns: left out, a column keeps its stored value. */
export interface PlaybookSettings {
  providerId?: string | null;
  model?: string | null;
  autoRefineEnabled?: boolean;
  dataProtectionEnabled?: boolean;
  dataProtectionToolOutputsEnabled?: boolean;
}

export interface PlaybookDraft extends PlaybookSettings {
  /** A new random id when absent. */
  id?: string | null;
  name: string;
  description: string;
  scopeType: PlaybookScope;
  workspacePath: string | null;
  manifest: unknown;
  /** Generated from name, description and manifest when empty. */
  bodyMarkdown?: string | null;
  sourceConversationId?: string | null;
  sourceSessionId?: string | null;
}

export type PlaybookChanges = PlaybookSettings & { name?: string; description?: string };

interface PlaybookRow {
  id: string;
  name: string;
  description: string;
  scope_type: string;
  workspace_path: string | null;
  manifest_json: string;
  body_markdown: string;
  source_conversation_id: string | null;
  source_session_id: string | null;
  provider_id: string | null;
  model: string | null;
  auto_refine_enabled: number;
  data_protection_enabled: number;
  data_protection_tool_outputs_enabled: number;
  last_run_at: string | null;
  last_dry_run_at: string | null;
  created_at: string;
  updated_at: string;
}

type Columns = Partial<Omit<PlaybookRow, 'id' | 'last_run_at' | 'last_dry_run_at' | 'created_at' | 'updated_at'>>;

function playbookOf(row: PlaybookRow): Playbook {
  return {
    id: row.id,
    name: row.name,
    description: row.description,
    scope_type: row.scope_type === 'workspace' ? 'workspace' : 'personal',
    workspace_path: row.workspace_path,
    manifest: readStoredManifest(row.manifest_json),
    body_markdown: row.body_markdown,
    source_conversation_id: row.source_conversation_id,
    source_session_id: row.source_session_id,
    provider_id: row.provider_id,
    model: row.model,
    auto_refine_enabled: row.auto_refine_enabled === 1,
    data_protection_enabled: row.data_protection_enabled === 1,
    data_protection_tool_outputs_enabled: row.data_protection_tool_outputs_enabled === 1,
    last_run_at: row.last_run_at,
    last_dry_run_at: row.last_dry_run_at,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

async function readRow(db: SqlRunner, id: string): Promise<PlaybookRow | null> {
  const rows = await db.select<PlaybookRow & Record<string, unknown>>('SELECT * FROM playbooks WHERE id = $1', [id]);
  return rows[0] ?? null;
}

export async function getPlaybook(id: string): Promise<Playbook | null> {
  const row = await readRow(await getAppDb(), id);
  return row ? playbookOf(row) : null;
}

/** Personal playbooks and those of `workspacePath`; newest change first, then by name. */
export async function listAvailablePlaybooks(workspacePath: string | null): Promise<Playbook[]> {
  const db = await getAppDb();
  const rows = await db.select<PlaybookRow & Record<string, unknown>>(
    `SELECT * FROM playbooks
     WHERE scope_type = 'personal' OR (scope_type = 'workspace' AND workspace_path = $1)
     ORDER BY updated_at DESC, lower(name)`,
    [workspacePath?.trim() || null],
  );
  return rows.map(playbookOf);
}

/** The playbook when it is personal or belongs to `workspacePath`. */
export async function getAccessiblePlaybook(id: string, workspacePath: string | null): Promise<Playbook | null> {
  const playbook = await getPlaybook(id);
  if (!playbook || playbook.scope_type === 'personal') return playbook;
  const path = workspacePath?.trim();
  return path && playbook.workspace_path === path ? playbook : null;
}

/** A built-in for a "builtin:" id, else an accessible saved playbook. */
export async function resolvePlaybookReference(id: string, workspacePath: string | null): Promise<Playbook | null> {
  if (isBuiltInPlaybookId(id)) return getBuiltInPlaybook(id, workspacePath);
  return getAccessiblePlaybook(id, workspacePath);
}

const trimmedOrNull = (value: string | null | undefined) => value?.trim() || null;

/** A given provider or model joined with the stored other half: both set, or neither. */
function overrideColumns(settings: PlaybookSettings, stored: PlaybookRow | null): Columns {
  if (settings.providerId === undefined && settings.model === undefined) return {};
  const providerId = trimmedOrNull(settings.providerId === undefined ? stored?.provider_id : settings.providerId);
  const model = trimmedOrNull(settings.model === undefined ? stored?.model : settings.model);
  return providerId && model ? { provider_id: providerId, model } : { provider_id: null, model: null };
}

function flagColumns(settings: PlaybookSettings): Columns {
  const columns: Columns = {};
  const flag = (value: boolean) => (value ? 1 : 0);
  if (settings.autoRefineEnabled !== undefined) columns.auto_refine_enabled = flag(settings.autoRefineEnabled);
  if (settings.dataProtectionEnabled !== undefined) {
    columns.data_protection_enabled = flag(settings.dataProtectionEnabled);
  }
  if (settings.dataProtectionToolOutputsEnabled !== undefined) {
    columns.data_protection_tool_outputs_enabled = flag(settings.dataProtectionToolOutputsEnabled);
  }
  return columns;
}

function contentColumns(draft: PlaybookDraft): Columns {
  const name = draft.name.trim();
  if (!name) throw new Error(PLAYBOOK_NAME_REQUIRED);
  const workspacePath = draft.scopeType === 'workspace' ? trimmedOrNull(draft.workspacePath) : null;
  if (draft.scopeType === 'workspace' && !workspacePath) throw new Error(WORKSPACE_REQUIRED);
  const description = draft.description.trim();
  const manifest = normalisePlaybookManifest(draft.manifest);
  return {
    name,
    description,
    scope_type: draft.scopeType,
    workspace_path: workspacePath,
    manifest_json: JSON.stringify(manifest),
    body_markdown: draft.bodyMarkdown?.trim() || generatePlaybookBody(name, description, manifest),
    source_conversation_id: trimmedOrNull(draft.sourceConversationId),
    source_session_id: trimmedOrNull(draft.sourceSessionId),
  };
}

/** Writes the columns that differ from the stored row; `updated_at` moves only then. */
async function updateChanged(tx: SqlRunner, stored: PlaybookRow, columns: Columns): Promise<void> {
  const changed = (Object.keys(columns) as (keyof Columns)[]).filter((name) => columns[name] !== stored[name]);
  if (changed.length === 0) return;
  const assignments = changed.map((name, index) => `${name} = $${index + 2}`).join(', ');
  await tx.execute(`UPDATE playbooks SET ${assignments}, updated_at = ${SQL_NOW} WHERE id = $1`, [
    stored.id,
    ...changed.map((name) => columns[name]),
  ]);
}

async function insertRow(tx: SqlRunner, id: string, columns: Columns): Promise<void> {
  const names = Object.keys(columns) as (keyof Columns)[];
  const placeholders = names.map((_, index) => `$${index + 2}`).join(', ');
  await tx.execute(
    `INSERT INTO playbooks (id, ${names.join(', ')}, created_at, updated_at)
     VALUES ($1, ${placeholders}, ${SQL_NOW}, ${SQL_NOW})`,
    [id, ...names.map((name) => columns[name])],
  );
}

/** Inserts the playbook, or updates the stored one with the same id. */
export async function upsertPlaybook(draft: PlaybookDraft): Promise<Playbook> {
  const db = await getAppDb();
  const id = draft.id?.trim() || createId();
  const row = await db.transaction(async (tx) => {
    const stored = await readRow(tx, id);
    const columns = { ...contentColumns(draft), ...overrideColumns(draft, stored), ...flagColumns(draft) };
    if (stored) await updateChanged(tx, stored, columns);
    else await insertRow(tx, id, columns);
    return readRow(tx, id);
  });
  if (!row) throw new Error(SAVED_LOAD_FAILED);
  return playbookOf(row);
}

/** Writes only the given columns; nothing given answers the stored playbook. */
export async function updatePlaybook(id: string, changes: PlaybookChanges): Promise<Playbook> {
  const db = await getAppDb();
  const row = await db.transaction(async (tx) => {
    const stored = await readRow(tx, id);
    if (!stored) throw new Error(PLAYBOOK_NOT_FOUND);
    const columns: Columns = { ...overrideColumns(changes, stored), ...flagColumns(changes) };
    if (changes.name !== undefined) {
      const name = changes.name.trim();
      if (!name) throw new Error(PLAYBOOK_NAME_REQUIRED);
      columns.name = name;
    }
    if (changes.description !== undefined) columns.description = changes.description.trim();
    await updateChanged(tx, stored, columns);
    return readRow(tx, id);
  });
  if (!row) throw new Error(UPDATED_LOAD_FAILED);
  return playbookOf(row);
}

export type UsageKind = 'run' | 'dry_run';

export async function touchPlaybookUsage(id: string, kind: UsageKind): Promise<Playbook> {
  const db = await getAppDb();
  const column = kind === 'run' ? 'last_run_at' : 'last_dry_run_at';
  await db.execute(`UPDATE playbooks SET ${column} = ${SQL_NOW}, updated_at = ${SQL_NOW} WHERE id = $1`, [id]);
  const row = await readRow(db, id);
  if (!row) throw new Error(TOUCHED_LOAD_FAILED);
  return playbookOf(row);
}

/** Removes the playbook with its schedules, older schedule rows, revisions and refinement candidates. */
export async function deletePlaybook(id: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute(
      `DELETE FROM scheduled_jobs WHERE job_kind = 'playbook' AND resource_kind = 'playbook' AND resource_id = $1`,
      [id],
    );
    await tx.execute(
      `DELETE FROM playbook_schedule_dispatches
       WHERE playbook_id = $1 OR schedule_id IN (SELECT id FROM playbook_schedules WHERE playbook_id = $1)`,
      [id],
    );
    await tx.execute('DELETE FROM playbook_schedules WHERE playbook_id = $1', [id]);
    await tx.execute('DELETE FROM playbook_revisions WHERE playbook_id = $1', [id]);
    await tx.execute('DELETE FROM playbook_refinement_candidates WHERE playbook_id = $1', [id]);
    await tx.execute('DELETE FROM playbooks WHERE id = $1', [id]);
  });
  refreshScheduler();
}
