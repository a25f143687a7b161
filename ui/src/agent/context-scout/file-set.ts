// The files the main agent starts from: the brief's suggestions collected and merged with the
// scan's hits, cut to the depth's count, without excerpts.
import type { ContextScoutLanguage } from '../../data/settings-values';
import type { ContextScoutSuggestion } from './brief';
import {
  countSymbols,
  type ContextScoutBackend,
  type ContextScoutHit,
  type ContextScoutScan,
} from './scan-records';

export interface FileSetInput {
  scan: ContextScoutScan;
  /** Whether `scan` was a seeded scan that can be repeated in full. */
  seeded: boolean;
  suggestions: readonly ContextScoutSuggestion[];
  workspacePath: string;
  languages: ContextScoutLanguage[];
  task: string;
  maxFiles: number;
  backend: ContextScoutBackend;
}

/** A suggested path relative to the workspace, with forward slashes. */
export function workspaceRelativePath(path: string, workspacePath: string): string {
  const slashed = path.trim().replace(/\\/g, '/');
  const root = workspacePath.replace(/\\/g, '/').replace(/\/+$/, '');
  const inside = slashed.startsWith(`${root}/`) ? slashed.slice(root.length + 1) : slashed;
  return inside.replace(/^(\.\/)+/, '');
}

function suggestedPaths(input: FileSetInput): Map<string, ContextScoutSuggestion> {
  const picked = new Map<string, ContextScoutSuggestion>();
  for (const suggestion of input.suggestions.slice(0, input.maxFiles)) {
    const path = workspaceRelativePath(suggestion.relativePath, input.workspacePath);
    if (path !== '' && !picked.has(path)) picked.set(path, suggestion);
  }
  return picked;
}

async function suggestedHits(input: FileSetInput): Promise<ContextScoutHit[]> {
  const picked = suggestedPaths(input);
  if (picked.size === 0) return [];
  const collected = await input.backend
    .collectFiles({
      workspacePath: input.workspacePath,
      paths: [...picked.keys()],
      enabledLanguages: input.languages,
    })
    .catch((): ContextScoutHit[] => []);
  return collected.flatMap((hit) => {
    const suggestion = picked.get(hit.relativePath);
    if (!suggestion) return [];
    return [
      {
        ...hit,
        score: Math.max(hit.score, 10 * suggestion.confidence),
        reason: suggestion.reason,
        includeAs: suggestion.includeAs,
      },
    ];
  });
}

/** Suggested hits first, each path once, the highest scores kept up to `maxFiles`. */
function mergeHits(
  suggested: readonly ContextScoutHit[],
  scanned: readonly ContextScoutHit[],
  maxFiles: number,
): ContextScoutHit[] {
  const seen = new Set(suggested.map((hit) => hit.relativePath));
  const merged = [...suggested, ...scanned.filter((hit) => !seen.has(hit.relativePath))];
  return merged
    .map((hit, order) => ({ hit, order }))
    .sort((a, b) => b.hit.score - a.hit.score || a.order - b.order)
    .slice(0, maxFiles)
    .map(({ hit }) => hit);
}

/** Excerpts are never sent; files included by path alone lose their code maps too. */
function reduceHit(hit: ContextScoutHit): ContextScoutHit {
  const reduced = { ...hit, excerpt: '' };
  if (hit.includeAs === 'pathOnly') return { ...reduced, codeMap: [], codeMapText: '' };
  return reduced;
}

export function reduceScan(scan: ContextScoutScan, hits: readonly ContextScoutHit[]) {
  const reduced = hits.map(reduceHit);
  return {
    ...scan,
    hits: reduced,
    filesSelected: reduced.length,
    symbolsFound: reduced.reduce((total, hit) => total + countSymbols(hit.codeMap), 0),
  };
}

export async function pickFileSet(input: FileSetInput): Promise<ContextScoutScan> {
  const suggested = await suggestedHits(input);
  let scan = input.scan;
  if (suggested.length === 0 && input.seeded) {
    scan = await input.backend
      .scan({
        workspacePath: input.workspacePath,
        task: input.task,
        maxResults: input.maxFiles,
        enabledLanguages: input.languages,
      })
      .catch(() => input.scan);
  }
  return reduceScan(scan, mergeHits(suggested, scan.hits, input.maxFiles));
}
