// The choices a trigger provider offers for one field of its event's settings. The window asks the
// provider's own extension through its `onTriggerOptions` hook, which has 10 seconds to answer.
import { invalidArgument } from '../extension-records/errors';
import { isPlainObject } from '../extension-records/json-values';

export const OPTIONS_HOOK_TIMEOUT_MS = 10_000;

export interface TriggerOptionsRequest {
  providerId: string;
  triggerId: string;
  field: string;
  query?: string;
  config: Record<string, unknown>;
}

export interface TriggerOption {
  value: string | number | boolean;
  label: string;
  description?: string;
}

export type RunHook = (extensionId: string, name: string, event: unknown, timeoutMs: number) => Promise<unknown>;

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function readTriggerOptionsRequest(raw: unknown): TriggerOptionsRequest {
  const input = isPlainObject(raw) ? raw : {};
  const providerId = trimmed(input.providerId);
  const triggerId = trimmed(input.triggerId);
  const field = trimmed(input.field);
  if (!providerId || !triggerId || !field) throw invalidArgument('Trigger options need a provider, trigger, and field.');
  if (input.config !== undefined && !isPlainObject(input.config)) throw invalidArgument('Trigger option settings must be an object.');
  const query = typeof input.query === 'string' ? input.query : undefined;
  return { providerId, triggerId, field, ...(query !== undefined ? { query } : {}), config: (input.config as Record<string, unknown>) ?? {} };
}

function readOption(raw: unknown): TriggerOption | null {
  if (!isPlainObject(raw)) return null;
  const { value } = raw;
  const scalar = typeof value === 'string' || typeof value === 'boolean' || (typeof value === 'number' && Number.isFinite(value));
  if (!scalar) return null;
  const label = trimmed(raw.label) || String(value);
  const description = trimmed(raw.description);
  return { value: value as TriggerOption['value'], label, ...(description ? { description } : {}) };
}

/** The hook's answer, a list or {options}; entries without a plain value are dropped. */
export function readTriggerOptions(answer: unknown): TriggerOption[] {
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.options) ? answer.options : [];
  return list.map(readOption).filter((option): option is TriggerOption => option !== null);
}

/** Asks the extension's own provider; nothing to ask without a runtime. */
export async function resolveTriggerOptions(
  extensionId: string,
  request: TriggerOptionsRequest,
  runHook: RunHook | null,
): Promise<{ options: TriggerOption[] }> {
  if (!runHook) return { options: [] };
  const answer = await runHook(extensionId, 'onTriggerOptions', { type: 'trigger.options', extensionId, ...request }, OPTIONS_HOOK_TIMEOUT_MS);
  return { options: readTriggerOptions(answer) };
}
