// Binds values to sql.js statements the way the backend's SQL bridge does.
import type { BindParams, SqlValue } from 'sql.js';

function bindValue(value: unknown): SqlValue {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'number' || typeof value === 'string') return value;
  return JSON.stringify(value);
}

const NUMBERED_MARKER = /[$:@](\d+)\b/g;

/**
 * The values in list order; when the text numbers its parameters ("$2", ":2", "@2") and has no
 * plain "?", each marker takes the value of its number, as the backend binds them.
 */
export function sqlParameters(sql: string, values: readonly unknown[]): BindParams {
  const markers = [...sql.matchAll(NUMBERED_MARKER)];
  if (markers.length === 0 || sql.includes('?')) return values.map(bindValue);
  const named: Record<string, SqlValue> = {};
  for (const [marker, number] of markers) named[marker] = bindValue(values[Number(number) - 1]);
  return named;
}
