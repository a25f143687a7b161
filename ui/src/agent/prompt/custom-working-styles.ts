// Reads the custom working styles a turn may use from `assistant_working_styles`.
import { getAppDb } from '../../data/app-db';
import { parseStoredJson } from '../../data/stored-json';
import { numberedMarkers } from '../../data/sql-lists';
import type { WorkingStyle } from './inputs';
import {
  isBuiltinWorkingStyle,
  resolveWorkingStyle,
  workingStyleKey,
  type CustomWorkingStyle,
} from './working-styles';

interface StyleRow {
  id: string;
  name: string;
  description: string;
  prompt_lines_json: string;
}

/** The stored prompt lines: none for an unreadable list, without blank or non-text items. */
function promptLinesOf(text: string): string[] {
  const parsed = parseStoredJson(text);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((line): line is string => typeof line === 'string' && line.trim() !== '');
}

/** The custom styles among the ids; presets, blank ids and "default" need no read. */
export async function readCustomWorkingStyles(
  ids: readonly (string | null | undefined)[],
): Promise<CustomWorkingStyle[]> {
  const keys = ids.map(workingStyleKey);
  const wanted = [...new Set(keys)].filter(
    (key): key is string => key !== null && !isBuiltinWorkingStyle(key),
  );
  if (wanted.length === 0) return [];
  const db = await getAppDb();
  const rows = await db.select<StyleRow & Record<string, unknown>>(
    `SELECT id, name, description, prompt_lines_json FROM assistant_working_styles
     WHERE id IN (${numberedMarkers(wanted.length)})`,
    wanted,
  );
  return rows.map((row) => ({
    id: row.id,
    name: row.name,
    description: row.description,
    promptLines: promptLinesOf(row.prompt_lines_json),
  }));
}

/**
 * The style an id stands for, a custom one read from its row; an unknown id, or a custom style
 * whose row cannot be read, falls back to the default style's id, then to "balanced".
 */
export async function readWorkingStyle(
  id: string | null | undefined,
  defaultStyleId: string | null,
): Promise<WorkingStyle> {
  const custom = await readCustomWorkingStyles([id, defaultStyleId]).catch(() => []);
  return resolveWorkingStyle(id, custom, defaultStyleId);
}
