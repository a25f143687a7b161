// Checks and reductions of the values that cross between a worker and the host.
import { invalidArgument, type JsonObject } from './errors';

export function isJsonValue(value: unknown, depth = 0): boolean {
  if (depth > 64) return false;
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every((item) => isJsonValue(item, depth + 1));
  if (isPlainObject(value)) return Object.values(value).every((item) => isJsonValue(item, depth + 1));
  return false;
}

export function isPlainObject(value: unknown): value is JsonObject {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** The value as JSON would carry it: functions and undefined members dropped, the rest null. */
export function toJsonValue(value: unknown): unknown {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

export const jsonByteLength = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;

export type ArgumentKind = 'object' | 'string' | 'json' | 'any';

const SHAPE_MESSAGES: Record<Exclude<ArgumentKind, 'any'>, string> = {
  object: 'Extension host call needs an object argument.',
  string: 'Extension host call needs a string argument.',
  json: 'Extension host call argument must be JSON.',
};

function fits(kind: ArgumentKind, value: unknown): boolean {
  if (kind === 'object') return isPlainObject(value) && isJsonValue(value);
  if (kind === 'string') return typeof value === 'string';
  if (kind === 'json') return value === undefined || isJsonValue(value);
  return true;
}

export function checkArguments(kinds: readonly ArgumentKind[], args: readonly unknown[]): void {
  kinds.forEach((kind, index) => {
    if (kind !== 'any' && !fits(kind, args[index])) throw invalidArgument(SHAPE_MESSAGES[kind], { index });
  });
}

export function clampNumber(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(max, Math.max(min, Math.round(value))) : fallback;
}
