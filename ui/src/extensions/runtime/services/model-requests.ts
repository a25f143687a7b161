// Model requests of an extension: their shape and limits, checked before any model is called,
// and the per-extension rate limit.
import type { ExtensionRecord } from '../../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';
import {
  MODEL_MAX_OUTPUT_TOKENS,
  MODEL_MAX_PROMPT_CHARACTERS,
  MODEL_MAX_PROMPT_TOKENS,
  MODEL_RATE_LIMIT,
  MODEL_RATE_WINDOW_MS,
} from '../limits';
import { type DeclaredLocalModel, declaredLocalModel } from './local-models';

export interface InferenceMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export interface InferenceRequest {
  systemPrompt?: string;
  /** The conversation to send: the non-system messages, then the prompt as a user message. */
  messages: InferenceMessage[];
  /** The full id of the model assignment to resolve, when one is named. */
  modelAssignment?: string;
  temperature?: number;
  maxOutputTokens?: number;
  responseFormat?: { name: string; schema: Record<string, unknown>; strict?: boolean };
  metadata?: Record<string, unknown>;
  /** The declared on-device model the request names; it needs `models.local`. */
  localModel?: DeclaredLocalModel;
  /** The provider and model to use, decided before the call (an on-device model's runtime). */
  target?: { providerId: string; model: string };
}

const ROLES = ['system', 'user', 'assistant'] as const;
const FORMAT_NAME = /^[A-Za-z0-9_-]{1,64}$/;

function readMessages(raw: unknown): InferenceMessage[] {
  if (raw === undefined || raw === null) return [];
  if (!Array.isArray(raw)) throw invalidArgument('Model inference messages must be a list.', { field: 'messages' });
  return raw.map((entry, index) => {
    const role = isPlainObject(entry) ? ROLES.find((candidate) => candidate === entry.role) : undefined;
    if (!role || typeof (entry as Record<string, unknown>).content !== 'string') {
      throw invalidArgument('Model inference messages need a role and text content.', { field: 'messages', index });
    }
    return { role, content: (entry as { content: string }).content };
  });
}

function readFormat(raw: unknown): InferenceRequest['responseFormat'] {
  if (raw === undefined || raw === null || raw === 'text') return undefined;
  if (raw === 'json') return { name: 'extension_response', schema: { type: 'object', additionalProperties: true } };
  if (!isPlainObject(raw) || raw.type !== 'json') {
    if (isPlainObject(raw) && raw.type === 'text') return undefined;
    throw invalidArgument('Model response formats are "text", "json" or a JSON schema format.', { field: 'responseFormat' });
  }
  const name = typeof raw.name === 'string' && FORMAT_NAME.test(raw.name) ? raw.name : 'extension_response';
  const schema = isPlainObject(raw.schema) ? raw.schema : { type: 'object', additionalProperties: true };
  return { name, schema, ...(typeof raw.strict === 'boolean' ? { strict: raw.strict } : {}) };
}

/** The request as the model layer takes it; every rule failure throws before a model is called. */
export function readInferenceRequest(raw: unknown, record: ExtensionRecord): InferenceRequest {
  const input = isPlainObject(raw) ? raw : typeof raw === 'string' ? { prompt: raw } : {};
  const prompt = typeof input.prompt === 'string' ? input.prompt : '';
  const given = readMessages(input.messages);
  if (prompt.trim() === '' && given.length === 0) {
    throw invalidArgument('Model inference needs a prompt or messages.', { field: 'prompt' });
  }
  const characters = prompt.length + given.reduce((sum, message) => sum + message.content.length, 0);
  if (characters > MODEL_MAX_PROMPT_CHARACTERS || Math.ceil(characters / 4) > MODEL_MAX_PROMPT_TOKENS) {
    throw invalidArgument('Model inference prompt is too large for an extension request.', {
      characters,
      maxPromptCharacters: MODEL_MAX_PROMPT_CHARACTERS,
    });
  }
  const localModel = input.localModel !== undefined && input.localModel !== null ? declaredLocalModel(record, input.localModel) : undefined;
  const system = given.filter((message) => message.role === 'system').map((message) => message.content);
  const messages = given.filter((message) => message.role !== 'system');
  if (prompt.trim() !== '') messages.push({ role: 'user', content: prompt });
  const assignment = typeof input.modelAssignment === 'string' ? input.modelAssignment.trim() : '';
  const declared = record.manifest.contributes.modelAssignments.some((entry) => entry.id === assignment);
  const format = readFormat(input.responseFormat);
  return {
    ...(system.length > 0 ? { systemPrompt: system.join('\n\n') } : {}),
    messages,
    ...(assignment ? { modelAssignment: declared ? `extension:${record.id}.${assignment}` : assignment } : {}),
    ...(typeof input.temperature === 'number' && Number.isFinite(input.temperature)
      ? { temperature: Math.min(2, Math.max(0, input.temperature)) }
      : {}),
    ...(Number.isInteger(input.maxOutputTokens) && (input.maxOutputTokens as number) > 0
      ? { maxOutputTokens: Math.min(MODEL_MAX_OUTPUT_TOKENS, input.maxOutputTokens as number) }
      : {}),
    ...(format ? { responseFormat: format } : {}),
    ...(localModel ? { localModel } : {}),
    ...(isPlainObject(input.metadata) ? { metadata: input.metadata } : {}),
  };
}

/** Request times per extension; the 61st request within a minute is refused. */
export class ModelRateLimiter {
  private readonly times = new Map<string, number[]>();

  take(extensionId: string, now: number): void {
    const recent = (this.times.get(extensionId) ?? []).filter((time) => now - time < MODEL_RATE_WINDOW_MS);
    if (recent.length >= MODEL_RATE_LIMIT) {
      this.times.set(extensionId, recent);
      throw new ExtensionApiError('RATE_LIMITED', 'This extension is making model requests too quickly.', {
        limit: MODEL_RATE_LIMIT,
        windowMs: MODEL_RATE_WINDOW_MS,
      });
    }
    recent.push(now);
    this.times.set(extensionId, recent);
  }
}
