// Auto Refine runs: after a run of a playbook with Auto Refine on, the conversation's session
// holds an active run until the user finishes it, which may propose a refinement.
import { getAppDb } from '../data/app-db';
import { listMessages } from '../data/messages';
import { normalizeSessionState } from '../data/session-state';
import { compareAndSetPlaybookRefinementRun, getSessionRecord } from '../data/sessions';
import { createId } from '../data/ids';
import { isJsonRecord } from '../lib/json-record';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { ChatEvidenceTasks } from '../data-protection';
import { getPlaybook } from './playbook-records';
import { playbookSignature, playbookSnapshot } from './playbook-snapshot';
import { protectsRuns, type Playbook } from './playbook-types';
import { proposePlaybookRefinement } from './refinement';
import {
  insertRefinementCandidate,
  listPendingCandidates,
  type RefinementCandidate,
} from './refinement-candidates';
import { hasRunContent, secretRedactor } from './refinement-evidence';
import { announceCandidateCreated, announceRefinementActivity, announceRefinementRun } from './refinement-events';
import { evidenceMessagesOf } from './teach-evidence';

export interface ActiveRefinementRun {
  playbookId: string;
  playbookName: string;
  conversationId: string;
  status: 'active' | 'finishing';
  originKind: 'local' | 'bot';
  sourceSessionId: string;
  sourceUserMessageId: string | null;
  sourceAssistantMessageId: string | null;
  workspacePath: string | null;
  providerId: string;
  providerName: string;
  model: string;
  /** Redacted. */
  inputValues: Record<string, string>;
  basePlaybookSignature: string;
  basePlaybookUpdatedAt: string;
  startedAt: string;
}

export const NO_ACTIVE_RUN = 'No active Auto Refine playbook run is in progress.';
export const ALREADY_FINISHING = 'Refinement is already being prepared for this run.';
export const RUN_PLAYBOOK_GONE = 'The playbook for this Auto Refine run could not be found.';
export const AUTO_REFINE_OFF = 'Auto Refine was turned off before this run was finished.';
export const PLAYBOOK_CHANGED = 'This playbook changed while the run was in progress, so no refinement was created.';
export const MODEL_GONE =
  'The model used for this playbook is no longer available, so refinement could not be created.';
export const SEGMENT_GONE =
  'The conversation segment for this run is no longer available, so no refinement was created.';
export const REFINEMENT_FAILED = 'Refinement could not be created right now. Try again.';
export const REFINEMENT_READY = 'Refinement is ready to review.';
export const NO_DURABLE_REFINEMENT = 'No durable refinement was found for this run.';
export const PENDING_RESULT_BLOCK =
  'Review or dismiss the pending Auto Refine result from this chat before starting another one.';

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function readActiveRun(value: unknown): ActiveRefinementRun | null {
  if (!isJsonRecord(value) || !text(value.playbookId)) return null;
  const inputs = isJsonRecord(value.inputValues) ? value.inputValues : {};
  return {
    playbookId: text(value.playbookId),
    playbookName: text(value.playbookName),
    conversationId: text(value.conversationId),
    status: value.status === 'finishing' ? 'finishing' : 'active',
    originKind: value.originKind === 'bot' ? 'bot' : 'local',
    sourceSessionId: text(value.sourceSessionId),
    sourceUserMessageId: text(value.sourceUserMessageId) || null,
    sourceAssistantMessageId: text(value.sourceAssistantMessageId) || null,
    workspacePath: text(value.workspacePath) || null,
    providerId: text(value.providerId),
    providerName: text(value.providerName),
    model: text(value.model),
    inputValues: Object.fromEntries(
      Object.entries(inputs).filter((entry): entry is [string, string] => typeof entry[1] === 'string'),
    ),
    basePlaybookSignature: text(value.basePlaybookSignature),
    basePlaybookUpdatedAt: text(value.basePlaybookUpdatedAt),
    startedAt: text(value.startedAt),
  };
}

/** The run as stored, which a swap expects, and as read. */
interface StoredRun {
  stored: Record<string, unknown>;
  run: ActiveRefinementRun;
}

async function storedRun(sessionId: string): Promise<StoredRun | null> {
  const session = await getSessionRecord(await getAppDb(), sessionId);
  if (!session) return null;
  const stored = normalizeSessionState(session.stateJson).activePlaybookRefinementRun;
  const run = readActiveRun(stored);
  return stored && run ? { stored, run } : null;
}

