// The preflight's fixed choices: how much each depth picks, the phrases of intents and depths,
// and the file extensions of each language.
import type {
  ContextScoutDepth,
  ContextScoutIntent,
  ContextScoutLanguage,
} from '../../data/settings-values';

export interface DepthLimits {
  files: number;
  /** Characters of a file's code map (and excerpt). */
  charactersPerFile: number;
}

export const DEPTH_LIMITS: Readonly<Record<ContextScoutDepth, DepthLimits>> = {
  lean: { files: 4, charactersPerFile: 2400 },
  balanced: { files: 8, charactersPerFile: 3600 },
  deep: { files: 12, charactersPerFile: 5000 },
};

interface Phrases {
  mainAgent: string;
  preflight: string;
}

export const INTENT_PHRASES: Readonly<Record<ContextScoutIntent, Phrases>> = {
  fix: {
    mainAgent:
      'Find the likely fault, confirm it against the included context, then make the smallest coherent fix.',
    preflight:
      'Prioritize files that can explain the bug, reproduce the behavior, receive the fix, or validate it with focused tests.',
  },
  plan: {
    mainAgent:
      'Use the included context to propose a concrete implementation plan before changing code.',
    preflight:
      'Prioritize entry points, contracts, existing patterns, and files that define where a clean implementation should land.',
  },
  review: {
    mainAgent:
      'Use the included context to look for regressions, missing coverage, and risky assumptions.',
    preflight:
      'Prioritize changed or risky paths, tests, shared contracts, error handling, and assumptions that could cause regressions.',
  },
};

export const DEPTH_PHRASES: Readonly<Record<ContextScoutDepth, Phrases>> = {
  lean: {
    mainAgent: 'Stay focused on the most relevant starting points.',
    preflight: 'Keep the investigation narrow. Return only the strongest files and a short brief.',
  },
  balanced: {
    mainAgent:
      'Use the suggested starting points as a working map, then inspect only what the task requires.',
    preflight:
      'Follow the main references needed to ground the brief without over-collecting files.',
  },
  deep: {
    mainAgent:
      'Inspect the suggested starting points carefully and follow nearby references when needed.',
    preflight:
      'Trace nearby call sites, contracts, and tests when they materially sharpen the brief or file list.',
  },
};

const LANGUAGE_EXTENSIONS: Readonly<Record<ContextScoutLanguage, readonly string[]>> = {
  typescript: ['.ts', '.tsx', '.mts', '.cts'],
  javascript: ['.js', '.jsx', '.mjs', '.cjs'],
  python: ['.py', '.pyw', '.pyi'],
  go: ['.go'],
  rust: ['.rs'],
};

/** The extensions of the given languages, in the languages' order. */
export function languageExtensions(languages: readonly ContextScoutLanguage[]): string[] {
  return languages.flatMap((language) => LANGUAGE_EXTENSIONS[language]);
}
