// Binds values to sql.js statements the way the backend's SQL bridge does.
import type { BindParams, SqlValue } from 'sql.js';

function bindValue(value: unknown): SqlValue {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'number' || typeof value === 'string') return value;
  return JSON.stringify(value);
}

const STRING_LITERAL = /'(?:[^']|'')*'/g;
const PARAMETER = /\?\d*|[$:@][A-Za-z0-9_]+/g;
const NUMBERED = /^[$:@]\d+$/;

/**
 * The values in list order; when every parameter of the text is numbered ("$2", ":2", "@2"),
 * each takes the value of its number instead, as the backend binds them.
 */
export function sqlParameters(sql: string, values: readonly unknown[]): BindParams {
  const parameters = new Set(sql.replace(STRING_LITERAL, "''").match(PARAMETER) ?? []);
  if (parameters.size === 0 || ![...parameters].every((name) => NUMBERED.test(name))) {
    return values.map(bindValue);
  }
  const named: Record<string, SqlValue> = {};
  for (const name of parameters) named[name] = bindValue(values[Number(name.slice(1)) - 1]);
  return named;
}