/** The active run kept in the session; null when there is none or the session is gone. */
export async function activeRefinementRun(sessionId: string): Promise<ActiveRefinementRun | null> {
  return (await storedRun(sessionId))?.run ?? null;
}

/** Swaps the session's run from `expected` to `next`; false when another writer came first. */
async function swapRun(
  sessionId: string,
  expected: Record<string, unknown> | null,
  next: ActiveRefinementRun | null,
): Promise<boolean> {
  const db = await getAppDb();
  return (await compareAndSetPlaybookRefinementRun(db, sessionId, expected, next ? { ...next } : null)) !== null;
}

function activeRunBlock(run: ActiveRefinementRun): string {
  return run.status === 'finishing'
    ? `Wait for the current Auto Refine run for "${run.playbookName}" to finish before starting another one in this chat.`
    : `Finish or dismiss the active Auto Refine run for "${run.playbookName}" before starting another one in this chat.`;
}

/** Why a run of the playbook may not start in this chat now; null when it may. */
export async function getPlaybookAutoRefinementBlockReason(
  playbook: Pick<Playbook, 'auto_refine_enabled'>,
  conversationId: string,
  sessionId: string | null,
): Promise<string | null> {
  if (!playbook.auto_refine_enabled) return null;
  const run = sessionId ? await activeRefinementRun(sessionId) : null;
  if (run) return activeRunBlock(run);
  const pending = await listPendingCandidates({ conversationId });
  return pending.length > 0 ? PENDING_RESULT_BLOCK : null;
}

/** A completed run of a saved playbook, as Auto Refine remembers it. */
export interface CompletedPlaybookRun {
  /** The playbook as it ran. */
  playbook: Playbook;
  conversationId: string;
  sessionId: string;
  originKind: 'local' | 'bot';
  sourceUserMessageId: string | null;
  sourceAssistantMessageId: string | null;
  workspacePath: string | null;
  provider: Pick<ProviderConfig, 'id' | 'name'>;
  model: string;
  /** Redacted. */
  inputValues: Record<string, string>;
  /** The values of its secret inputs, which its evidence must not show. */
  secretValues: readonly string[];
}

/**
 * The secret input values of each session's active run, by session id. Kept only in memory: the
 * stored run holds its inputs redacted, and the values are needed to redact the run's messages.
 */
const runSecrets = new Map<string, readonly string[]>();

/**
 * Opens the active run after a playbook run's turn completed; nothing happens when the stored
 * playbook has Auto Refine off or changed since. A block reason is thrown.
 */
export async function beginPlaybookAutoRefinementRun(
  completed: CompletedPlaybookRun,
): Promise<ActiveRefinementRun | null> {
  const stored = await getPlaybook(completed.playbook.id);
  const signature = playbookSignature(playbookSnapshot(completed.playbook));
  if (!stored?.auto_refine_enabled || playbookSignature(playbookSnapshot(stored)) !== signature) return null;
  const block = await getPlaybookAutoRefinementBlockReason(stored, completed.conversationId, completed.sessionId);
  if (block) throw new Error(block);
  const run: ActiveRefinementRun = {
    playbookId: stored.id,
    playbookName: stored.name,
    conversationId: completed.conversationId,
    status: 'active',
    originKind: completed.originKind,
    sourceSessionId: completed.sessionId,
    sourceUserMessageId: completed.sourceUserMessageId,
    sourceAssistantMessageId: completed.sourceAssistantMessageId,
    workspacePath: completed.workspacePath,
    providerId: completed.provider.id,
    providerName: completed.provider.name,
    model: completed.model,
    inputValues: completed.inputValues,
    basePlaybookSignature: signature,
    basePlaybookUpdatedAt: stored.updated_at,
    startedAt: new Date().toISOString(),
  };
  if (!(await swapRun(completed.sessionId, null, run))) {
    const winner = await activeRefinementRun(completed.sessionId);
    throw new Error(winner ? activeRunBlock(winner) : PENDING_RESULT_BLOCK);
  }
  runSecrets.set(completed.sessionId, completed.secretValues);
  announceRefinementRun({
    playbookId: run.playbookId,
    conversationId: run.conversationId,
    sessionId: completed.sessionId,
    status: 'started',
  });
  return run;
}

