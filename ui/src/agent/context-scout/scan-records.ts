// The workspace scan's records as the backend answers them, and the calls that make them.
import { invoke } from '../../lib/backend';
import type { ContextScoutLanguage } from '../../data/settings-values';

export interface ContextScoutCodeElement {
  type: string;
  name: string;
  signature?: string | null;
  startLine: number;
  endLine: number;
  children: ContextScoutCodeElement[];
}

export type ContextScoutIncludeAs = 'full' | 'codeMap' | 'pathOnly';

export interface ContextScoutHit {
  relativePath: string;
  reason: string;
  score: number;
  lineCount: number;
  language: string | null;
  excerpt: string;
  codeMap: ContextScoutCodeElement[];
  codeMapText: string;
  includeAs?: ContextScoutIncludeAs;
}

export interface ContextScoutScan {
  workspacePath: string;
  filesChecked: number;
  filesSelected: number;
  symbolsFound: number;
  enabledLanguages: string[];
  hits: ContextScoutHit[];
  projectMap: string[];
}

export interface ContextScoutScanInput {
  workspacePath: string;
  task: string;
  maxResults: number;
  enabledLanguages: ContextScoutLanguage[];
  seedOnly?: boolean;
}

export interface ContextScoutCollectInput {
  workspacePath: string;
  paths: string[];
  enabledLanguages: ContextScoutLanguage[];
}

/** The backend side of the preflight; tests hand in their own. */
export interface ContextScoutBackend {
  scan(input: ContextScoutScanInput): Promise<ContextScoutScan>;
  collectFiles(input: ContextScoutCollectInput): Promise<ContextScoutHit[]>;
}

export const appContextScoutBackend: ContextScoutBackend = {
  scan: (input) => invoke('context_scout_scan', { input }),
  collectFiles: (input) => invoke('context_scout_collect_files', { input }),
};

/** A symbol counts once with each of its descendants. */
export function countSymbols(elements: readonly ContextScoutCodeElement[]): number {
  return elements.reduce((total, element) => total + 1 + countSymbols(element.children), 0);
}

declare module '../../lib/commands' {
  interface BackendCommands {
    context_scout_scan: { args: { input: ContextScoutScanInput }; result: ContextScoutScan };
    context_scout_collect_files: {
      args: { input: ContextScoutCollectInput };
      result: ContextScoutHit[];
    };
  }
}
