// Asking a local runtime how large a context it really serves. Every failure counts as "no
// answer"; resolution then moves on to the next source.

import { invoke } from '../../lib/backend';
import { shellFetch } from '../../lib/http';
import type { ManagedServiceSnapshot } from '../managed-service-rows';
import {
  MANAGED_LLAMACPP_BASE_URL,
  normalizeLocalBaseUrl,
  trimTrailingSlashes,
  type ProviderConfig,
} from '../providers/provider-types';

export interface ProbeResult {
  contextWindowTokens: number;
  reservedOutputTokens?: number;
  sourceDetail: string;
}

type Json = Record<string, unknown>;

// A probe that takes longer than this is treated as unanswered.
const PROBE_TIMEOUT_MS = 5_000;

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1', '[::1]']);

export function isLoopbackUrl(url: string): boolean {
  try {
    return LOOPBACK_HOSTS.has(new URL(url).hostname.toLowerCase());
  } catch {
    return false;
  }
}

function positive(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) && number > 0
    ? Math.floor(number)
    : null;
}

async function probeJson(url: string, body?: Json): Promise<unknown> {
  const timeout = new AbortController();
  const timer = setTimeout(() => timeout.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await shellFetch(url, {
      method: body ? 'POST' : 'GET',
      headers: body ? { 'Content-Type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
      signal: timeout.signal,
    });
    if (!response.ok) {
      // Not waited for: a turn's budget waits for its probes.
      response.body?.cancel().catch(() => undefined);
      return null;
    }
    return await response.json();
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function managedServices(): Promise<ManagedServiceSnapshot[]> {
  try {
    return await invoke('list_managed_local_ai_services');
  } catch {
    return [];
  }
}

function inEndpointConflict(service: ManagedServiceSnapshot): boolean {
  return (service.metadata as Json | null)?.external_endpoint_conflict === true;
}

/** The context length the model itself declares in Ollama's /api/show answer. */
function modelInfoContextLength(show: unknown): number | null {
  const info = (show as Json | null)?.model_info;
  if (!info || typeof info !== 'object') return null;
  const key = Object.keys(info).find((name) => name.endsWith('.context_length'));
  return key === undefined ? null : positive((info as Json)[key]);
}

/** Managed Ollama: the configured context length, capped by the model's own. */
export async function probeManagedOllama(
  provider: ProviderConfig,
  model: string,
): Promise<ProbeResult | null> {
  if (provider.type !== 'ollama') return null;
  const base = normalizeLocalBaseUrl('ollama', provider.baseUrl);
  const service = (await managedServices()).find(
    (candidate) =>
      candidate.id === 'local-ai-ollama' &&
      candidate.install_state === 'installed' &&
      normalizeLocalBaseUrl('ollama', candidate.base_url ?? '') === base &&
      !inEndpointConflict(candidate),
  );
  const settings = ((service?.config as Json | null)?.runtime_settings ?? null) as Json | null;
  const configured = positive(settings?.context_length);
  if (configured === null) return null;
  const modelLength = modelInfoContextLength(await probeJson(`${base}/api/show`, { model }));
  if (modelLength !== null && modelLength < configured) {
    return {
      contextWindowTokens: modelLength,
      sourceDetail: 'Managed Ollama context setting capped by model context length',
    };
  }
  return { contextWindowTokens: configured, sourceDetail: 'Managed Ollama context setting' };
}

/** Splits a command line at blanks, keeping quoted parts whole. */
function splitCommandLine(text: string): string[] {
  return [...text.matchAll(/"([^"]*)"|'([^']*)'|(\S+)/g)].map(
    (match) => match[1] ?? match[2] ?? match[3] ?? '',
  );
}

function optionValue(args: string[], names: string[]): number | null {
  for (let index = 0; index < args.length; index++) {
    const arg = args[index]!;
    for (const name of names) {
      for (const dashes of ['-', '--']) {
        const flag = `${dashes}${name}`;
        if (arg === flag) return positive(args[index + 1]);
        if (arg.startsWith(`${flag}=`)) return positive(arg.slice(flag.length + 1));
      }
    }
  }
  return null;
}

function presetValue(preset: Json, names: string[]): number | null {
  for (const name of names) {
    const value = positive(preset[name] ?? preset[name.replace(/_/g, '-')]);
    if (value !== null) return value;
  }
  return null;
}

function llamaCppModelEntry(list: unknown, model: string): Json | null {
  const data = (list as Json | null)?.data;
  if (!Array.isArray(data)) return null;
  const entries = data.filter(
    (entry): entry is Json => entry !== null && typeof entry === 'object',
  );
  return (
    entries.find((entry) => entry.id === model) ??
    entries.find(
      (entry) =>
        String(entry.owned_by ?? '').includes('llamacpp') ||
        String(entry.object ?? '').includes('llamacpp') ||
        entry.status !== undefined,
    ) ??
    null
  );
}

function llamaCppStatusWindow(entry: Json | null): ProbeResult | null {
  const status = entry?.status as Json | undefined;
  if (!status || typeof status !== 'object') return null;
  const args = Array.isArray(status.args)
    ? status.args.map(String)
    : typeof status.args === 'string'
      ? splitCommandLine(status.args)
      : [];
  const preset = (status.preset && typeof status.preset === 'object' ? status.preset : {}) as Json;
  const context =
    optionValue(args, ['ctx-size', 'c']) ??
    presetValue(preset, ['ctx-size', 'ctx_size', 'c', 'n_ctx']);
  const slots = optionValue(args, ['parallel', 'np']) ?? presetValue(preset, ['parallel', 'np']);
  if (context === null) return null;
  const perSlot = Math.floor(context / Math.max(1, slots ?? 1));
  return {
    contextWindowTokens: perSlot,
    sourceDetail:
      slots === null
        ? `llama.cpp runtime ctx-size ${context}`
        : `llama.cpp runtime ctx-size ${context} / parallel ${slots}`,
  };
}

function firstPositive(source: Json | null | undefined, keys: string[]): number | null {
  if (!source || typeof source !== 'object') return null;
  for (const key of keys) {
    const value = positive(source[key]);
    if (value !== null) return value;
  }
  return null;
}

/** A llama.cpp server on this machine: its model status, slots and properties. */
export async function probeLlamaCpp(
  provider: ProviderConfig,
  model: string,
): Promise<ProbeResult | null> {
  if (provider.type !== 'openai' || !isLoopbackUrl(provider.baseUrl)) return null;
  const base = trimTrailingSlashes(provider.baseUrl).replace(/\/v\d+$/, '');
  const [models, slots, props] = await Promise.all([
    probeJson(`${base}/v1/models`),
    probeJson(`${base}/slots`),
    probeJson(`${base}/props`),
  ]);
  const found: ProbeResult[] = [];
  const fromStatus = llamaCppStatusWindow(llamaCppModelEntry(models, model));
  if (fromStatus) found.push(fromStatus);
  if (Array.isArray(slots)) {
    const sizes = slots
      .map((slot) =>
        firstPositive(slot as Json, ['n_ctx', 'n_ctx_per_seq', 'ctx_size', 'ctx-size']),
      )
      .filter((size): size is number => size !== null);
    if (sizes.length > 0) {
      found.push({
        contextWindowTokens: Math.min(...sizes),
        sourceDetail: 'llama.cpp runtime slot context',
      });
    }
  }
  const settings = (props as Json | null)?.default_generation_settings as Json | undefined;
  const propsWindow =
    firstPositive(settings, ['n_ctx', 'ctx-size', 'ctx_size']) ??
    firstPositive(settings?.params as Json | undefined, ['n_ctx', 'ctx-size', 'ctx_size']);
  if (propsWindow !== null) {
    found.push({
      contextWindowTokens: propsWindow,
      sourceDetail: 'llama.cpp runtime props context',
    });
  }
  if (found.length === 0) return null;
  const smallest = found.reduce((best, result) =>
    result.contextWindowTokens < best.contextWindowTokens ? result : best,
  );
  return { ...smallest, reservedOutputTokens: 1_024 };
}

/** The application's own llama.cpp runtime, when it runs healthy at its address. */
export async function probeManagedLlamaCpp(provider: ProviderConfig): Promise<ProbeResult | null> {
  if (
    provider.type !== 'openai' ||
    trimTrailingSlashes(provider.baseUrl) !== MANAGED_LLAMACPP_BASE_URL
  )
    return null;
  const service = (await managedServices()).find(
    (candidate) => candidate.id === 'local-ai-llamacpp',
  );
  if (
    !service ||
    service.runtime_state !== 'running' ||
    service.health_state !== 'healthy' ||
    inEndpointConflict(service) ||
    service.process_name !== 'vesk-tarn-ai-cpp'
  ) {
    return null;
  }
  return {
    contextWindowTokens: 32_768,
    reservedOutputTokens: 4_096,
    sourceDetail: 'Managed llama.cpp context',
  };
}

function numCtxOf(parameters: unknown): number | null {
  if (typeof parameters !== 'string') return null;
  for (const line of parameters.split('\n')) {
    const [name, value] = line.trim().split(/\s+/);
    if (name === 'num_ctx') return positive(value);
  }
  return null;
}

/** An Ollama-compatible server: the running model's context, its num_ctx, or the model's own. */
export async function probeOllamaCompatible(
  provider: ProviderConfig,
  model: string,
): Promise<ProbeResult | null> {
  const loopbackOpenAi = provider.type === 'openai' && isLoopbackUrl(provider.baseUrl);
  if (provider.type !== 'ollama' && !loopbackOpenAi) return null;
  const base = trimTrailingSlashes(provider.baseUrl).replace(/\/v\d+$/, '');
  const [show, running] = await Promise.all([
    probeJson(`${base}/api/show`, { model }),
    probeJson(`${base}/api/ps`),
  ]);
  if (show === null && running === null) return null;
  const loaded = ((running as Json | null)?.models as unknown[] | undefined)?.find((entry) => {
    const value = entry as Json | null;
    return value?.name === model || value?.model === model;
  }) as Json | undefined;
  const runningLength = positive(loaded?.context_length);
  if (runningLength !== null) {
    return {
      contextWindowTokens: runningLength,
      sourceDetail: 'Ollama-compatible runtime context length',
    };
  }
  const numCtx = numCtxOf((show as Json | null)?.parameters);
  if (numCtx !== null)
    return { contextWindowTokens: numCtx, sourceDetail: 'Ollama-compatible configured num_ctx' };
  const modelLength = modelInfoContextLength(show);
  if (modelLength !== null) {
    return {
      contextWindowTokens: modelLength,
      sourceDetail: 'Ollama-compatible model architecture context length',
    };
  }
  return null;
}