export type FinishStatus = 'no_active_run' | 'skipped' | 'ready';

export interface FinishResult {
  status: FinishStatus;
  message: string;
  candidate?: RefinementCandidate;
}

export interface FinishRequest {
  conversationId: string;
  sessionId: string | null;
  providers: readonly ProviderConfig[];
  modelTasks: ChatEvidenceTasks;
}

/** Finishes the conversation's active run, proposing a refinement when the run shows one. */
export async function finishPlaybookAutoRefinementRun(request: FinishRequest): Promise<FinishResult> {
  const { conversationId, sessionId } = request;
  const current = sessionId ? await storedRun(sessionId) : null;
  if (!sessionId || !current || current.run.conversationId !== conversationId) {
    return { status: 'no_active_run', message: NO_ACTIVE_RUN };
  }
  const { run } = current;
  if (run.status === 'finishing') return { status: 'skipped', message: ALREADY_FINISHING };
  const finishing: ActiveRefinementRun = { ...run, status: 'finishing' };
  if (!(await swapRun(sessionId, current.stored, finishing))) {
    return { status: 'skipped', message: ALREADY_FINISHING };
  }
  const finishingRecord = { ...finishing };
  const change = (status: 'finishing' | 'cleared' | 'restored') =>
    announceRefinementRun({ playbookId: run.playbookId, conversationId, sessionId, status });
  change('finishing');

  const clearRun = async () => {
    await swapRun(sessionId, finishingRecord, null);
    runSecrets.delete(sessionId);
    change('cleared');
  };
  const clear = async (message: string): Promise<FinishResult> => {
    await clearRun();
    return { status: 'skipped', message };
  };

  const playbook = await getPlaybook(run.playbookId);
  if (!playbook) return clear(RUN_PLAYBOOK_GONE);
  if (!playbook.auto_refine_enabled) return clear(AUTO_REFINE_OFF);
  if (playbookSignature(playbookSnapshot(playbook)) !== run.basePlaybookSignature) return clear(PLAYBOOK_CHANGED);
  const providerConfig = request.providers.find((provider) => provider.id === run.providerId);
  if (!providerConfig || !run.model) return clear(MODEL_GONE);
  const messages = evidenceMessagesOf(await listMessages(conversationId));
  const start = messages.findIndex((message) => message.id === run.sourceUserMessageId);
  if (start < 0) return clear(SEGMENT_GONE);
  const slice = messages.slice(start);
  if (!hasRunContent(slice)) return clear(NO_DURABLE_REFINEMENT);

  const operationId = createId();
  const activity = (status: 'started' | 'finished') =>
    announceRefinementActivity({ playbookId: playbook.id, conversationId, operationId, status });
  activity('started');
  let proposal;
  try {
    const modelTasks = await request.modelTasks(conversationId, protectsRuns(playbook));
    proposal = await proposePlaybookRefinement(
      playbook,
      {
        originKind: run.originKind,
        workspacePath: run.workspacePath,
        providerName: run.providerName,
        model: run.model,
        inputValues: run.inputValues,
        messages: slice,
        redact: secretRedactor(runSecrets.get(sessionId) ?? []),
      },
      { providerConfig, model: run.model, conversationId, sessionId },
      modelTasks,
    );
  } catch {
    await swapRun(sessionId, finishingRecord, run);
    change('restored');
    return { status: 'skipped', message: REFINEMENT_FAILED };
  } finally {
    activity('finished');
  }
  await clearRun();
  if (!proposal) return { status: 'skipped', message: NO_DURABLE_REFINEMENT };
  const candidate = await insertRefinementCandidate(playbook.id, proposal, {
    originKind: run.originKind,
    sourceConversationId: conversationId,
    sourceSessionId: sessionId,
    sourceUserMessageId: run.sourceUserMessageId,
    sourceAssistantMessageId: run.sourceAssistantMessageId,
    workspacePath: run.workspacePath,
    providerId: run.providerId,
    providerName: run.providerName,
    model: run.model,
    inputValues: run.inputValues,
    basePlaybookSignature: run.basePlaybookSignature,
    basePlaybookUpdatedAt: run.basePlaybookUpdatedAt,
  });
  announceCandidateCreated({ playbookId: playbook.id, candidateId: candidate.id, conversationId, sessionId });
  return { status: 'ready', message: REFINEMENT_READY, candidate };
}
