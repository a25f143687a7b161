// Inputs that carry a secret the model passes on to the app (a provider's API key, a bot token):
// their values are never shown, and never stored with the chat.
import type { JsonObject } from './types';

const SECRET_INPUTS: ReadonlySet<string> = new Set(['api_key', 'token']);

export const HIDDEN_INPUT = '[hidden]';

function hidden(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(hidden);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, entry]) => [
      key,
      SECRET_INPUTS.has(key) ? HIDDEN_INPUT : hidden(entry),
    ]),
  );
}

/** The input with every secret value, at any depth, replaced by "[hidden]". */
export function withHiddenSecrets(input: JsonObject): JsonObject {
  return hidden(input) as JsonObject;
}
