// The `shortcuts` table: saved prompts a "/name" in the composer or in a chat with an agent sends,
// global or for one agent. Names are unique per scope without regard to case; every write checks
// the name and the template first and refuses with a sentence the user or the model reads.
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import {
  DEFAULT_SHORTCUT_ICON,
  isShortcutIcon,
  promptTemplateProblem,
  shortcutNameProblem,
  type Shortcut,
  type ShortcutScope,
} from './shortcut-rules';

interface ShortcutRow {
  id: string;
  scope_type: ShortcutScope;
  bot_id: string | null;
  name: string;
  description: string;
  prompt_template: string;
  input_hint: string | null;
  icon_key: string;
  created_at: string;
  updated_at: string;
}

const COLUMNS = `id, scope_type, bot_id, name, description, prompt_template, input_hint, icon_key,
  created_at, updated_at`;

function toShortcut(row: ShortcutRow): Shortcut {
  return {
    id: row.id,
    scopeType: row.scope_type,
    botId: row.bot_id,
    name: row.name,
    description: row.description,
    promptTemplate: row.prompt_template,
    inputHint: row.input_hint,
    iconKey: row.icon_key,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export class ShortcutError extends Error {}

/** Which shortcuts a listing covers: the global ones, one agent's, or both kinds. */
export type ShortcutListing =
  | { scope: 'global' }
  | { scope: 'bot'; botId: string }
  | { scope: 'all'; botId?: string };

export async function listShortcuts(db: SqlRunner, listing: ShortcutListing): Promise<Shortcut[]> {
  const where =
    listing.scope === 'global'
      ? { sql: "scope_type = 'global'", values: [] }
      : listing.scope === 'bot'
        ? { sql: "scope_type = 'bot' AND bot_id = $1", values: [listing.botId] }
        : listing.botId
          ? {
              sql: "scope_type = 'global' OR (scope_type = 'bot' AND bot_id = $1)",
              values: [listing.botId],
            }
          : { sql: '1 = 1', values: [] };
  const rows = await db.select<ShortcutRow & Record<string, unknown>>(
    `SELECT ${COLUMNS} FROM shortcuts WHERE ${where.sql} ORDER BY lower(name), id`,
    where.values,
  );
  return rows.map(toShortcut);
}

/** The shortcut a name picks in a scope: the agent's own first, then the global one. */
export async function findShortcut(
  db: SqlRunner,
  name: string,
  botId: string | null = null,
): Promise<Shortcut | null> {
  const rows = await db.select<ShortcutRow & Record<string, unknown>>(
    `SELECT ${COLUMNS} FROM shortcuts
     WHERE lower(name) = lower($1)
       AND (scope_type = 'global' OR (scope_type = 'bot' AND bot_id = $2))
     ORDER BY CASE scope_type WHEN 'bot' THEN 0 ELSE 1 END
     LIMIT 1`,
    [name.trim(), botId],
  );
  return rows[0] ? toShortcut(rows[0]) : null;
}

export async function getShortcut(db: SqlRunner, id: string): Promise<Shortcut | null> {
  const rows = await db.select<ShortcutRow & Record<string, unknown>>(
    `SELECT ${COLUMNS} FROM shortcuts WHERE id = $1`,
    [id],
  );
  return rows[0] ? toShortcut(rows[0]) : null;
}

export interface ShortcutFields {
  name: string;
  description: string;
  promptTemplate: string;
  inputHint?: string | null;
  iconKey?: string;
}

function check(fields: ShortcutFields): void {
  const problem =
    shortcutNameProblem(fields.name) ??
    promptTemplateProblem(fields.promptTemplate) ??
    (fields.iconKey !== undefined && !isShortcutIcon(fields.iconKey)
      ? `Unknown shortcut icon '${fields.iconKey}'.`
      : null);
  if (problem) throw new ShortcutError(problem);
}

const blankToNull = (value: string | null | undefined) =>
  value === undefined || value === null || value.trim() === '' ? null : value;

function taken(name: string): ShortcutError {
  return new ShortcutError(`Shortcut '${name}' already exists in that scope. Use update instead.`);
}

/** Another shortcut of the scope (or, for an agent, a global one) already has the name. */
async function nameTaken(
  db: SqlRunner,
  name: string,
  scope: { scopeType: ShortcutScope; botId: string | null },
  exceptId: string | null,
): Promise<boolean> {
  const rows = await db.select(
    `SELECT id FROM shortcuts
     WHERE lower(name) = lower($1) AND id IS NOT $2
       AND (scope_type = 'global' OR (scope_type = 'bot' AND bot_id = $3 AND $4 = 'bot'))`,
    [name, exceptId, scope.botId, scope.scopeType],
  );
  return rows.length > 0;
}

export async function createShortcut(
  db: SqlRunner,
  scope: { scopeType: ShortcutScope; botId: string | null },
  fields: ShortcutFields,
): Promise<Shortcut> {
  check(fields);
  const name = fields.name.trim().replace(/^\//, '');
  if (await nameTaken(db, name, scope, null)) throw taken(name);
  const id = createId();
  await db.execute(
    `INSERT INTO shortcuts (id, scope_type, bot_id, name, description, prompt_template,
       input_hint, icon_key, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, ${SQL_NOW}, ${SQL_NOW})`,
    [
      id,
      scope.scopeType,
      scope.scopeType === 'bot' ? scope.botId : null,
      name,
      fields.description,
      fields.promptTemplate,
      blankToNull(fields.inputHint),
      fields.iconKey ?? DEFAULT_SHORTCUT_ICON,
    ],
  );
  return (await getShortcut(db, id))!;
}

/** Changes the given fields of a shortcut; `inputHint` null clears the hint. */
export async function updateShortcut(
  db: SqlRunner,
  current: Shortcut,
  changes: Partial<ShortcutFields>,
): Promise<Shortcut> {
  const next: ShortcutFields = {
    name: (changes.name ?? current.name).trim().replace(/^\//, ''),
    description: changes.description ?? current.description,
    promptTemplate: changes.promptTemplate ?? current.promptTemplate,
    inputHint: changes.inputHint === undefined ? current.inputHint : changes.inputHint,
    iconKey: changes.iconKey ?? current.iconKey,
  };
  check(next);
  if (await nameTaken(db, next.name, current, current.id)) throw taken(next.name);
  await db.execute(
    `UPDATE shortcuts SET name = $2, description = $3, prompt_template = $4, input_hint = $5,
       icon_key = $6, updated_at = ${SQL_NOW}
     WHERE id = $1`,
    [
      current.id,
      next.name,
      next.description,
      next.promptTemplate,
      blankToNull(next.inputHint),
      next.iconKey,
    ],
  );
  return (await getShortcut(db, current.id))!;
}

export async function deleteShortcut(db: SqlRunner, id: string): Promise<void> {
  await db.execute('DELETE FROM shortcuts WHERE id = $1', [id]);
}
