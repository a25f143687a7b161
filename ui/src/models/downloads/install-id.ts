// What a typed model text installs: an Ollama name as it is, a Hugging Face repository for MLX,
// and one GGUF file of a repository for llama.cpp.
import type { LocalRuntime } from './download-commands';

export const CHOOSE_MODEL = 'Choose a model to install.';
export const ENTER_HUB_MODEL = 'Enter a Hugging Face model like author/model or paste a model URL.';
export const CHOOSE_GGUF_FILE = 'Choose a GGUF model file for this runtime.';
export const NO_GGUF_FILE = 'No GGUF model file was found in that Hugging Face repo.';

const DIRECT_ENTRY_HINTS: Record<LocalRuntime, string> = {
  ollama: 'Type an Ollama name or name:tag.',
  mlx: 'Paste a Hugging Face URL or author/model.',
  llamacpp: 'Paste a Hugging Face repo, file URL, or author/model.',
};

export interface HubAddress {
  owner: string;
  name: string;
  /** A file inside the repository, when one was named. */
  file?: string;
}

/** A repository file as the hub lists it. */
export interface HubFile {
  name: string;
  size?: number;
}

/** "owner/name[/file]" or a hub URL (its "resolve", "blob" or "tree" and revision skipped). */
export function parseHubAddress(text: string): HubAddress | null {
  let rest = text.trim();
  const url = /^[a-z][a-z0-9+.-]*:\/\/[^/]+/i.exec(rest);
  if (url) rest = rest.slice(url[0].length).replace(/[?#].*$/, '');
  const segments = rest.split('/').filter((segment) => segment !== '');
  const [owner, name, ...path] = segments;
  if (!owner?.trim() || !name?.trim()) return null;
  if (url && ['resolve', 'blob', 'tree'].includes(path[0] ?? '')) path.splice(0, 2);
  return path.length > 0 ? { owner, name, file: path.join('/') } : { owner, name };
}

/** A hub file address as owner, repository and file path joined by "/". */
export function hubFileKey(text: string): string {
  const address = parseHubAddress(text);
  if (!address) return text.trim();
  return [address.owner, address.name, address.file].filter(Boolean).join('/');
}

const QUANT_SCORES: [string, number][] = [
  ['q4_k_m', 80],
  ['q5_k_m', 68],
  ['q4_k_s', 62],
  ['iq4_xs', 58],
  ['iq4_nl', 54],
  ['q4_0', 48],
  ['q3_k_m', 36],
  ['q5_k_s', 34],
  ['q6_k', 20],
  ['q8_0', 8],
];

function ggufScore(name: string): number {
  const lower = name.toLowerCase();
  let score = 100 + (QUANT_SCORES.find(([mark]) => lower.includes(mark))?.[1] ?? 0);
  if (['bf16', 'fp16', 'f16'].some((mark) => lower.includes(mark))) score -= 90;
  if (lower.includes('imatrix') || lower.includes('imat')) score += 5;
  if (lower.includes('vision')) score -= 300;
  return score;
}

/** The single-file GGUF model of a repository: best quantisation, then the smaller file. */
export function chooseGgufFile(files: readonly HubFile[]): HubFile | null {
  const candidates = files.filter(
    ({ name }) =>
      name.toLowerCase().endsWith('.gguf') &&
      !name.toLowerCase().includes('mmproj') &&
      !/\d{5}-of-\d{5}/.test(name),
  );
  const ranked = [...candidates].sort(
    (a, b) =>
      ggufScore(b.name) - ggufScore(a.name) ||
      (a.size ?? Number.MAX_SAFE_INTEGER) - (b.size ?? Number.MAX_SAFE_INTEGER),
  );
  return ranked[0] ?? null;
}

/** Whether the text can be tried as it is; otherwise the hint to show. */
export function directEntryHint(runtime: LocalRuntime, text: string): string | null {
  const trimmed = text.trim();
  const allowed =
    runtime === 'ollama'
      ? trimmed !== '' && !/\s/.test(trimmed)
      : parseHubAddress(trimmed) !== null;
  return allowed ? null : DIRECT_ENTRY_HINTS[runtime];
}

/**
 * The model id to download. For a llama.cpp repository `listFiles` names its files, from which
 * the GGUF model is chosen.
 */
export async function resolveInstallId(
  runtime: LocalRuntime,
  text: string,
  listFiles: (repository: string) => Promise<HubFile[]>,
): Promise<string> {
  const trimmed = text.trim();
  if (trimmed === '') throw new Error(CHOOSE_MODEL);
  if (runtime === 'ollama') return trimmed;
  const address = parseHubAddress(trimmed);
  if (!address) throw new Error(ENTER_HUB_MODEL);
  const repository = `${address.owner}/${address.name}`;
  if (runtime === 'mlx') return repository;
  if (address.file) {
    if (!address.file.toLowerCase().endsWith('.gguf')) throw new Error(CHOOSE_GGUF_FILE);
    return `${repository}/${address.file}`;
  }
  const chosen = chooseGgufFile(await listFiles(repository));
  if (!chosen) throw new Error(NO_GGUF_FILE);
  return `${repository}/${chosen.name}`;
}
