// Reading the history tools' inputs, which accept snake-case and camel-case keys.

export type InputObject = Record<string, unknown>;

export function readInput(input: unknown): InputObject | null {
  return input !== null && typeof input === 'object' && !Array.isArray(input)
    ? (input as InputObject)
    : null;
}

/** The first of the keys that is present. */
export function field(input: InputObject, ...keys: string[]): unknown {
  for (const key of keys) if (input[key] !== undefined && input[key] !== null) return input[key];
  return undefined;
}

/** A number floored and clamped to low..high; the fallback when it is not a number. */
export function wholeNumber(value: unknown, fallback: number, low: number, high: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(high, Math.max(low, Math.floor(value)));
}

/** A stored time stamp as ISO text; the text itself when it does not parse. */
export function isoTime(stored: string): string {
  const ms = Date.parse(stored);
  return Number.isNaN(ms) ? stored : new Date(ms).toISOString();
}
