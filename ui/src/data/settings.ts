// The `settings` table: one JSON text per key.
import { getAppDb } from './app-db';

export const SETTING_CHANGED_EVENT = 'vesktarn:setting-changed';

export interface SettingChangedDetail {
  key: string;
  value: unknown;
}

/** The stored text of a value; a value JSON cannot express is stored as null. */
export function serializeSettingValue(value: unknown): string {
  return JSON.stringify(value) ?? 'null';
}

/** The value of a stored text; an unreadable text fails with the parse error. */
export function parseSettingValue(text: string): unknown {
  return JSON.parse(text);
}

/** The setting that holds a conversation's unsent composer text. */
export function composerDraftSettingKey(conversationId: string): string {
  return `composer_draft.${conversationId}`;
}

const lastCodePoint = 0x10ffff;

/**
 * The smallest text above every text that starts with `prefix`, or null when there is none:
 * the last character below U+10FFFF becomes the next code point and what follows is dropped.
 */
export function prefixSuccessor(prefix: string): string | null {
  const codePoints = Array.from(prefix, (character) => character.codePointAt(0) ?? 0);
  for (let index = codePoints.length - 1; index >= 0; index -= 1) {
    const codePoint = codePoints[index] ?? lastCodePoint;
    if (codePoint < lastCodePoint) {
      return String.fromCodePoint(...codePoints.slice(0, index), codePoint + 1);
    }
  }
  return null;
}

function announce(key: string, value: unknown): void {
  window.dispatchEvent(
    new CustomEvent<SettingChangedDetail>(SETTING_CHANGED_EVENT, { detail: { key, value } }),
  );
}

/** The parsed value, or null when the key has no row. */
export async function getSetting<T = unknown>(key: string): Promise<T | null> {
  const db = await getAppDb();
  const rows = await db.select<{ value: string }>('SELECT value FROM settings WHERE key = $1', [key]);
  const row = rows[0];
  return row ? (parseSettingValue(row.value) as T) : null;
}

export async function setSetting(key: string, value: unknown): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [key, serializeSettingValue(value)],
  );
  announce(key, value);
}

export async function deleteSetting(key: string): Promise<void> {
  const db = await getAppDb();
  await db.execute('DELETE FROM settings WHERE key = $1', [key]);
  announce(key, null);
}

/** The keys that start with `prefix`, in ascending order. */
export async function listSettingKeys(prefix: string): Promise<string[]> {
  const db = await getAppDb();
  const successor = prefixSuccessor(prefix);
  const rows =
    successor === null
      ? await db.select<{ key: string }>('SELECT key FROM settings WHERE key >= $1 ORDER BY key', [
          prefix,
        ])
      : await db.select<{ key: string }>(
          'SELECT key FROM settings WHERE key >= $1 AND key < $2 ORDER BY key',
          [prefix, successor],
        );
  return rows.map((row) => row.key);
}
