// The preflight's JSON answer read into a task brief: lists cut to their limits, file
// suggestions with their defaults.
import type { ContextScoutIncludeAs } from './scan-records';

export interface ContextScoutSuggestion {
  relativePath: string;
  reason: string;
  confidence: number;
  includeAs: ContextScoutIncludeAs;
}

export interface ContextScoutBrief {
  refinedPrompt: string;
  findings: string[];
  suggestedApproach: string[];
  risks: string[];
  openQuestions: string[];
  suggestions: ContextScoutSuggestion[];
  reasoning: string;
  queries: string[];
  architectureNotes: string[];
  rawText: string;
  toolCalls: number;
}

const DEFAULT_REASON = 'relevant to the task';
const DEFAULT_CONFIDENCE = 3;

/** The JSON text of an answer: a code fence's content, else the first "{" to the last "}". */
export function extractBriefJson(text: string): string | null {
  const fenced = /```[a-zA-Z]*\s*\n?([\s\S]*?)```/.exec(text);
  if (fenced) return fenced[1]!.trim();
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  return start >= 0 && end > start ? text.slice(start, end + 1) : null;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function texts(value: unknown, limit = Number.POSITIVE_INFINITY): string[] {
  const list = Array.isArray(value) ? value : typeof value === 'string' ? [value] : [];
  return list
    .map(text)
    .filter((entry) => entry !== '')
    .slice(0, limit);
}

export function readIncludeAs(value: unknown): ContextScoutIncludeAs {
  const key = text(value).toLowerCase();
  if (key === 'codemap' || key === 'code-map' || key === 'codecrumbs') return 'codeMap';
  if (key === 'pathonly' || key === 'path-only') return 'pathOnly';
  return 'full';
}

function readConfidence(value: unknown): number {
  const number = typeof value === 'number' ? value : Number.parseFloat(text(value));
  if (!Number.isFinite(number)) return DEFAULT_CONFIDENCE;
  return Math.min(5, Math.max(1, Math.round(number)));
}

function readSuggestions(value: unknown): ContextScoutSuggestion[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): ContextScoutSuggestion[] => {
    const record = (entry ?? {}) as Record<string, unknown>;
    const relativePath = text(record.relativePath) || text(record.path);
    if (relativePath === '') return [];
    return [
      {
        relativePath,
        reason: text(record.reason) || DEFAULT_REASON,
        confidence: readConfidence(record.confidence),
        includeAs: readIncludeAs(record.includeAs),
      },
    ];
  });
}

/** The brief of a preflight answer; null when no JSON object could be read from it. */
export function parseContextScoutBrief(
  rawText: string,
  toolCalls: number,
): ContextScoutBrief | null {
  const json = extractBriefJson(rawText);
  if (json === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return {
    refinedPrompt: text(record.refinedPrompt),
    findings: texts(record.findings, 8),
    suggestedApproach: texts(record.suggestedApproach, 8),
    risks: texts(record.risks, 8),
    openQuestions: texts(record.openQuestions, 5),
    suggestions: readSuggestions(record.suggestions),
    reasoning: text(record.reasoning),
    queries: texts(record.queries),
    architectureNotes: texts(record.architectureNotes),
    rawText,
    toolCalls,
  };
}

/** A refined prompt, a suggestion, or any finding, approach, risk or open question. */
export function isUsableBrief(brief: ContextScoutBrief): boolean {
  return (
    brief.refinedPrompt !== '' ||
    brief.suggestions.length > 0 ||
    brief.findings.length > 0 ||
    brief.suggestedApproach.length > 0 ||
    brief.risks.length > 0 ||
    brief.openQuestions.length > 0
  );
}
