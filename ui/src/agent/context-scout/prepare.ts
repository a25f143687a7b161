// The preflight of one prompt: scan the workspace, let a read-only run write a task brief, pick
// the files and build what the model receives instead of the typed prompt.
import type {
  ContextScoutDepth,
  ContextScoutIntent,
  ContextScoutLanguage,
} from '../../data/settings-values';
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { TaskModel } from '../../models/tasks/task-deps';
import type { DirectoryAccessEntry } from '../../tools';
import { isAbortError } from '../loop/cancellation';
import type { LogWriter } from '../../lib/logger';
import { isUsableBrief, parseContextScoutBrief, type ContextScoutBrief } from './brief';
import { pickFileSet } from './file-set';
import {
  PreflightStalledError,
  runContextScoutInvestigation,
  type InvestigationDeps,
} from './investigation';
import { buildScoutModelInput, scoutSummaryLine } from './model-input';
import { buildPreflightPrompt } from './preflight-prompt';
import type { ContextScoutBackend, ContextScoutScan } from './scan-records';
import { DEPTH_LIMITS } from './scout-options';

export interface ContextScoutSettings {
  intent: ContextScoutIntent;
  depth: ContextScoutDepth;
  languages: ContextScoutLanguage[];
}

export interface PrepareContextScoutRequest {
  prompt: string;
  workspacePath: string;
  settings: ContextScoutSettings;
  /** The preflight's model; null skips the preflight run. */
  model: TaskModel | null;
  availableProviders?: ProviderConfig[];
  directoryAccess: DirectoryAccessEntry[];
  signal?: AbortSignal;
  /** Data Protection redacts what the preflight's tools read before its model sees it. */
  protectToolOutputs?: boolean;
}

export interface ModelScoutRecord {
  used: boolean;
  status: 'used' | 'failed' | 'skipped';
  reason: string | null;
  suggestions: number;
  toolCalls: number;
}

export interface ContextScoutMetadata {
  enabled: true;
  intent: ContextScoutIntent;
  depth: ContextScoutDepth;
  mode: 'agentic' | 'scan';
  filesChecked: number;
  filesSelected: number;
  symbolsFound: number;
  languages: ContextScoutLanguage[];
  paths: string[];
  modelScout: ModelScoutRecord;
}

export interface ContextScoutPrepared {
  task: string;
  scan: ContextScoutScan;
  brief: ContextScoutBrief | null;
  displayedText: string;
  metadata: ContextScoutMetadata;
  modelInput: string;
  summary: string;
}

export interface ContextScoutDeps extends InvestigationDeps {
  backend: ContextScoutBackend;
  log: LogWriter;
}

const NO_PREFLIGHT_MODEL = 'No provider or model was available for assistant preflight.';
const PREFLIGHT_NOT_USABLE =
  'Assistant preflight did not return a usable task brief or file hints, so the native scan was used.';
const PREFLIGHT_UNREADABLE =
  'Assistant preflight returned an unreadable result, so the native scan was used.';
const PREFLIGHT_STALLED =
  'Assistant preflight stalled with no activity, so the native scan was used.';
const PREFLIGHT_FAILED = 'Assistant preflight failed, so the native scan was used.';

interface PreflightOutcome {
  brief: ContextScoutBrief | null;
  record: ModelScoutRecord;
}

const failed = (reason: string, toolCalls = 0): PreflightOutcome => ({
  brief: null,
  record: { used: false, status: 'failed', reason, suggestions: 0, toolCalls },
});

async function runPreflight(
  request: PrepareContextScoutRequest,
  scan: ContextScoutScan,
  deps: ContextScoutDeps,
): Promise<PreflightOutcome> {
  if (!request.model) {
    const record: ModelScoutRecord = {
      used: false,
      status: 'skipped',
      reason: NO_PREFLIGHT_MODEL,
      suggestions: 0,
      toolCalls: 0,
    };
    return { brief: null, record };
  }
  const prompt = buildPreflightPrompt({
    task: request.prompt,
    workspacePath: request.workspacePath,
    ...request.settings,
    scan,
  });
  let answer;
  try {
    answer = await runContextScoutInvestigation(
      {
        ...request.model,
        prompt,
        workspacePath: request.workspacePath,
        directoryAccess: request.directoryAccess,
        availableProviders: request.availableProviders,
        signal: request.signal,
        protectToolOutputs: request.protectToolOutputs,
      },
      deps,
    );
  } catch (error) {
    if (request.signal?.aborted || isAbortError(error)) throw error;
    if (error instanceof PreflightStalledError) return failed(PREFLIGHT_STALLED);
    deps.log(
      'WARN',
      'context_scout',
      'preflight_failed',
      '[context-scout] preflight discovery failed; using native scan',
      { error: errorMessage(error) },
    );
    return failed(PREFLIGHT_FAILED);
  }
  const brief = parseContextScoutBrief(answer.text, answer.toolCalls);
  if (!brief) return failed(PREFLIGHT_UNREADABLE, answer.toolCalls);
  if (!isUsableBrief(brief)) return failed(PREFLIGHT_NOT_USABLE, answer.toolCalls);
  return {
    brief,
    record: {
      used: true,
      status: 'used',
      reason: null,
      suggestions: brief.suggestions.length,
      toolCalls: answer.toolCalls,
    },
  };
}

/** Fails only when the first scan fails or the user cancels; a failed preflight falls back. */
export async function prepareContextScoutPrompt(
  request: PrepareContextScoutRequest,
  deps: ContextScoutDeps,
): Promise<ContextScoutPrepared> {
  const { settings, workspacePath } = request;
  const task = request.prompt;
  const maxFiles = DEPTH_LIMITS[settings.depth].files;
  const seeded = request.model !== null;
  const firstScan = await deps.backend.scan({
    workspacePath,
    task,
    maxResults: maxFiles,
    enabledLanguages: settings.languages,
    ...(seeded ? { seedOnly: true } : {}),
  });
  const { brief, record } = await runPreflight(request, firstScan, deps);
  const scan = await pickFileSet({
    scan: firstScan,
    seeded,
    suggestions: brief?.suggestions ?? [],
    workspacePath,
    languages: settings.languages,
    task,
    maxFiles,
    backend: deps.backend,
  });
  const metadata: ContextScoutMetadata = {
    enabled: true,
    intent: settings.intent,
    depth: settings.depth,
    mode: brief ? 'agentic' : 'scan',
    filesChecked: scan.filesChecked,
    filesSelected: scan.filesSelected,
    symbolsFound: scan.symbolsFound,
    languages: settings.languages,
    paths: scan.hits.map((hit) => hit.relativePath),
    modelScout: record,
  };
  return {
    task,
    scan,
    brief,
    displayedText: request.prompt,
    metadata,
    modelInput: buildScoutModelInput({ task, ...settings, scan, brief }),
    summary: scoutSummaryLine(scan, brief),
  };
}
