// The JSON state of a conversation's session: what outlives single turns. Every read goes
// through `normalizeSessionState`, which drops malformed parts and fills defaults.
import { isJsonRecord } from '../lib/json-record';
import { isSessionTaskStatus, type SessionTask } from './session-tasks';

type JsonRecord = Record<string, unknown>;

export type PromptUsageSource = 'runtime' | 'override' | 'remote' | 'generated' | 'fallback';

export interface PromptUsageRecord {
  updatedAt: string;
  source: PromptUsageSource;
  sourceDetail: string;
  contextWindowTokens: number;
  reservedOutputTokens: number;
  promptBudgetTokens: number;
  compactAtTokens: number;
  compactToTokens: number;
  estimatedPromptTokens: number;
  estimatedLiveContextTokens: number;
  liveMessageCount: number;
  lastInputTokens: number | null;
  lastOutputTokens: number | null;
  calibrationFactor: number | null;
  breakdown: JsonRecord | null;
}

export interface SessionActivity {
  id: string;
  kind: 'command';
  commandName: string;
  title: string;
  detail: string | null;
  status: 'completed' | 'failed';
  tone: 'conversation' | 'plan' | 'external';
  createdAt: string;
}

export interface ContextSaverSavings {
  optimizedCommands: number;
  estimatedInputTokens: number;
  estimatedOutputTokens: number;
  estimatedSavedTokens: number;
}

export interface SessionState {
  version: number;
  turnCount: number;
  contextSummary: string | null;
  handoffSummary: JsonRecord | null;
  clarification: unknown;
  promptUsage: PromptUsageRecord | null;
  compactedContext: JsonRecord | null;
  compactionHistory: JsonRecord[];
  tasks: SessionTask[];
  activity: SessionActivity[];
  shell: { cwd: string | null };
  contextSaver: ContextSaverSavings;
  lastProviderId: string | null;
  lastModel: string | null;
  lastWorkspacePath: string | null;
  goal: JsonRecord | null;
  activePlaybookRefinementRun: JsonRecord | null;
  /** Read from old states; never written back. */
  legacyDurableMemory?: string[];
}

export const COMPACTION_HISTORY_LIMIT = 25;
const KEPT_OLD_ACTIVITY = 24;

const PROMPT_USAGE_SOURCES: ReadonlySet<string> = new Set([
  'runtime',
  'override',
  'remote',
  'generated',
  'fallback',
]);

const PROMPT_USAGE_NUMBERS = [
  'contextWindowTokens',
  'reservedOutputTokens',
  'promptBudgetTokens',
  'compactAtTokens',
  'compactToTokens',
  'estimatedPromptTokens',
  'estimatedLiveContextTokens',
  'liveMessageCount',
] as const;

const isNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const numberOr = (value: unknown, fallback: number): number => (isNumber(value) ? value : fallback);
const numberOrNull = (value: unknown): number | null => (isNumber(value) ? value : null);
const recordOrNull = (value: unknown): JsonRecord | null => (isJsonRecord(value) ? value : null);

export function normalizeSessionTasks(value: unknown): SessionTask[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item): SessionTask[] => {
    if (!isJsonRecord(item)) return [];
    const { id, title, status } = item;
    if (typeof id !== 'string' || id === '' || typeof title !== 'string' || title === '') return [];
    if (!isSessionTaskStatus(status)) return [];
    return [{ id, title, status, detail: textOrNull(item.detail) }];
  });
}

function normalizePromptUsage(value: unknown): PromptUsageRecord | null {
  if (!isJsonRecord(value)) return null;
  const { updatedAt, source, sourceDetail } = value;
  if (typeof updatedAt !== 'string') return null;
  if (typeof source !== 'string' || !PROMPT_USAGE_SOURCES.has(source)) return null;
  if (typeof sourceDetail !== 'string' || sourceDetail.trim() === '') return null;
  if (!PROMPT_USAGE_NUMBERS.every((key) => isNumber(value[key]))) return null;
  const numbers = Object.fromEntries(
    PROMPT_USAGE_NUMBERS.map((key) => [key, value[key]]),
  ) as Record<(typeof PROMPT_USAGE_NUMBERS)[number], number>;
  return {
    updatedAt,
    source: source as PromptUsageSource,
    sourceDetail,
    ...numbers,
    lastInputTokens: numberOrNull(value.lastInputTokens),
    lastOutputTokens: numberOrNull(value.lastOutputTokens),
    calibrationFactor: numberOrNull(value.calibrationFactor),
    breakdown: recordOrNull(value.breakdown),
  };
}

