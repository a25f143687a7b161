// Installable models matching a query: the Ollama catalog from the asset server, or the Hugging
// Face hub's GGUF and MLX repositories.
import type { LocalRuntime } from './download-commands';
import { chooseGgufFile, type HubFile } from './install-id';
import { formatBytes } from './job-text';

export const OLLAMA_CATALOG_PATH = '/app/latest/ollama-models.json';
const MAX_CANDIDATES = 8;

export interface ModelCandidate {
  key: string;
  runtime: LocalRuntime;
  source: 'ollama' | 'huggingface';
  title: string;
  subtitle: string;
  description: string;
  installId: string;
  meta: string[];
  compatibility: 'ready';
}

export interface SearchDeps {
  /** The JSON answer of a GET; a failed status throws "Search failed ({status})". */
  getJson(url: string): Promise<unknown>;
  assetServer: string;
  hub: string;
}

interface OllamaTag {
  tag?: string;
  size?: string;
  model_info?: { parameters?: string; contextWindow?: number | string; quantization?: string };
}

interface OllamaModel {
  name: string;
  description?: string;
  params?: string;
  tags?: OllamaTag[];
  pulls?: number | string;
}

interface HubModel {
  id: string;
  tags?: string[];
  library_name?: string;
  downloads?: number;
  likes?: number;
}

let ollamaCatalog: Promise<OllamaModel[]> | null = null;

/** Forgets the Ollama catalog fetched this run. */
export function resetOllamaCatalog(): void {
  ollamaCatalog = null;
}

function loadOllamaCatalog(deps: SearchDeps): Promise<OllamaModel[]> {
  ollamaCatalog ??= deps.getJson(`${deps.assetServer}${OLLAMA_CATALOG_PATH}`).then((answer) => {
    const models = (answer as { models?: unknown } | null)?.models;
    return Array.isArray(models)
      ? (models as OllamaModel[]).filter((model) => typeof model?.name === 'string')
      : [];
  });
  // A failed fetch is tried again at the next search.
  ollamaCatalog.catch(() => (ollamaCatalog = null));
  return ollamaCatalog;
}

function ollamaScore(model: OllamaModel, query: string): number {
  const name = model.name.toLowerCase();
  const has = (text: string | undefined) => (text ?? '').toLowerCase().includes(query);
  let score = 0;
  if (name === query) score += 100;
  if (name.startsWith(query)) score += 40;
  if (name.includes(query)) score += 20;
  if (has(model.params)) score += 12;
  if ((model.tags ?? []).some((tag) => has(tag.tag))) score += 10;
  if (has(model.description)) score += 4;
  return score;
}

function ollamaTag(model: OllamaModel, wantedTag: string | undefined): OllamaTag | undefined {
  const tags = model.tags ?? [];
  return (
    (wantedTag ? tags.find((tag) => tag.tag === wantedTag) : undefined) ??
    tags.find((tag) => tag.tag === 'latest') ??
    tags.find((tag) => tag.tag?.includes('instruct-q4_K_M')) ??
    tags[0]
  );
}

function ollamaCandidate(model: OllamaModel, wantedTag: string | undefined): ModelCandidate {
  const tag = ollamaTag(model, wantedTag);
  const info = tag?.model_info;
  const installId = `${model.name}:${tag?.tag ?? 'latest'}`;
  const meta = [
    tag?.size,
    info?.parameters,
    info?.contextWindow !== undefined ? `${info.contextWindow} context` : undefined,
    info?.quantization,
    model.pulls !== undefined ? `${model.pulls} pulls` : undefined,
  ].filter((fact): fact is string => typeof fact === 'string' && fact !== '');
  return {
    key: `ollama:${installId}`,
    runtime: 'ollama',
    source: 'ollama',
    title: model.name,
    subtitle: installId,
    description: model.description ?? '',
    installId,
    meta: meta.slice(0, 5),
    compatibility: 'ready',
  };
}

