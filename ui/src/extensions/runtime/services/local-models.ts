// The on-device models an extension declares: whether their runtime is set up and the model is
// there, downloading them, and on-device text classification. The window's local runtime layer
// answers through `LocalModelAccess`.
import type { ExtensionRecord } from '../../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

export interface DeclaredLocalModel {
  id: string;
  label: string;
  runtime: string;
  model: string;
  sizeBytes: number | null;
}

/** The local runtime that serves a kind of on-device model: its provider and address. */
export interface LocalRuntimeTarget {
  providerId: string;
  baseUrl: string;
}

export interface LocalDownload {
  status: string;
  pct?: number;
  bytes?: number;
  totalBytes?: number;
  error?: string;
}

export interface LocalModelAccess {
  /** The configured provider of the runtime, null when it is not set up. */
  runtime(runtime: string): LocalRuntimeTarget | null;
  /** The model names the runtime holds; throws when it does not answer. */
  installed(target: LocalRuntimeTarget): Promise<string[]>;
  /** The latest download of the model into the runtime, if any. */
  download(target: LocalRuntimeTarget, model: string): LocalDownload | null;
  startDownload(target: LocalRuntimeTarget, model: string): Promise<void>;
  /** Whether the classifier's model is known not to be installed; such a model is offered to the user for the extension. */
  classifierMissing(extensionId: string, model: string): Promise<boolean>;
  classify(input: Record<string, unknown>): Promise<unknown>;
}

export type LocalModelState = 'runtime_missing' | 'not_downloaded' | 'downloading' | 'ready';

const ACTIVE_DOWNLOADS = new Set(['pending', 'running', 'paused']);

export function declaredLocalModels(record: ExtensionRecord): DeclaredLocalModel[] {
  return record.manifest.contributes.localModels.map((entry) => ({
    id: entry.id,
    label: typeof entry.label === 'string' ? entry.label : entry.id,
    runtime: String(entry.runtime),
    model: String(entry.model),
    sizeBytes: typeof entry.sizeBytes === 'number' ? entry.sizeBytes : null,
  }));
}

/** The declared model a request names by id (or {id} / {localModel}). */
export function declaredLocalModel(record: ExtensionRecord, raw: unknown): DeclaredLocalModel {
  const given = isPlainObject(raw) ? (raw.localModel ?? raw.id) : raw;
  const id = typeof given === 'string' ? given.trim() : '';
  if (id === '') throw invalidArgument('Pass the ID of an on-device model declared in the manifest.', { field: 'localModel' });
  const model = declaredLocalModels(record).find((candidate) => candidate.id === id);
  if (!model) throw new ExtensionApiError('NOT_FOUND', `No on-device model "${id}" is declared in the manifest.`, { localModel: id });
  return model;
}

/** Ollama names a model's default tag "latest"; "tiny" and "tiny:latest" are one model. */
const sameModel = (a: string, b: string) => {
  const plain = (name: string) => (name.includes(':') ? name : `${name}:latest`);
  return plain(a.trim()) === plain(b.trim());
};

export async function localModelStatus(access: LocalModelAccess, model: DeclaredLocalModel) {
  const base = { id: model.id, label: model.label, runtime: model.runtime, model: model.model, sizeBytes: model.sizeBytes };
  const target = access.runtime(model.runtime);
  if (!target) return { ...base, state: 'runtime_missing' as LocalModelState, providerId: null, download: null };
  const download = access.download(target, model.model);
  let installed = false;
  try {
    installed = (await access.installed(target)).some((name) => sameModel(name, model.model));
  } catch {
    return { ...base, state: 'runtime_missing' as LocalModelState, providerId: target.providerId, download };
  }
  const state: LocalModelState = installed ? 'ready' : download && ACTIVE_DOWNLOADS.has(download.status) ? 'downloading' : 'not_downloaded';
  return { ...base, state, providerId: target.providerId, download };
}

/** The target of an on-device request, or the step the user must take first. */
export async function localModelTarget(access: LocalModelAccess, model: DeclaredLocalModel) {
  const status = await localModelStatus(access, model);
  const label = `"${model.label}"`;
  const needed = (message: string) => new ExtensionApiError('USER_ACTION_REQUIRED', message, { localModel: model.id, state: status.state });
  if (status.state === 'runtime_missing') throw needed(`The on-device runtime for ${label} isn't set up.`);
  if (status.state === 'downloading') throw needed(`${label} is still downloading.`);
  if (status.state === 'not_downloaded') throw needed(`${label} isn't downloaded yet. Call models.requestLocalModelDownload first.`);
  return { providerId: status.providerId!, model: model.model };
}

/** Starts the model's download unless it is there or on its way; answers the state after. */
export async function requestDownload(access: LocalModelAccess, model: DeclaredLocalModel) {
  const status = await localModelStatus(access, model);
  if (status.state === 'runtime_missing') {
    throw new ExtensionApiError('USER_ACTION_REQUIRED', `The on-device runtime for "${model.label}" isn't set up.`, { localModel: model.id });
  }
  if (status.state !== 'not_downloaded') return { ...status, started: false };
  const target = access.runtime(model.runtime)!;
  await access.startDownload(target, model.model);
  return { ...(await localModelStatus(access, model)), started: true };
}

/** The backend's classification input: the on-device runtime, the text and 1 to 64 candidates. */
export function classificationRequest(raw: unknown): Record<string, unknown> {
  const input = isPlainObject(raw) ? raw : {};
  if ((input.runtime ?? 'onnx') !== 'onnx') throw invalidArgument('Choose a supported on-device runtime.', { field: 'runtime' });
  const text = typeof input.input === 'string' ? input.input : typeof input.text === 'string' ? input.text : '';
  if (text.trim() === '') throw invalidArgument('Classification needs input text.', { field: 'input' });
  const candidates = Array.isArray(input.candidates) ? input.candidates : Array.isArray(input.options) ? input.options : [];
  if (candidates.length === 0) throw invalidArgument('Pass at least one classification option.', { field: 'candidates' });
  if (candidates.length > 64) throw invalidArgument('Pass 64 or fewer classification options.', { field: 'candidates' });
  const read = candidates.map((entry, index) => {
    const id = isPlainObject(entry) ? entry.id : undefined;
    const label = isPlainObject(entry) ? entry.label : undefined;
    if (typeof id !== 'string' || id.trim() === '' || typeof label !== 'string' || label.trim() === '') {
      throw invalidArgument('Classification options need an id and a label.', { field: 'candidates', index });
    }
    return { id, label };
  });
  return {
    runtime: 'onnx',
    model: typeof input.model === 'string' ? input.model : '',
    input: text,
    candidates: read,
    ...(typeof input.hypothesisTemplate === 'string' ? { hypothesisTemplate: input.hypothesisTemplate } : {}),
    ...(Number.isInteger(input.maxInputTokens) && (input.maxInputTokens as number) > 0 ? { maxInputTokens: input.maxInputTokens } : {}),
  };
}