function normalizeActivity(value: unknown): SessionActivity[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item): SessionActivity[] => {
    if (!isJsonRecord(item)) return [];
    const { id, commandName, title, status, tone, createdAt } = item;
    if (typeof id !== 'string' || typeof commandName !== 'string' || typeof title !== 'string')
      return [];
    if (status !== 'completed' && status !== 'failed') return [];
    if (tone !== 'conversation' && tone !== 'plan' && tone !== 'external') return [];
    if (typeof createdAt !== 'string') return [];
    return [
      {
        id,
        kind: 'command',
        commandName,
        title,
        detail: textOrNull(item.detail),
        status,
        tone,
        createdAt,
      },
    ];
  });
}

function normalizeContextSaver(value: unknown): ContextSaverSavings {
  const saver = isJsonRecord(value) ? value : {};
  return {
    optimizedCommands: numberOr(saver.optimizedCommands, 0),
    estimatedInputTokens: numberOr(saver.estimatedInputTokens, 0),
    estimatedOutputTokens: numberOr(saver.estimatedOutputTokens, 0),
    estimatedSavedTokens: numberOr(saver.estimatedSavedTokens, 0),
  };
}

export function emptySessionState(): SessionState {
  return normalizeSessionState(null);
}

/** Reads a stored state (parsed JSON or its text); anything unusable becomes the default. */
export function normalizeSessionState(stored: unknown): SessionState {
  let value = stored;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      value = null;
    }
  }
  const raw = isJsonRecord(value) ? value : {};
  const shell = isJsonRecord(raw.shell) ? raw.shell : {};
  const state: SessionState = {
    version: numberOr(raw.version, 1),
    turnCount: numberOr(raw.turnCount, 0),
    contextSummary: textOrNull(raw.contextSummary),
    handoffSummary: recordOrNull(raw.handoffSummary),
    clarification: raw.clarification ?? null,
    promptUsage: normalizePromptUsage(raw.promptUsage),
    compactedContext: recordOrNull(raw.compactedContext),
    compactionHistory: Array.isArray(raw.compactionHistory)
      ? raw.compactionHistory.filter(isJsonRecord).slice(-COMPACTION_HISTORY_LIMIT)
      : [],
    tasks: normalizeSessionTasks(raw.tasks),
    activity: normalizeActivity(raw.activity),
    shell: { cwd: textOrNull(shell.cwd) },
    contextSaver: normalizeContextSaver(raw.contextSaver),
    lastProviderId: textOrNull(raw.lastProviderId),
    lastModel: textOrNull(raw.lastModel),
    lastWorkspacePath: textOrNull(raw.lastWorkspacePath),
    goal: recordOrNull(raw.goal),
    activePlaybookRefinementRun: recordOrNull(raw.activePlaybookRefinementRun),
  };
  // Older states named it `durableMemory`.
  const legacy = Array.isArray(raw.legacyDurableMemory)
    ? raw.legacyDurableMemory
    : raw.durableMemory;
  if (Array.isArray(legacy)) {
    state.legacyDurableMemory = legacy.filter(
      (entry): entry is string => typeof entry === 'string',
    );
  }
  return state;
}

/** The JSON text to store: the state without the read-only legacy part. */
export function serializeSessionState(state: SessionState): string {
  const { legacyDurableMemory: _legacy, ...stored } = state;
  return JSON.stringify(stored);
}

/** Adds an activity entry, keeping the 24 newest old entries. */
export function withActivity(state: SessionState, entry: SessionActivity): SessionState {
  return { ...state, activity: [...state.activity.slice(-KEPT_OLD_ACTIVITY), entry] };
}
