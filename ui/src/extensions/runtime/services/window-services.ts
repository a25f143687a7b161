// The models, composer and theme families of the host API, over the window's services.
import type { ExtensionRecord } from '../../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import type { ComposerAccess, ExtensionHostContext, InferenceAnswer } from '../host-context';
import { isPlainObject } from '../../../extension-records/json-values';
import {
  MODEL_MAX_OUTPUT_TOKENS,
  MODEL_MAX_PROMPT_CHARACTERS,
  MODEL_MAX_PROMPT_TOKENS,
  MODEL_REQUEST_TIMEOUT_MS,
  MODEL_STREAM_TIMEOUT_MS,
} from '../limits';
import type { InferenceRequest } from './model-requests';

/** The model's answer as the extension gets it; a JSON format's answer must parse. */
export function inferenceResult(request: InferenceRequest, answer: InferenceAnswer) {
  let json: unknown;
  if (request.responseFormat) {
    try {
      json = JSON.parse(answer.text);
    } catch {
      throw new ExtensionApiError('UNAVAILABLE', 'Extension model inference returned invalid JSON.', {
        finishReason: answer.finishReason,
      });
    }
  }
  return {
    text: answer.text,
    ...(request.responseFormat ? { json } : {}),
    providerId: answer.providerId,
    model: answer.model,
    usage: answer.usage,
    finishReason: answer.finishReason,
    metadata: { source: answer.source, configured: answer.configured, reasoningLength: answer.reasoning.length },
  };
}

export function modelCapabilities(context: ExtensionHostContext, record: ExtensionRecord) {
  const granted = new Set(record.permissions.filter((grant) => grant.state === 'granted').map((grant) => grant.id));
  const canInfer = granted.has('models.infer') && context.inferModel !== undefined;
  return {
    canInfer,
    canStream: canInfer && context.modelStreams !== undefined,
    canCheckStatus: false,
    canListAssignments: false,
    canProvideModels: granted.has('models.provide'),
    canUseLocalModels: granted.has('models.local') && context.localModels !== undefined,
    defaultStatus: canInfer ? 'ready' : 'unavailable',
    assignments: record.manifest.contributes.modelAssignments.map((entry) => ({
      id: `extension:${record.id}.${entry.id}`,
      label: typeof entry.label === 'string' ? entry.label : entry.id,
    })),
    limits: {
      maxPromptCharacters: MODEL_MAX_PROMPT_CHARACTERS,
      maxPromptTokens: MODEL_MAX_PROMPT_TOKENS,
      maxOutputTokens: MODEL_MAX_OUTPUT_TOKENS,
      requestTimeoutMs: MODEL_REQUEST_TIMEOUT_MS,
      streamTimeoutMs: MODEL_STREAM_TIMEOUT_MS,
    },
    guidance: 'Keep prompts short; summarize large context before a model call.',
  };
}

export function composerOf(context: ExtensionHostContext): ComposerAccess {
  if (!context.composer) throw new ExtensionApiError('UNAVAILABLE', 'The message composer is not available.');
  return context.composer;
}

export function composerState(composer: ComposerAccess) {
  const text = composer.text();
  return { conversationId: composer.conversationId(), text, textLength: text.length, hasText: text.trim() !== '' };
}

/** The text of `setText`-like calls: a string or {text}. */
export function composerText(raw: unknown): string {
  const text = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.text : undefined;
  if (typeof text !== 'string') throw invalidArgument('Composer text must be a string.', { field: 'text' });
  return text;
}

export function insertedText(current: string, raw: unknown): string {
  const text = composerText(raw);
  const mode = isPlainObject(raw) ? raw.mode : undefined;
  if (mode === 'replace') return text;
  if (mode === 'prepend') return `${text}${current}`;
  return `${current}${text}`;
}

/** The full id of a theme the extension declares. */
export function declaredThemeId(record: ExtensionRecord, raw: unknown): string {
  const id = typeof raw === 'string' ? raw : isPlainObject(raw) ? raw.themeId ?? raw.id : undefined;
  const theme = record.manifest.contributes.themes.find((entry) => entry.id === id);
  if (!theme) throw invalidArgument('Theme must be declared by this extension.', { themeId: typeof id === 'string' ? id : null });
  return `extension:${record.id}:${theme.id}`;
}