async function searchOllama(query: string, deps: SearchDeps): Promise<ModelCandidate[]> {
  const wanted = query.replace(/^ollama:\/\//i, '').toLowerCase();
  const [wantedName, wantedTag] = wanted.split(':');
  const scored = (await loadOllamaCatalog(deps))
    .map((model) => ({ model, score: ollamaScore(model, wantedName ?? wanted) }))
    .filter(({ score }) => score > 0)
    .sort((a, b) => b.score - a.score || a.model.name.localeCompare(b.model.name));
  const found = scored.map(({ model }) => ollamaCandidate(model, wantedTag));
  if (!/\s/.test(wanted) && !found.some((candidate) => candidate.installId === wanted)) {
    found.unshift({
      key: `ollama:exact:${wanted}`,
      runtime: 'ollama',
      source: 'ollama',
      title: wanted,
      subtitle: 'Use exact Ollama name',
      description: '',
      installId: wanted,
      meta: [],
      compatibility: 'ready',
    });
  }
  return found;
}

function hubSearchUrl(deps: SearchDeps, query: string, filter: 'gguf' | 'mlx'): string {
  const params = new URLSearchParams({ search: query, filter, limit: '12' });
  return `${deps.hub}/api/models?${params.toString()}`;
}

async function hubModels(url: string, deps: SearchDeps): Promise<HubModel[]> {
  const answer = await deps.getJson(url);
  return Array.isArray(answer)
    ? (answer as HubModel[]).filter((model) => typeof model?.id === 'string')
    : [];
}

function popularity(model: HubModel): string[] {
  return [`${model.downloads ?? 0} downloads`, `${model.likes ?? 0} likes`];
}

function hubCandidate(
  runtime: LocalRuntime,
  model: HubModel,
  installId: string,
  meta: string[],
): ModelCandidate {
  return {
    key: `huggingface:${installId}`,
    runtime,
    source: 'huggingface',
    title: model.id,
    subtitle: installId,
    description: '',
    installId,
    meta,
    compatibility: 'ready',
  };
}

function isMlxRepository(model: HubModel): boolean {
  const tags = model.tags ?? [];
  const mlxLibrary = model.library_name === 'mlx';
  if (model.id.includes('chat-template') || model.id.includes('template')) return false;
  if (!tags.includes('mlx') && !mlxLibrary) return false;
  return ['safetensors', '4-bit', '4bit'].some((tag) => tags.includes(tag)) || mlxLibrary;
}

/** A repository's files with their sizes, from the hub's model API. */
export async function listHubFiles(repository: string, deps: SearchDeps): Promise<HubFile[]> {
  const answer = (await deps.getJson(`${deps.hub}/api/models/${repository}?blobs=1`)) as {
    siblings?: { rfilename?: unknown; size?: unknown }[];
  } | null;
  return (answer?.siblings ?? [])
    .filter((file) => typeof file?.rfilename === 'string')
    .map((file) => ({
      name: file.rfilename as string,
      size: typeof file.size === 'number' ? file.size : undefined,
    }));
}

async function searchGguf(query: string, deps: SearchDeps): Promise<ModelCandidate[]> {
  const repositories = (await hubModels(hubSearchUrl(deps, query, 'gguf'), deps))
    .filter((model) => (model.tags ?? []).includes('gguf') || model.id.toLowerCase().includes('gguf'))
    .slice(0, MAX_CANDIDATES);
  const candidates = await Promise.all(
    repositories.map(async (model) => {
      const file = chooseGgufFile(await listHubFiles(model.id, deps).catch(() => []));
      if (!file) return null;
      const size = file.size !== undefined ? [formatBytes(file.size)] : [];
      return hubCandidate('llamacpp', model, `${model.id}/${file.name}`, [
        'GGUF',
        ...size,
        ...popularity(model),
      ]);
    }),
  );
  return candidates.filter((candidate): candidate is ModelCandidate => candidate !== null);
}

async function searchMlx(query: string, deps: SearchDeps): Promise<ModelCandidate[]> {
  return (await hubModels(hubSearchUrl(deps, query, 'mlx'), deps))
    .filter(isMlxRepository)
    .map((model) => hubCandidate('mlx', model, model.id, ['MLX', ...popularity(model)]));
}

/** Up to eight candidates; queries shorter than two characters give none. */
export async function searchInstallableModels(
  runtime: LocalRuntime,
  query: string,
  deps: SearchDeps,
): Promise<ModelCandidate[]> {
  const trimmed = query.trim();
  if (trimmed.length < 2) return [];
  const search = { ollama: searchOllama, mlx: searchMlx, llamacpp: searchGguf }[runtime];
  return (await search(trimmed, deps)).slice(0, MAX_CANDIDATES);
}
